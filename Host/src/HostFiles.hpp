// Whole-file reads and crash-safe writes.
#pragma once

#include <filesystem>
#include <string>

namespace Host {

// `path` made absolute against the working folder; as it is when that fails.
std::filesystem::path Absolute(const std::filesystem::path& path);

enum class ReadResult { Read, Missing, Failed };

// Failed comes with a message naming the file.
ReadResult ReadWholeFile(const std::filesystem::path& file, std::string& bytes, std::string& error);

// Writes `bytes` to a new file beside `file`, flushes it to the disk and renames it over `file`:
// a crash leaves either the old file or the new one, never a mixture. On failure the new file is
// removed and `file` is untouched.
bool WriteFileAtomically(const std::filesystem::path& file, const std::string& bytes, std::string& error);

// A folder for this user alone: created (mode 0700 on POSIX) when missing; an existing one must be a
// folder, not a link, owned by this user, with no access for anyone else. False with the reason.
bool MakePrivateFolder(const std::filesystem::path& folder, std::string& error);

} // namespace Host
