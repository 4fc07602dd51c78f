// Icon images from PNG files, read with libpng.
#pragma once

#include <cstdint>
#include <vector>

namespace TriqRc {

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // width * height * 4, top row first
};

// Icon images are 8-bit RGBA PNG files of at most this many pixels each way: an icon directory has
// one byte for each side, with 0 for 256.
inline constexpr std::uint32_t kMaxIconSide = 256;

// Reads the icon image held in `bytes`: the whole file up to its IEND chunk, every chunk's CRC and
// the image data to its end, and the pixels. Throws std::runtime_error with a message that names
// what is wrong: not a PNG file, a damaged file (a wrong CRC, image data that does not fit the size
// in the header, an unknown row filter, ...), not 8-bit RGBA, or larger than kMaxIconSide.
PngImage ReadIconPng(const std::vector<std::uint8_t>& bytes);

} // namespace TriqRc
