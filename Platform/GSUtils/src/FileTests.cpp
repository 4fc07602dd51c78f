// Whether a file exists, and whether it could be written. Both ask the file system for real: the
// write test opens an existing file for writing without changing it, and creates and removes a
// uniquely named probe file in the folder, since the host saves into a new file beside the target
// and renames it over the target: an existing file in a folder that takes no new file cannot be
// saved either.
#include "GSUtils/GSUtils.hpp"

#include "Triq/Utf.hpp"

#include <atomic>
#include <random>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::atomic<UInt32> probeCounter{0};

// A name that no other process or thread picks at the same moment.
std::string ProbeName() {
    static std::random_device device;
    static std::atomic<UInt64> salt{(static_cast<UInt64>(device()) << 32) ^ device()};
    const UInt64 noise = salt.fetch_add(0x9E3779B97F4A7C15ull);
#if defined(_WIN32)
    const auto process = static_cast<unsigned long>(GetCurrentProcessId());
#else
    const auto process = static_cast<unsigned long>(getpid());
#endif
    return ".write-probe-" + std::to_string(process) + "-" + std::to_string(probeCounter++) + "-" +
           std::to_string(noise % 1000000007u) + ".tmp";
}

#if defined(_WIN32)

std::wstring Native(const IO::Location& location) {
    const GS::UniString& path = location.GetPath();
    return std::wstring(path.ToUStr(), path.ToUStr() + path.GetLength());
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CanCreateIn(const std::wstring& folder) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::wstring probe = folder;
        if (probe.back() != L'\\' && probe.back() != L'/')
            probe.push_back(L'\\');
        for (char c : ProbeName())
            probe.push_back(static_cast<wchar_t>(c));
        const HANDLE handle = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
            DeleteFileW(probe.c_str()); // in case the file system ignored delete-on-close
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

bool CanWriteExisting(const std::wstring& path, DWORD attributes) {
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY)) != 0)
        return false;
    // Sharing as much as possible: a process that holds the file without sharing write access
    // still makes this fail, as it would make the real write fail.
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
}

#else

// False for text that UTF-8 cannot hold exactly (a NUL or an unpaired surrogate): it would name
// another file.
bool Native(const IO::Location& location, std::string& path) {
    const GS::UniString& text = location.GetPath();
    if (!Triq::IsExactUtf16(std::u16string_view(text.ToUStr(), text.GetLength())))
        return false;
    path = text.ToUtf8();
    return !path.empty();
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CanCreateIn(const std::string& folder) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string probe = folder + (folder.back() == '/' ? "" : "/") + ProbeName();
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool CanWriteExisting(const std::string& path, const struct stat& info) {
    if (!S_ISREG(info.st_mode))
        return false;
    // Append without truncation changes nothing; non-blocking and no controlling terminal for safety.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

#endif

} // namespace

bool FileExists(const IO::Location& location) {
    if (location.IsEmpty())
        return false;
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesW(Native(location).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
#else
    std::string path;
    struct stat info {};
    return Native(location, path) && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
#endif
}

bool CanCreateOrWriteFile(const IO::Location& location) {
    if (location.IsEmpty())
        return false;
    IO::Location folder = location;
    IO::Name name;
    if (location.GetLastLocalName(&name) != NoError || folder.DeleteLastLocalName() != NoError ||
        folder.IsEmpty())
        return false;
#if defined(_WIN32)
    const std::wstring path = Native(location);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const std::wstring parent = Native(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return CanWriteExisting(path, attributes) && CanCreateIn(parent);
    if (GetLastError() != ERROR_FILE_NOT_FOUND)
        return false;
    return IsFolder(parent) && CanCreateIn(parent);
#else
    std::string path, parent;
    if (!Native(location, path) || !Native(folder, parent))
        return false;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0)
        return CanWriteExisting(path, info) && CanCreateIn(parent);
    if (errno != ENOENT)
        return false;
    return IsFolder(parent) && CanCreateIn(parent);
#endif
}
