// Pictures of windows as PNG files: 8-bit RGBA, with text chunks that say what the picture shows.
#pragma once

#include "GS/Definitions.hpp"

#include <string>
#include <utility>
#include <vector>

namespace DG::Impl {

// `rgba` holds width * height pixels, row by row from the top. False with `error` when the file
// cannot be written.
bool WritePng(const std::wstring& path, UInt32 width, UInt32 height, const std::vector<UInt8>& rgba,
              const std::vector<std::pair<std::string, std::string>>& texts, std::string& error);

} // namespace DG::Impl
