/*
 * Reads PNG files for icons, with zlib doing only the decompression. ReadPng walks the chunks,
 * checks their CRCs, takes the header fields and joins the IDAT contents; without decoding it
 * returns there and accepts other pixel formats too. With decoding it allows one format, gives the
 * joined data to Inflate with the exact size the dimensions imply, and undoes the row filters from
 * the top row down. Faults are thrown as std::runtime_error.
 */
#include "Png.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace TriqRc {

namespace {

// The casts come before the shifts because a byte of 0x80 or more, shifted by 24 as an int, would
// reach the sign bit. The bytes 0, 0, 1, 0 give 256.
std::uint32_t ReadBigEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Picks the neighbour closest to a + b - c; ties go to a, then b, and must do so to match the
// encoder. With a = 100, b = 50, c = 60, p is 90 and the distances are 10, 40 and 30, so a is
// returned.
int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

} // namespace

std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& stream, std::size_t maxSize) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw std::runtime_error("zlib could not start");
    // One byte past the limit tells data that ends there from data that goes on.
    std::vector<std::uint8_t> output(maxSize + 1);
    std::size_t consumed = 0;
    int result = Z_OK;
    // Z_OK means progress with more to come. A truncated stream runs out of input, inflate then
    // returns Z_BUF_ERROR, and the loop ends with a result that is reported below as ending early.
    while (result == Z_OK) {
        const std::size_t inPiece =
            std::min<std::size_t>(stream.size() - consumed, std::numeric_limits<uInt>::max());
        const std::size_t produced = z.total_out;
        const std::size_t outPiece =
            std::min<std::size_t>(output.size() - produced, std::numeric_limits<uInt>::max());
        z.next_in = const_cast<Bytef*>(stream.data() + consumed);
        z.avail_in = static_cast<uInt>(inPiece);
        z.next_out = output.data() + produced;
        z.avail_out = static_cast<uInt>(outPiece);
        result = inflate(&z, Z_NO_FLUSH);
        consumed += inPiece - z.avail_in;
        if (result == Z_OK && z.total_out == output.size())
            break;
    }
    const std::string message = z.msg != nullptr ? z.msg : "";
    const std::size_t size = z.total_out;
    inflateEnd(&z);
    // Tested first: leaving the loop on a full buffer keeps result at Z_OK, which the last test
    // would report as data that ends early.
    if (size > maxSize)
        throw std::runtime_error("the image data inflates to more than the " + std::to_string(maxSize) +
                                 " bytes its size needs");
    if (result == Z_DATA_ERROR)
        throw std::runtime_error("damaged image data (" + message + ")");
    if (result != Z_STREAM_END)
        throw std::runtime_error("the image data ends early");
    output.resize(size);
    return output;
}

PngImage ReadPng(const std::vector<std::uint8_t>& bytes, bool decode) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0)
        throw std::runtime_error("not a PNG file");
    PngImage image;
    std::vector<std::uint8_t> compressed;
    bool haveHeader = false;
    bool ended = false;
    for (std::size_t at = 8; !ended;) {
        // Length, type and CRC take 12 bytes around a chunk's data. Without this test the
        // subtraction in the next length check could wrap around.
        if (at + 12 > bytes.size())
            throw std::runtime_error("PNG file ends without an IEND chunk");
        const std::uint32_t length = ReadBigEndian32(&bytes[at]);
        if (length > bytes.size() - at - 12)
            throw std::runtime_error("PNG chunk runs past the end of the file");
        const std::uint8_t* type = &bytes[at + 4];
        const std::uint8_t* data = &bytes[at + 8];
        if (Crc32(type, length + 4) != ReadBigEndian32(data + length))
            throw std::runtime_error("PNG chunk '" + std::string(reinterpret_cast<const char*>(type), 4) +
                                     "' has a wrong CRC");
        const std::string name(reinterpret_cast<const char*>(type), 4);
        if (!haveHeader && name != "IHDR")
            throw std::runtime_error("PNG file does not start with an IHDR chunk");
        if (name == "IHDR") {
            if (length != 13 || haveHeader)
                throw std::runtime_error("bad IHDR chunk");
            image.width = ReadBigEndian32(data);
            image.height = ReadBigEndian32(data + 4);
            image.bitDepth = data[8];
            image.colourType = data[9];
            image.interlace = data[12];
            haveHeader = true;
        } else if (name == "IDAT") {
            // The zlib stream may be split between IDAT chunks at any byte, so it is joined before
            // inflating.
            compressed.insert(compressed.end(), data, data + length);
        } else if (name == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    if (image.width == 0 || image.height == 0)
        throw std::runtime_error("PNG image has no pixels");
    if (!decode)
        return image;
    if (image.bitDepth != 8 || image.colourType != 6 || image.interlace != 0)
        throw std::runtime_error("only non-interlaced 8-bit RGBA PNG images can be converted to bitmaps");
    if (image.width > 4096 || image.height > 4096)
        throw std::runtime_error("PNG image too large to convert");
    // A filter byte precedes each row, so a 32 by 32 image has a stride of 128 and inflates to 129
    // * 32 = 4128 bytes.
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    const std::vector<std::uint8_t> raw = Inflate(compressed, (stride + 1) * image.height);
    // Inflate rejects only data that is too long; short data must stop here, as the loop below
    // indexes raw by the full size.
    if (raw.size() != (stride + 1) * image.height)
        throw std::runtime_error("PNG image data has the wrong size");
    image.rgba.assign(stride * image.height, 0);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* source = &raw[y * (stride + 1) + 1];
        std::uint8_t* row = &image.rgba[y * stride];
        const std::uint8_t* above = y > 0 ? row - stride : nullptr;
        for (std::size_t x = 0; x < stride; ++x) {
            // Neighbours are taken from bytes already restored, not from the filtered input, one
            // pixel (4 bytes) back. Outside the image they count as 0.
            const int left = x >= 4 ? row[x - 4] : 0;
            const int up = above != nullptr ? above[x] : 0;
            const int upLeft = above != nullptr && x >= 4 ? above[x - 4] : 0;
            int predictor = 0;
            switch (filter) {
            case 0:
                predictor = 0;
                break;
            case 1:
                predictor = left;
                break;
            case 2:
                predictor = up;
                break;
            case 3:
                predictor = (left + up) / 2;
                break;
            case 4:
                predictor = Paeth(left, up, upLeft);
                break;
            default:
                throw std::runtime_error("PNG row has an unknown filter type " + std::to_string(filter));
            }
            // The sum wraps modulo 256: 250 + 10 is stored as 4.
            row[x] = static_cast<std::uint8_t>(source[x] + predictor);
        }
    }
    return image;
}

} // namespace TriqRc
