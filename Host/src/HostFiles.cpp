/*
 * Reads a whole file into a string and creates a folder for the current user, checking on POSIX
 * that nobody else has access to it. Ordinary file errors come back as a result value with a
 * message naming the path, not as exceptions. On POSIX the folder is made first and then examined
 * in the same way whether it is new or was already there.
 */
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
    // The error_code overload reports failure through status instead of throwing, for instance
    // when the working folder has been removed.
    const std::filesystem::path absolute = std::filesystem::absolute(path, status);
    return status ? path : absolute;
}

namespace {

std::string SystemMessage(int code) {
    return std::generic_category().message(code);
}

} // namespace

ReadResult ReadWholeFile(const std::filesystem::path& file, std::string& bytes, std::string& error) {
    std::error_code status;
    if (!std::filesystem::exists(file, status)) {
        // exists() also returns false when the path could not be examined. Only a clear status
        // means the file is really absent, and Missing leaves both bytes and error untouched.
        if (!status)
            return ReadResult::Missing;
        error = PathUtf8(file) + ": " + status.message();
        return ReadResult::Failed;
    }
    if (std::filesystem::is_directory(file, status)) {
        error = PathUtf8(file) + ": is a folder, not a file";
        return ReadResult::Failed;
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        error = PathUtf8(file) + ": cannot open: " + SystemMessage(errno);
        return ReadResult::Failed;
    }
    // Collected in a local, so the caller's bytes change only after a complete read. An empty file
    // gives Read with an empty string.
    std::string content;
    try {
        content.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        stream.setstate(std::ios::badbit); // the stream library reports a failed read by throwing
    }
    if (stream.bad()) {
        error = PathUtf8(file) + ": cannot read: " + SystemMessage(errno);
        return ReadResult::Failed;
    }
    bytes = std::move(content);
    return ReadResult::Read;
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
    // mkdir makes only the last folder of the path, so its parent must exist. EEXIST is let
    // through because the checks below decide whether the existing entry will do.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + QuotePath(folder) + ": " + std::generic_category().message(errno);
        return false;
    }
    struct stat info {};
    // lstat looks at the entry itself. With stat, a symbolic link would be judged by its target
    // and the link test below could never match.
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
        // Mode 0755, for example, has 0755 & 077 = 055, so it is refused and shown as "mode 0755".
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
