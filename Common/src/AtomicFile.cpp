/*
 * Replaces a file by filling a temporary beside it, flushing that and renaming it over the target,
 * with separate Windows and POSIX branches for the same steps. WriteFileAtomically creates and
 * fills the temporary, then hands it to CommitTemporaryFile, which also serves callers that wrote
 * their own content under a name from TemporaryFileBeside. The flush has to come before the
 * rename, or a crash could leave the new name on content that never reached the disk. The only
 * state kept between calls is the counter behind the temporary names.
 */
#include "Triq/AtomicFile.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Triq {

namespace {

// The path is taken as UTF-8 whatever the platform's native encoding, and copied because a
// u8string does not convert to std::string.
std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return "\"" + std::string(text.begin(), text.end()) + "\"";
}

#if defined(_WIN32)
std::string Reason(DWORD code) {
    return std::system_category().message(static_cast<int>(code));
}

bool FlushToDisk(const std::filesystem::path& file) {
    HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = FlushFileBuffers(handle) != 0;
    // CloseHandle stands first so that it runs even when the flush failed; with the operands
    // swapped, a failed flush would leak the handle.
    return CloseHandle(handle) != 0 && flushed;
}
#else
std::string Reason(int code) {
    return std::generic_category().message(code);
}

// Reopening by name is enough, as fsync covers the file's data and not just what this descriptor
// wrote.
bool FlushToDisk(const std::filesystem::path& file) {
    const int descriptor = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool flushed = fsync(descriptor) == 0;
    return close(descriptor) == 0 && flushed;
}
#endif

// A failed removal is ignored, because the caller already has the error worth reporting.
void Remove(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

} // namespace

// The process id separates processes and the atomic counter separates calls and threads: the first
// call for model.txt in process 4120 gives model.txt.new-4120-0. Staying in the same folder keeps
// the later rename within one file system.
std::filesystem::path TemporaryFileBeside(const std::filesystem::path& file) {
    static std::atomic<unsigned long> counter{0};
#if defined(_WIN32)
    const auto process = static_cast<unsigned long>(GetCurrentProcessId());
#else
    const auto process = static_cast<unsigned long>(getpid());
#endif
    std::filesystem::path temporary = file;
    temporary += ".new-" + std::to_string(process) + "-" + std::to_string(counter++);
    return temporary;
}

bool CommitTemporaryFile(const std::filesystem::path& temporary, const std::filesystem::path& file,
                         std::string& error) {
#if defined(_WIN32)
    if (!FlushToDisk(temporary)) {
        error = PathText(temporary) + ": cannot write: " + Reason(GetLastError());
        Remove(temporary);
        return false;
    }
    if (MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
        0) {
        error = PathText(file) + ": cannot replace: " + Reason(GetLastError());
        Remove(temporary);
        return false;
    }
#else
    if (!FlushToDisk(temporary)) {
        // The message is built before Remove, whose own system calls can overwrite errno.
        error = PathText(temporary) + ": cannot write: " + Reason(errno);
        Remove(temporary);
        return false;
    }
    if (rename(temporary.c_str(), file.c_str()) != 0) {
        error = PathText(file) + ": cannot replace: " + Reason(errno);
        Remove(temporary);
        return false;
    }
    // The rename reaches the disk with the folder.
    std::filesystem::path folder = file.parent_path();
    // A bare file name has an empty parent path, which open would reject.
    if (folder.empty())
        folder = ".";
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
#endif
    return true;
}

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string& error) {
    const std::filesystem::path temporary = TemporaryFileBeside(file);
#if defined(_WIN32)
    HANDLE handle =
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = PathText(temporary) + ": cannot create: " + Reason(GetLastError());
        return false;
    }
    bool written = true;
    std::size_t done = 0;
    while (written && done < bytes.size()) {
        // Chunks of at most 1 MiB keep the length within a DWORD: 2.5 MiB goes out as 1, 1 and 0.5
        // MiB.
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, std::size_t(1) << 20);
        DWORD wrote = 0;
        written = WriteFile(handle, bytes.data() + done, static_cast<DWORD>(chunk), &wrote, nullptr) != 0;
        done += wrote;
    }
    const DWORD code = GetLastError();
    if (CloseHandle(handle) == 0 || !written) {
        error = PathText(temporary) + ": cannot write: " + Reason(code);
        Remove(temporary);
        return false;
    }
#else
    // A replaced file keeps its permissions.
    mode_t mode = 0644;
    struct stat existing {};
    if (stat(file.c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;
    // O_EXCL makes an existing file of that name an error, so nothing is removed on this failure:
    // such a file would not be ours.
    const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor < 0) {
        error = PathText(temporary) + ": cannot create: " + Reason(errno);
        return false;
    }
    std::size_t done = 0;
    int code = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered; the loop goes on from done, and an interrupted
        // call is simply repeated.
        const ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // A return of zero sets no errno, so a full disk is reported in its place.
            code = wrote < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    // close can report a delayed write error, but an earlier error is kept.
    if (close(descriptor) != 0 && code == 0)
        code = errno;
    if (code != 0) {
        error = PathText(temporary) + ": cannot write: " + Reason(code);
        Remove(temporary);
        return false;
    }
#endif
    return CommitTemporaryFile(temporary, file, error);
}

} // namespace Triq
