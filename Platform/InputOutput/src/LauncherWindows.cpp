// Starting programs on Windows: CreateProcessW with the program named twice (as the application,
// so that no search happens, and as the first word of the command line) and every argument quoted
// so that CommandLineToArgvW and the C runtime's wmain give it back unchanged. A program that is not
// waited for is detached: no console of ours, a process group of its own, and its standard handles
// on the null device, the one handle it inherits (whoever reads our output through a pipe is not kept
// waiting for it). No handle of ours reaches any program started.
#include "Launcher.hpp"

#include <string>
#include <vector>
#include <windows.h>

namespace IO::Internal {

namespace {

constexpr USize maxCommandLine = 32767;

std::wstring Wide(const GS::UniString& text) {
    return std::wstring(text.ToUStr(), text.ToUStr() + text.GetLength());
}

// Backslashes count only in front of a quote: 2n+1 of them and the quote for n and a quote, 2n at the
// end (before the closing quote), n elsewhere.
void AppendQuoted(std::wstring& commandLine, const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        commandLine += argument;
        return;
    }
    commandLine.push_back(L'"');
    for (USize i = 0;; ++i) {
        USize backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++backslashes;
            ++i;
        }
        if (i == argument.size()) {
            commandLine.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"') {
            commandLine.append(backslashes * 2 + 1, L'\\');
        } else {
            commandLine.append(backslashes, L'\\');
        }
        commandLine.push_back(argument[i]);
    }
    commandLine.push_back(L'"');
}

GSErrCode FromLastError() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
        return ErrNotFound;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ErrMemoryFull;
    default:
        return ErrIO;
    }
}

// The null device, inheritable, for a detached program's standard handles; closed with the object.
class NullDevice {
public:
    NullDevice() {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        handle = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inheritable, OPEN_EXISTING, 0, nullptr);
    }
    ~NullDevice() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    NullDevice(const NullDevice&) = delete;
    NullDevice& operator=(const NullDevice&) = delete;
    HANDLE handle;
};

// An attribute list that lets a process inherit `handle` and nothing else.
class InheritOnly {
public:
    explicit InheritOnly(HANDLE handle) : inherited(handle) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.resize(size);
        list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            list = nullptr;
            return;
        }
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherited,
                                       sizeof inherited, nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list);
            list = nullptr;
        }
    }
    ~InheritOnly() {
        if (list != nullptr)
            DeleteProcThreadAttributeList(list);
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;

private:
    HANDLE inherited;
    std::vector<unsigned char> storage;
};

} // namespace

GSErrCode StartProcess(const Location& application, const GS::Array<GS::UniString>& arguments,
                       Process::ApplicationLauncher::LaunchMode mode) {
    std::wstring program = Wide(application.GetPath());
    if (program.empty() || program.find_first_of(std::wstring(L"\"\0", 2)) != std::wstring::npos)
        return ErrParam;
    const DWORD needed = GetFullPathNameW(program.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return FromLastError();
    std::vector<wchar_t> full(needed);
    if (GetFullPathNameW(program.c_str(), needed, full.data(), nullptr) == 0)
        return FromLastError();
    program = full.data();
    const USize separator = program.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return ErrParam;
    std::wstring folder = program.substr(0, separator);
    if (folder.size() == 2 && folder[1] == L':')
        folder.push_back(L'\\'); // "C:" alone is the drive's current folder, not its root

    // The first word ends at the next quote, with no escapes: quote it whole.
    std::wstring commandLine = L"\"" + program + L"\"";
    for (const GS::UniString& argument : arguments) {
        const std::wstring text = Wide(argument);
        if (text.find(L'\0') != std::wstring::npos)
            return ErrParam;
        commandLine.push_back(L' ');
        AppendQuoted(commandLine, text);
    }
    if (commandLine.size() >= maxCommandLine)
        return ErrParam;

    const bool detach = mode == Process::ApplicationLauncher::DoNotWait;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    PROCESS_INFORMATION process{};
    BOOL started = FALSE;
    if (detach) {
        const NullDevice null;
        if (null.handle == INVALID_HANDLE_VALUE)
            return FromLastError();
        const InheritOnly inheritance(null.handle);
        if (inheritance.list == nullptr)
            return FromLastError();
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = null.handle;
        startup.StartupInfo.hStdOutput = null.handle;
        startup.StartupInfo.hStdError = null.handle;
        startup.lpAttributeList = inheritance.list;
        started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                 EXTENDED_STARTUPINFO_PRESENT | DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                                 nullptr, folder.c_str(), &startup.StartupInfo, &process);
        if (!started)
            return FromLastError(); // before the handles close
    } else {
        started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 folder.c_str(), &startup.StartupInfo, &process);
    }
    if (!started)
        return FromLastError();
    CloseHandle(process.hThread);
    GSErrCode result = NoError;
    if (mode == Process::ApplicationLauncher::WaitForExit) {
        DWORD exitCode = 0;
        if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process.hProcess, &exitCode))
            result = ErrIO;
        else
            result = static_cast<GSErrCode>(exitCode);
    }
    CloseHandle(process.hProcess);
    return result;
}

} // namespace IO::Internal
