// Reads the file TRIQ Engineer is started on, whatever the path names: only a regular file is read,
// and never more than a limit, so that a device, a FIFO or a socket given as the workbook is
// refused at once instead of being read until memory runs out or waited on for ever.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace TriqEngineer {

// The whole of the regular file at `path` into `bytes`. False with a reason in `error` ("the file
// does not exist", "it is a FIFO, not a regular file", "the file is larger than ...") when the file
// is missing, not a regular file, cannot be opened or read, or holds more than `maxBytes`.
bool ReadRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::string& bytes,
                     std::string& error);

} // namespace TriqEngineer
