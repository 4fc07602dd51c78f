// Reading one section of an ELF file, from the file itself (section headers are not loaded).
#pragma once

#include "GS/Definitions.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace RS::Impl {

// The contents of section `sectionName` of the ELF64 little-endian file at `path`; false for any
// other file, a damaged one, or one without that section (or whose section holds no file data).
bool ReadElfSection(const std::string& path, std::string_view sectionName, std::vector<UInt8>& contents);

} // namespace RS::Impl
