// Just enough PNG for icons: the header fields, and the pixels of 8-bit RGBA images (for the
// bitmap entries of an icon group).
#pragma once

#include "Triq/Crc32.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TriqRc {

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bitDepth = 0;
    std::uint8_t colourType = 0; // 6 is RGBA
    std::uint8_t interlace = 0;
    std::vector<std::uint8_t> rgba; // width * height * 4, top row first; filled by DecodePng only
};

// Read the header (and with `decode`, the pixels) of the PNG file held in `bytes`. Throws
// std::runtime_error with a message that names what is wrong.
PngImage ReadPng(const std::vector<std::uint8_t>& bytes, bool decode);

// zlib stream (RFC 1950/1951) to at most `maxSize` bytes; throws std::runtime_error on a damaged
// stream and on one that holds more, without inflating past the limit.
std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& stream, std::size_t maxSize);

// CRC-32 as PNG chunks carry it.
using Triq::Crc32;

} // namespace TriqRc
