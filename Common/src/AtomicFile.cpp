/*
 * Replaces a file's content in one step, so that a reader finds the old content or the new rather
 * than a half-written mix. The bytes go to a temporary in the same folder, which is flushed to
 * disk and then renamed over the file. Symbolic links are followed first, so a link stays a link
 * and the file it leads to is replaced. A caller can hand over the bytes, or ask for a temporary's
 * name, write and close that file itself and then commit it. The commit removes the temporary when
 * it fails.
 */
#include "Triq/AtomicFile.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Triq {

namespace {

// Symbolic links followed before a chain counts as a loop, as the system's own limit.
constexpr int kMaxLinks = 40;

// Goes through UTF-8 because path.string() on Windows converts to the code page, which can fail
// for names outside it.
std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return "\"" + std::string(text.begin(), text.end()) + "\"";
}

// A bare name such as "a.txt" has an empty parent path, which cannot be opened or listed as a
// folder; "." stands for the same place.
std::filesystem::path FolderOf(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

#if defined(_WIN32)
std::string Reason(DWORD code) {
    return std::system_category().message(static_cast<int>(code));
}

// Opens the file with no sharing, so whoever wrote it must have closed it first. FlushFileBuffers
// needs the write access asked for here.
bool FlushToDisk(const std::filesystem::path& file) {
    HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = FlushFileBuffers(handle) != 0;
    // CloseHandle comes first in the condition, so the handle is closed even when the flush
    // failed.
    return CloseHandle(handle) != 0 && flushed;
}

unsigned long CurrentProcess() {
    return static_cast<unsigned long>(GetCurrentProcessId());
}

// Doubt counts as running: a wrong yes only leaves a stale temporary behind, while a wrong no
// would delete one that is still being written.
bool ProcessRuns(unsigned long process) {
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
    if (handle == nullptr)
        return GetLastError() != ERROR_INVALID_PARAMETER; // no such process; else it runs, not ours
    DWORD code = 0;
    const bool runs = GetExitCodeProcess(handle, &code) == 0 || code == STILL_ACTIVE;
    CloseHandle(handle);
    return runs;
}

// Another program holds the file open: its handle does not share deletion, or (under Wine) any
// open handle at all.
bool HeldByAnotherProgram(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
}
#else
std::string Reason(int code) {
    return std::generic_category().message(code);
}

bool FlushToDisk(const std::filesystem::path& file) {
    const int descriptor = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool flushed = fsync(descriptor) == 0;
    // close stands before the flush result so that it runs in either case; an error from either
    // one makes the result false.
    return close(descriptor) == 0 && flushed;
}

unsigned long CurrentProcess() {
    return static_cast<unsigned long>(getpid());
}

bool ProcessRuns(unsigned long process) {
    // kill reads 0 and negative numbers as groups of processes. 4294967295, for one, would turn
    // into -1 in a 32-bit pid_t and address every process the user may signal.
    if (process == 0 || process > 0x7FFFFFFFul)
        return true; // not a process id this code writes: left alone
    // Signal 0 sends nothing and only checks that the process exists. Any error but ESRCH, such as
    // EPERM for another user's process, means it does.
    return kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH;
}
#endif

// Used for cleanup, so a failure is dropped: it must not throw or replace the error that led here.
void Remove(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// "<process>-<n>" of a temporary's name after ".new-", or false.
bool ParseTemporarySuffix(std::string_view suffix, unsigned long& process) {
    const auto dash = suffix.find('-');
    // Both numbers must be present. The process part may have 10 digits at most, the length of
    // 4294967295. "4120-7" passes with the dash at 4 and yields process 4120; "-7" and "4120-" are
    // refused.
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == suffix.size() || dash > 10)
        return false;
    const auto digits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    };
    if (!digits(suffix.substr(0, dash)) || !digits(suffix.substr(dash + 1)))
        return false;
    // Past 32 bits it is no process id of any system: not a name this code makes.
    std::uint32_t value = 0;
    // Ten digits can still exceed 32 bits: 4294967296 passes the length check and is refused here
    // as out of range.
    if (std::from_chars(suffix.data(), suffix.data() + dash, value).ec != std::errc())
        return false;
    process = static_cast<unsigned long>(value);
    return true;
}

