// The host's Windows side: loading modules with the system's loader, reading their images and
// export directories, and what else the host asks of the system. Its Linux side is
// HostPlatformLinux.cpp.
#include "HostPlatform.hpp"
#include "HostText.hpp"
#include "ModuleLibrary.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace Host {

namespace {

std::string LastWindowsError() {
    return WindowsErrorText(GetLastError());
}

} // namespace

// Kernel handles on Windows, file descriptors elsewhere; -1 when the count cannot be had.
Int64 OpenOsHandleCount() {
    DWORD reported = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &reported) && reported > 0)
        return reported;
    // Wine answers 0 whatever is open, and the system-wide handle table (NtQuerySystemInformation)
    // can crash its server, which ends every program of the prefix. So each handle value is asked
    // for in turn. Handles are handed out lowest free value first: past the last one open comes a
    // run of free values as long as the most handles ever open at once beyond it, never this long
    // for a host.
    constexpr DWORD kFreeValuesPastTheLast = 1024;
    Int64 open = 0;
    DWORD freeInARow = 0;
    for (ULONG_PTR value = 4; freeInARow < kFreeValuesPastTheLast; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++open;
            freeInARow = 0;
        } else {
            ++freeInARow;
        }
    }
    return open;
}

bool SameFileName(std::string_view left, std::string_view right) {
    // The file system does not tell upper from lower case.
    if (left.size() != right.size())
        return false;
    const auto lower = [](char ch) {
        return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    };
    for (USize i = 0; i < left.size(); ++i) {
        if (lower(left[i]) != lower(right[i]))
            return false;
    }
    return true;
}

void SetEnvironment(const char* name, const std::filesystem::path& value) {
    const std::wstring wideName(name, name + std::strlen(name));
    _wputenv_s(wideName.c_str(), value.c_str());
}

void SetEnvironment(const char* name, const std::string& value) {
    SetEnvironment(name, PathFromUtf8(value));
}

std::FILE* OpenForWriting(const std::filesystem::path& file) {
    return _wfopen(file.c_str(), L"wb");
}

std::string ExchangeFolderName() {
    return "addon-host-exchange"; // the temporary folder is the user's own
}

bool UserDataInSystemRegistry() {
    return true;
}

std::filesystem::path ProgramFolder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return std::filesystem::path(path).parent_path();
}

ExportList ModuleLibrary::Exports() const {
    ExportList list;
    if (handle == nullptr) {
        list.error = "the module is not loaded";
        return list;
    }
    const auto* base = static_cast<const UInt8*>(handle);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.VirtualAddress == 0 || entry.Size < sizeof(IMAGE_EXPORT_DIRECTORY))
        return list;
    const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    list.directoryName = reinterpret_cast<const char*>(base + directory->Name);
    const auto* names = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + directory->AddressOfNameOrdinals);
    const auto* functions = reinterpret_cast<const DWORD*>(base + directory->AddressOfFunctions);
    std::vector<bool> named(directory->NumberOfFunctions, false);
    for (DWORD index = 0; index < directory->NumberOfNames; ++index) {
        list.names.emplace_back(reinterpret_cast<const char*>(base + names[index]));
        if (ordinals[index] < named.size())
            named[ordinals[index]] = true;
    }
    for (DWORD index = 0; index < directory->NumberOfFunctions; ++index)
        list.unnamed += !named[index] && functions[index] != 0 ? 1 : 0;
    return list;
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::filesystem::path& file, std::string& error) {
    std::error_code status;
    const std::filesystem::path absolute = std::filesystem::absolute(file, status);
    // Altered search order needs a full path; the loader's error dialogs would block a test run.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module =
        LoadLibraryExW((status ? file : absolute).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const std::string message = module == nullptr ? LastWindowsError() : std::string();
    SetErrorMode(previousMode);
    if (module == nullptr) {
        error = message;
        return nullptr;
    }
    return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(module, status ? file : absolute));
}

void* ModuleLibrary::Find(const char* name) const {
    if (handle == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

GSHModule ModuleLibrary::ResourceHandle(void* exportedSymbol) const {
    (void)exportedSymbol;
    return handle;
}

bool ModuleLibrary::ImageHolds(const void* value, void* exportedSymbol) const {
    if (handle == nullptr || exportedSymbol == nullptr)
        return false;
    const auto* base = static_cast<const UInt8*>(handle);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if ((section->Characteristics & IMAGE_SCN_MEM_WRITE) != 0 &&
            WordsHold(base + section->VirtualAddress, section->Misc.VirtualSize, value))
            return true;
    }
    return false;
}

bool ModuleLibrary::Unload(std::string& error) {
    if (handle == nullptr)
        return true;
    void* module = handle;
    handle = nullptr;
    if (FreeLibrary(static_cast<HMODULE>(module)) == 0) {
        error = LastWindowsError();
        return false;
    }
    return true;
}

bool ModuleLibrary::IsLoaded(const std::filesystem::path& file) {
    std::error_code status;
    const std::filesystem::path absolute = std::filesystem::absolute(file, status);
    return GetModuleHandleW((status ? file : absolute).c_str()) != nullptr;
}

} // namespace Host

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::wstring wide(argv[i]);
        const std::u16string units(wide.begin(), wide.end());
        arguments.push_back(GS::UniString(units.c_str(), static_cast<UInt32>(units.size())).ToUtf8());
    }
    return Host::RunHostProgram(arguments);
}
