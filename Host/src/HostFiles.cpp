#include "HostFiles.hpp"

#include "HostText.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Host {

std::filesystem::path Absolute(const std::filesystem::path& path) {
    std::error_code status;
    const std::filesystem::path absolute = std::filesystem::absolute(path, status);
    return status ? path : absolute;
}

namespace {

std::string SystemMessage(int code) {
    return std::generic_category().message(code);
}

#if defined(_WIN32)
std::string WindowsMessage(DWORD code) {
    return WindowsErrorText(code);
}
#endif

std::filesystem::path NewFileBeside(const std::filesystem::path& file) {
#if defined(_WIN32)
    const auto process = static_cast<unsigned long>(GetCurrentProcessId());
#else
    const auto process = static_cast<unsigned long>(getpid());
#endif
    std::filesystem::path temporary = file;
    temporary += PathFromUtf8(".new-" + std::to_string(process));
    return temporary;
}

} // namespace

ReadResult ReadWholeFile(const std::filesystem::path& file, std::string& bytes, std::string& error) {
    std::error_code status;
    if (!std::filesystem::exists(file, status)) {
        if (!status)
            return ReadResult::Missing;
        error = PathUtf8(file) + ": " + status.message();
        return ReadResult::Failed;
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        error = PathUtf8(file) + ": cannot open: " + SystemMessage(errno);
        return ReadResult::Failed;
    }
    std::string content((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) {
        error = PathUtf8(file) + ": cannot read: " + SystemMessage(errno);
        return ReadResult::Failed;
    }
    bytes = std::move(content);
    return ReadResult::Read;
}

bool WriteFileAtomically(const std::filesystem::path& file, const std::string& bytes, std::string& error) {
    const std::filesystem::path temporary = NewFileBeside(file);
#if defined(_WIN32)
    HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = PathUtf8(temporary) + ": cannot create: " + WindowsMessage(GetLastError());
        return false;
    }
    bool written = true;
    USize done = 0;
    while (written && done < bytes.size()) {
        const USize chunk = std::min<USize>(bytes.size() - done, 1u << 20);
        DWORD wrote = 0;
        written = WriteFile(handle, bytes.data() + done, static_cast<DWORD>(chunk), &wrote, nullptr) != 0;
        done += wrote;
    }
    if (!written || FlushFileBuffers(handle) == 0) {
        error = PathUtf8(temporary) + ": cannot write: " + WindowsMessage(GetLastError());
        CloseHandle(handle);
        DeleteFileW(temporary.c_str());
        return false;
    }
    CloseHandle(handle);
    if (MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
        0) {
        error = PathUtf8(file) + ": cannot replace: " + WindowsMessage(GetLastError());
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
#else
    const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        error = PathUtf8(temporary) + ": cannot create: " + SystemMessage(errno);
        return false;
    }
    USize done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        done += static_cast<USize>(wrote);
    }
    if (done < bytes.size() || fsync(descriptor) != 0) {
        error = PathUtf8(temporary) + ": cannot write: " + SystemMessage(errno);
        close(descriptor);
        unlink(temporary.c_str());
        return false;
    }
    if (close(descriptor) != 0) {
        error = PathUtf8(temporary) + ": cannot write: " + SystemMessage(errno);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), file.c_str()) != 0) {
        error = PathUtf8(file) + ": cannot replace: " + SystemMessage(errno);
        unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    std::filesystem::path folder = file.parent_path();
    if (folder.empty())
        folder = ".";
    const int folderDescriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0) {
        fsync(folderDescriptor);
        close(folderDescriptor);
    }
    return true;
#endif
}

bool MakePrivateFolder(const std::filesystem::path& folder, std::string& error) {
#if defined(_WIN32)
    // The temporary folder is the user's own already.
    std::error_code status;
    std::filesystem::create_directories(folder, status);
    if (status || !std::filesystem::is_directory(folder, status)) {
        error = "cannot create " + QuotePath(folder) + ": " + status.message();
        return false;
    }
    return true;
#else
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + QuotePath(folder) + ": " + std::generic_category().message(errno);
        return false;
    }
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) {
        error = "cannot examine " + QuotePath(folder) + ": " + std::generic_category().message(errno);
        return false;
    }
    std::string fault;
    if (!S_ISDIR(info.st_mode))
        fault = S_ISLNK(info.st_mode) ? "it is a symbolic link" : "it is not a folder";
    else if (info.st_uid != geteuid())
        fault = "it belongs to user " + std::to_string(info.st_uid) + ", not to this user (" +
                std::to_string(geteuid()) + ")";
    else if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        fault = std::string("others have access to it (mode ") + mode + ", not 0700)";
    }
    if (!fault.empty()) {
        error = QuotePath(folder) + " is refused as this user's private folder: " + fault;
        return false;
    }
    return true;
#endif
}

} // namespace Host