// A process killed during a save leaves its temporary beside the file; nobody else would remove it.
void RemoveLeftTemporaries(const std::filesystem::path& file) {
    const std::filesystem::path folder = FolderOf(file);
    std::filesystem::path prefixPath = file.filename();
    prefixPath += ".new-";
    // Names are compared in the platform's own character type, so a name that does not convert
    // cleanly is still compared exactly.
    const std::filesystem::path::string_type prefix = prefixPath.native();
    std::error_code status;
    std::filesystem::directory_iterator entries(folder, status);
    if (status)
        return;
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::filesystem::path::string_type name = entry.path().filename().native();
        // For "data.txt" the prefix is "data.txt.new-". The name must be longer than that, so that
        // a suffix is left to parse.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::u8string suffix = std::filesystem::path(name.substr(prefix.size())).u8string();
        unsigned long process = 0;
        if (!ParseTemporarySuffix(
                std::string_view(reinterpret_cast<const char*>(suffix.data()), suffix.size()), process))
            continue;
        std::error_code kind;
        // This process's own temporaries are skipped because another thread may be in the middle
        // of a save. Folders and other special entries are left alone even when the name fits.
        if (process != CurrentProcess() && !ProcessRuns(process) && entry.is_regular_file(kind))
            Remove(entry.path());
    }
}

// The file the save replaces, or "" with `error` set.
std::filesystem::path Target(const std::filesystem::path& file, std::string& error) {
    std::filesystem::path replaced;
    return ReplacedFile(file, replaced, error) ? replaced : std::filesystem::path();
}

} // namespace

// Follows the chain one link at a time and stops at the first path that is not a link. A path that
// does not exist also ends it, so saving through a dangling link creates the file it points to.
// `replaced` is set only on success.
bool ReplacedFile(const std::filesystem::path& file, std::filesystem::path& replaced, std::string& error) {
    std::filesystem::path current = file;
    // The bound is inclusive because the last pass only has to find a non-link: a chain of 40
    // links resolves, one of 41 fails.
    for (int links = 0; links <= kMaxLinks; ++links) {
        std::error_code status;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, status))) {
            replaced = current;
            return true;
        }
        const std::filesystem::path target = std::filesystem::read_symlink(current, status);
        if (status) {
            error = PathText(file) + ": cannot follow the symbolic link " + PathText(current) + ": " +
                    status.message();
            return false;
        }
        // A relative target counts from the folder of the link, not from the working folder: "a/b"
        // pointing to "c" gives "a/c".
        current = target.is_absolute() ? target : FolderOf(current) / target;
    }
    error = PathText(file) + ": too many levels of symbolic links";
    return false;
}

// Needed because a rename asks for rights on the folder, not on the file: without this check a
// read-only file would be replaced silently. It changes nothing on disk, and a file that does not
// exist yet passes if its folder does.
bool CheckReplaceable(const std::filesystem::path& file, std::string& error) {
    std::filesystem::path target;
    if (!ReplacedFile(file, target, error))
        return false;
    const std::string named =
        PathText(file) + (target == file ? std::string() : " (a link to " + PathText(target) + ")");
    std::error_code status;
    const std::filesystem::file_status kind = std::filesystem::status(target, status);
    const std::filesystem::path folder = FolderOf(target);
    if (std::filesystem::is_directory(kind)) {
        error = named + ": the name is a folder, not a file";
        return false;
    }
    if (!std::filesystem::exists(kind)) {
        if (!std::filesystem::is_directory(folder, status)) {
            error = named + ": its folder " + PathText(folder) + " does not exist";
            return false;
        }
    }
#if defined(_WIN32)
    if (std::filesystem::exists(kind)) {
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            error = named + ": the file is marked read-only";
            return false;
        }
    }
#else
    if (std::filesystem::exists(kind)) {
        struct stat info {};
        // Looks for a write bit of owner, group or others. It comes before access(), which lets a
        // privileged user write even a file of mode 444.
        if (stat(target.c_str(), &info) == 0 && (info.st_mode & 0222) == 0) {
            error = named + ": the file is marked read-only (mode " +
                    std::to_string((info.st_mode >> 6) & 7) + std::to_string((info.st_mode >> 3) & 7) +
                    std::to_string(info.st_mode & 7) + ")";
            return false;
        }
        if (access(target.c_str(), W_OK) != 0) {
            error = named + ": this user may not write it: " + Reason(errno);
            return false;
        }
    }
    // Creating the temporary and renaming it both change the folder, which takes write and search
    // permission.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        error = named + ": its folder " + PathText(folder) + " takes no new files: " + Reason(errno);
        return false;
    }
#endif
    return true;
}

// Only makes up a name; the caller creates the file. The name holds the process id and a counter,
// such as "data.txt.new-4120-0", so saves in other processes or threads get different names.
// Temporaries of dead processes are removed on the way.
std::filesystem::path TemporaryFileBeside(const std::filesystem::path& file) {
    static std::atomic<unsigned long> counter{0};
    std::string ignored;
    std::filesystem::path target = Target(file, ignored);
    if (target.empty())
        target = file; // the commit reports the broken link
    RemoveLeftTemporaries(target);
    std::filesystem::path temporary = target;
    temporary += ".new-" + std::to_string(CurrentProcess()) + "-" + std::to_string(counter++);
    return temporary;
}

