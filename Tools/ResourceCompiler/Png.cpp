#include "Png.hpp"

#include <array>
#include <cstring>
#include <stdexcept>

namespace TriqRc {

namespace {

class BitReader {
public:
    BitReader(const std::uint8_t* bytes, std::size_t size) : bytes(bytes), size(size) {}

    std::uint32_t Bits(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (position >= size)
                throw std::runtime_error("compressed data ends early");
            value |= static_cast<std::uint32_t>((bytes[position] >> bit) & 1) << i;
            if (++bit == 8) {
                bit = 0;
                ++position;
            }
        }
        return value;
    }
    void AlignToByte() {
        if (bit != 0) {
            bit = 0;
            ++position;
        }
    }
    std::size_t BytePosition() const { return position; }
    void SkipBytes(std::size_t count) { position += count; }
    const std::uint8_t* Data() const { return bytes; }
    std::size_t Size() const { return size; }

private:
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t position = 0;
    int bit = 0;
};

// Canonical Huffman code, decoded bit by bit (the streams here are small).
class Huffman {
public:
    explicit Huffman(const std::uint8_t* lengths, int count) {
        counts.fill(0);
        for (int i = 0; i < count; ++i)
            ++counts[lengths[i]];
        counts[0] = 0;
        std::array<int, 16> offsets{};
        for (int length = 1; length < 16; ++length)
            offsets[length] = offsets[length - 1] + counts[length - 1];
        symbols.assign(count, 0);
        for (int i = 0; i < count; ++i)
            if (lengths[i] != 0)
                symbols[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
    }

    int Decode(BitReader& reader) const {
        int code = 0;
        int first = 0;
        int index = 0;
        for (int length = 1; length < 16; ++length) {
            code |= static_cast<int>(reader.Bits(1));
            const int count = counts[length];
            if (code - first < count)
                return symbols[index + code - first];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        throw std::runtime_error("invalid Huffman code");
    }

private:
    std::array<int, 16> counts;
    std::vector<std::uint16_t> symbols;
};

constexpr std::array<int, 29> lengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> lengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> distanceBase = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                              33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                              1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> distanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void InflateBlock(BitReader& reader, const Huffman& literals, const Huffman& distances,
                  std::vector<std::uint8_t>& output) {
    for (;;) {
        const int symbol = literals.Decode(reader);
        if (symbol < 256) {
            output.push_back(static_cast<std::uint8_t>(symbol));
        } else if (symbol == 256) {
            return;
        } else {
            const int lengthIndex = symbol - 257;
            if (lengthIndex >= 29)
                throw std::runtime_error("invalid length code");
            const int length =
                lengthBase[lengthIndex] + static_cast<int>(reader.Bits(lengthExtra[lengthIndex]));
            const int distanceIndex = distances.Decode(reader);
            if (distanceIndex >= 30)
                throw std::runtime_error("invalid distance code");
            const std::size_t distance =
                distanceBase[distanceIndex] + reader.Bits(distanceExtra[distanceIndex]);
            if (distance > output.size())
                throw std::runtime_error("distance before the start of the data");
            for (int i = 0; i < length; ++i)
                output.push_back(output[output.size() - distance]);
        }
    }
}

void ReadDynamicCodes(BitReader& reader, std::vector<std::uint8_t>& lengths, int& literalCount,
                      int& distanceCount) {
    literalCount = static_cast<int>(reader.Bits(5)) + 257;
    distanceCount = static_cast<int>(reader.Bits(5)) + 1;
    const int codeCount = static_cast<int>(reader.Bits(4)) + 4;
    constexpr std::array<int, 19> order = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::array<std::uint8_t, 19> codeLengths{};
    for (int i = 0; i < codeCount; ++i)
        codeLengths[order[i]] = static_cast<std::uint8_t>(reader.Bits(3));
    const Huffman codes(codeLengths.data(), 19);
    lengths.assign(literalCount + distanceCount, 0);
    for (int i = 0; i < literalCount + distanceCount;) {
        const int symbol = codes.Decode(reader);
        int repeat = 1;
        std::uint8_t value = static_cast<std::uint8_t>(symbol);
        if (symbol == 16) {
            if (i == 0)
                throw std::runtime_error("repeated code length without a previous one");
            value = lengths[i - 1];
            repeat = 3 + static_cast<int>(reader.Bits(2));
        } else if (symbol == 17) {
            value = 0;
            repeat = 3 + static_cast<int>(reader.Bits(3));
        } else if (symbol == 18) {
            value = 0;
            repeat = 11 + static_cast<int>(reader.Bits(7));
        }
        if (i + repeat > literalCount + distanceCount)
            throw std::runtime_error("too many code lengths");
        for (int k = 0; k < repeat; ++k)
            lengths[i++] = value;
    }
}

std::uint32_t ReadBigEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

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

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size, std::uint32_t crc) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& stream) {
    if (stream.size() < 6 || (stream[0] & 0x0F) != 8 || ((stream[0] << 8) | stream[1]) % 31 != 0 ||
        (stream[1] & 0x20) != 0)
        throw std::runtime_error("not a zlib stream");
    BitReader reader(stream.data() + 2, stream.size() - 2);
    std::vector<std::uint8_t> output;
    bool last = false;
    while (!last) {
        last = reader.Bits(1) == 1;
        const std::uint32_t type = reader.Bits(2);
        if (type == 0) {
            reader.AlignToByte();
            const std::size_t at = reader.BytePosition();
            if (at + 4 > reader.Size())
                throw std::runtime_error("compressed data ends early");
            const std::uint8_t* header = reader.Data() + at;
            const unsigned length = header[0] | header[1] << 8;
            const unsigned complement = header[2] | header[3] << 8;
            if ((length ^ 0xFFFFu) != complement)
                throw std::runtime_error("damaged stored block");
            if (at + 4 + length > reader.Size())
                throw std::runtime_error("compressed data ends early");
            output.insert(output.end(), header + 4, header + 4 + length);
            reader.SkipBytes(4 + length);
        } else if (type == 1) {
            std::array<std::uint8_t, 288> literalLengths{};
            for (int i = 0; i < 288; ++i)
                literalLengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            std::array<std::uint8_t, 30> distanceLengths{};
            distanceLengths.fill(5);
            InflateBlock(reader, Huffman(literalLengths.data(), 288), Huffman(distanceLengths.data(), 30),
                         output);
        } else if (type == 2) {
            std::vector<std::uint8_t> lengths;
            int literalCount = 0;
            int distanceCount = 0;
            ReadDynamicCodes(reader, lengths, literalCount, distanceCount);
            InflateBlock(reader, Huffman(lengths.data(), literalCount),
                         Huffman(lengths.data() + literalCount, distanceCount), output);
        } else {
            throw std::runtime_error("invalid block type");
        }
    }
    reader.AlignToByte();
    const std::size_t at = reader.BytePosition();
    if (at + 4 > reader.Size())
        throw std::runtime_error("zlib checksum missing");
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : output) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    if (ReadBigEndian32(reader.Data() + at) != (b << 16 | a))
        throw std::runtime_error("zlib checksum mismatch");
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
    const std::vector<std::uint8_t> raw = Inflate(compressed);
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    if (raw.size() != (stride + 1) * image.height)
        throw std::runtime_error("PNG image data has the wrong size");
    image.rgba.assign(stride * image.height, 0);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* source = &raw[y * (stride + 1) + 1];
        std::uint8_t* row = &image.rgba[y * stride];
        const std::uint8_t* above = y > 0 ? row - stride : nullptr;
        for (std::size_t x = 0; x < stride; ++x) {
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
            row[x] = static_cast<std::uint8_t>(source[x] + predictor);
        }
    }
    return image;
}

} // namespace TriqRc
