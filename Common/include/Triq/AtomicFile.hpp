// Durable, atomic replacement of a file: the new content goes to a file beside it, reaches the disk,
// and is renamed over the old one, whose folder is then flushed too. A crash leaves either the old
// file or the new one, never a mixture; on failure the old file is untouched and nothing is left
// beside it. For the host's pieces and the stand-ins; the add-on does not use it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Triq {

// A new name beside `file`, unique to this process and call, for content to commit.
std::filesystem::path TemporaryFileBeside(const std::filesystem::path& file);

// Flushes `temporary` to the disk and renames it over `file`, durably. On failure `temporary` is
// removed and `error` names the file and the reason.
bool CommitTemporaryFile(const std::filesystem::path& temporary, const std::filesystem::path& file,
                         std::string& error);

// Writes `bytes` to a temporary beside `file` (with the old file's permissions, if there is one) and
// replaces `file` with it.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string& error);

} // namespace Triq
