// PNG files as icon images: the whole file as either kind of icon entry reads it.
#include "Png.hpp"
#include "Icons.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    try {
        TriqRc::PngIconImage(bytes);
    } catch (const std::runtime_error&) {
    }
    try {
        TriqRc::BitmapIconImage(bytes);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
