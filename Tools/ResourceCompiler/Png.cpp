#include "Png.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <stdexcept>
#include <string>

namespace TriqRc {

namespace {

// What libpng reads from, and the first error it reported.
struct Source {
    const std::vector<std::uint8_t>& bytes;
    std::size_t at = 0;
    std::string error;
};

void OnError(png_structp png, png_const_charp message) {
    static_cast<Source*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

// A warning is a fault in the file that libpng would pass over; an icon must have none.
void OnWarning(png_structp png, png_const_charp message) {
    OnError(png, message);
}

void ReadBytes(png_structp png, png_bytep into, png_size_t length) {
    Source& source = *static_cast<Source*>(png_get_io_ptr(png));
    if (length > source.bytes.size() - source.at)
        png_error(png, "the file ends before its IEND chunk");
    std::memcpy(into, source.bytes.data() + source.at, length);
    source.at += length;
}

// Runs `step`, which calls only libpng, under libpng's error jump: false when libpng reported an
// error (the message is in the Source). Nothing that needs a destructor lives in `step`'s frame,
// which the jump leaves.
template <typename Step>
bool Guarded(png_structp png, Step&& step) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    step();
    return true;
}

class Reader {
public:
    explicit Reader(Source& source) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnError, OnWarning);
        if (png == nullptr)
            throw std::runtime_error("libpng could not start");
        info = png_create_info_struct(png);
        if (info == nullptr) {
            png_destroy_read_struct(&png, nullptr, nullptr);
            throw std::runtime_error("libpng could not start");
        }
    }
    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

} // namespace

PngImage ReadIconPng(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
        throw std::runtime_error("not a PNG file");
    Source source{bytes, 0, {}};
    Reader reader(source);
    png_structp png = reader.png;
    png_infop info = reader.info;
    const auto fail = [&source]() { throw std::runtime_error("damaged PNG file: " + source.error); };

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    const bool headerRead = Guarded(png, [&] {
        png_set_read_fn(png, &source, ReadBytes);
        // Every fault is an error: a wrong CRC in any chunk, image data past what the size needs.
        png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
        png_set_benign_errors(png, 0);
        png_set_chunk_malloc_max(png, 1 << 20);
        png_read_info(png, info);
        png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    });
    if (!headerRead)
        fail();
    if (bitDepth != 8 || colourType != PNG_COLOR_TYPE_RGBA)
        throw std::runtime_error("icon images must be 8-bit RGBA PNG (found bit depth " +
                                 std::to_string(bitDepth) + ", colour type " + std::to_string(colourType) +
                                 ")");
    if (width > kMaxIconSide || height > kMaxIconSide)
        throw std::runtime_error("icon images are at most " + std::to_string(kMaxIconSide) +
                                 " pixels square (this one is " + std::to_string(width) + " by " +
                                 std::to_string(height) + ")");

    PngImage image;
    image.width = width;
    image.height = height;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    image.rgba.assign(stride * height, 0);
    std::vector<png_bytep> rows(height);
    for (std::size_t y = 0; y < height; ++y)
        rows[y] = image.rgba.data() + y * stride;
    png_bytepp rowPointers = rows.data();
    const bool imageRead = Guarded(png, [&] {
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        png_read_image(png, rowPointers);
        // To the IEND chunk: the rest of the image data must end where the image does.
        png_read_end(png, nullptr);
    });
    if (!imageRead)
        fail();
    return image;
}

} // namespace TriqRc
