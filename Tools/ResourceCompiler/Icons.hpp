// Icon images as an icon group stores them.
#pragma once

#include "Resources.hpp"

namespace TriqRc {

// Both take only what ReadIconPng reads whole: 8-bit RGBA PNG, at most 256 pixels square.
// The PNG file unchanged.
IconImage PngIconImage(const std::vector<std::uint8_t>& png);
// The PNG's pixels as a 32-bit bitmap entry: a 40-byte bitmap header (height doubled), the rows
// bottom-up in BGRA, then the 1-bit mask (set where the pixel is fully transparent), rows padded
// to 32 bits.
IconImage BitmapIconImage(const std::vector<std::uint8_t>& png);

} // namespace TriqRc
