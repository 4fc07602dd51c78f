// Whole-file reads and private folders (crash-safe writes: Triq/AtomicFile.hpp).
#pragma once

#include <filesystem>
#include <string>

namespace Host {

// `path` made absolute against the working folder; as it is when that fails.
std::filesystem::path Absolute(const std::filesystem::path& path);

enum class ReadResult { Read, Missing, Failed };

// Failed comes with a message naming the file.
ReadResult ReadWholeFile(const std::filesystem::path& file, std::string& bytes, std::string& error);

// A folder for this user alone: created (mode 0700 on POSIX) when missing; an existing one must be a
// folder, not a link, owned by this user, with no access for anyone else. False with the reason.
bool MakePrivateFolder(const std::filesystem::path& folder, std::string& error);

} // namespace Host
