// PNG files as icon images: the header, and the pixels of a bitmap entry.
#include "Png.hpp"
#include "Icons.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    try {
        TriqRc::ReadPng(bytes, true);
    } catch (const std::runtime_error&) {
    }
    try {
        TriqRc::BitmapIconImage(bytes);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