// Takes over `temporary`, which must be written and closed: it becomes the file on success and is
// deleted on failure. The target is checked again, since it may have changed while the temporary
// was being written.
bool CommitTemporaryFile(const std::filesystem::path& temporary, const std::filesystem::path& file,
                         std::string& error, std::chrono::milliseconds inUseWait) {
    const std::filesystem::path target = Target(file, error);
    if (target.empty() || !CheckReplaceable(file, error)) {
        Remove(temporary);
        return false;
    }
#if defined(_WIN32)
    // The content must reach the disk before the rename; otherwise a power loss could leave the
    // new name on missing data.
    if (!FlushToDisk(temporary)) {
        error = PathText(file) + ": cannot write: " + Reason(GetLastError());
        Remove(temporary);
        return false;
    }
    // A program that reads the file (TRIQ Engineer on the last workbook) holds it for a while.
    const auto giveUp = std::chrono::steady_clock::now() + inUseWait;
    while (MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        const DWORD code = GetLastError();
        // Only an error that points to another program is worth retrying. With a wait of 120 ms
        // the tries come at about 0, 50, 100 and 150 ms, and the last gives up; with zero there is
        // one try.
        if (!HeldByAnotherProgram(code) || std::chrono::steady_clock::now() >= giveUp) {
            error =
                PathText(file) + ": cannot replace: " +
                (HeldByAnotherProgram(code) ? "the file is in use by another program (" + Reason(code) + ")"
                                            : Reason(code));
            Remove(temporary);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
#else
    (void)inUseWait; // a rename replaces a file whoever holds it open
    if (!FlushToDisk(temporary)) {
        error = PathText(file) + ": cannot write: " + Reason(errno);
        Remove(temporary);
        return false;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        error = PathText(file) + ": cannot replace: " + Reason(errno);
        Remove(temporary);
        return false;
    }
    // The rename reaches the disk with the folder.
    const int descriptor = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The file is already replaced at this point, so a failure to open or sync the folder does not
    // turn the save into an error.
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
#endif
    return true;
}

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string& error,
                         std::chrono::milliseconds inUseWait) {
    // Refused before anything is written: a file that may not be replaced costs no write.
    if (!CheckReplaceable(file, error))
        return false;
    const std::filesystem::path temporary = TemporaryFileBeside(file);
#if defined(_WIN32)
    // CREATE_NEW fails if the name exists, so a file that is already there is not overwritten.
    HANDLE handle =
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = PathText(file) + ": cannot create a new file beside it: " + Reason(GetLastError());
        return false;
    }
    bool written = true;
    std::size_t done = 0;
    while (written && done < bytes.size()) {
        // WriteFile takes a 32-bit length, so the bytes go out in pieces of at most 1 MiB: 2.5 MiB
        // takes pieces of 1, 1 and 0.5.
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, std::size_t(1) << 20);
        DWORD wrote = 0;
        written = WriteFile(handle, bytes.data() + done, static_cast<DWORD>(chunk), &wrote, nullptr) != 0;
        done += wrote;
    }
    // Read before CloseHandle, which may set another code.
    const DWORD code = GetLastError();
    if (CloseHandle(handle) == 0 || !written) {
        error = PathText(file) + ": cannot write: " + Reason(code);
        Remove(temporary);
        return false;
    }
#else
    // A replaced file keeps its permissions.
    mode_t mode = 0644;
    struct stat existing {};
    if (stat(file.c_str(), &existing) == 0) // through a link: the target's
        mode = existing.st_mode & 07777;
    const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor < 0) {
        error = PathText(file) + ": cannot create a new file beside it: " + Reason(errno);
        return false;
    }
    std::size_t done = 0;
    int code = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
        // A signal interrupted the call before it wrote anything, so the same bytes are tried
        // again. A short write is not an error either: the loop goes on from `done`.
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // A write of zero bytes sets no errno and would loop forever, so it is reported as a
            // full disk.
            code = wrote < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    // Some file systems report a failed write only at close. An earlier error is kept, as it is
    // the cause.
    if (close(descriptor) != 0 && code == 0)
        code = errno;
    if (code != 0) {
        error = PathText(file) + ": cannot write: " + Reason(code);
        Remove(temporary);
        return false;
    }
#endif
    return CommitTemporaryFile(temporary, file, error, inUseWait);
}

} // namespace Triq
