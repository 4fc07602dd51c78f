// Durable, atomic replacement of a file: the new content goes to a file beside it, reaches the disk,
// and is renamed over the old one, whose folder is then flushed too. A crash leaves either the old
// file or the new one, never a mixture; on failure the old file is untouched and nothing is left
// beside it. For the host's pieces and the stand-ins; the add-on does not use it.
//
// A file reached through a symbolic link is replaced where the link leads, so the link stays a
// link. A file marked read-only, or one this user may not write, is refused rather than replaced.
// On Windows a file that another program holds open is retried for a bounded time. Temporary files
// that a process left behind when it ended during a save are removed by the next save beside them.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace Triq {

// How long a replace waits on Windows while another program holds the file open.
constexpr std::chrono::milliseconds kInUseWait{5000};

// The file a save of `file` replaces: `file` itself, or the end of the chain of symbolic links that
// starts there (a dangling link's target included). False with the reason for a loop or a chain
// too long to follow.
bool ReplacedFile(const std::filesystem::path& file, std::filesystem::path& replaced, std::string& error);

// Whether a save may replace `file` (or create it): the place is not a folder, not marked
// read-only, writable by this user, and its folder takes new files. False with a reason that names
// `file`.
bool CheckReplaceable(const std::filesystem::path& file, std::string& error);

// A new name beside the file that `file` leads to, unique to this process and call, for content to
// commit: "<name>.new-<process id>-<n>". Removes such names of processes that no longer run.
std::filesystem::path TemporaryFileBeside(const std::filesystem::path& file);

// Flushes `temporary` to the disk and renames it over the file `file` leads to, durably. On failure
// `temporary` is removed and `error` names `file` and the reason. `inUseWait` bounds the waiting
// for another program's hold (Windows).
bool CommitTemporaryFile(const std::filesystem::path& temporary, const std::filesystem::path& file,
                         std::string& error, std::chrono::milliseconds inUseWait = kInUseWait);

// Writes `bytes` to a temporary beside `file` (with the old file's permissions, if there is one) and
// replaces `file` with it.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string& error,
                         std::chrono::milliseconds inUseWait = kInUseWait);

} // namespace Triq
