#include "Inflate.hpp"

#include <array>
#include <cstdint>

namespace TriqEngineer {

namespace {

constexpr int kMaxBits = 15;
constexpr int kMaxLitLenCodes = 288;
constexpr int kMaxDistCodes = 32;

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code: how many codes of each length, and the symbols ordered by code.
struct Huffman {
    std::array<std::uint16_t, kMaxBits + 1> count{};
    std::array<std::uint16_t, kMaxLitLenCodes> symbol{};
};

// False when the lengths over-subscribe the code space. Incomplete codes are accepted; a code
// missing from them fails when it is met in the stream.
bool Build(Huffman& h, const std::uint8_t* lengths, int n) {
    h.count.fill(0);
    for (int i = 0; i < n; ++i)
        ++h.count[lengths[i]];
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0)
            return false;
    }
    std::array<std::uint16_t, kMaxBits + 1> offsets{};
    for (int len = 1; len < kMaxBits; ++len)
        offsets[len + 1] = static_cast<std::uint16_t>(offsets[len] + h.count[len]);
    for (int i = 0; i < n; ++i)
        if (lengths[i] != 0)
            h.symbol[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
    return true;
}

class Decoder {
public:
    Decoder(std::string_view input, std::string& output, std::size_t maxOutput)
        : in_(input), out_(output), maxOutput_(maxOutput) {}

    bool Run(std::string& error) {
        bool last = false;
        while (!last) {
            std::uint32_t header = 0;
            if (!Bits(3, header))
                return Fail(error, "the stream ends inside a block header");
            last = (header & 1) != 0;
            bool ok = false;
            switch (header >> 1) {
            case 0:
                ok = Stored();
                break;
            case 1:
                ok = Fixed();
                break;
            case 2:
                ok = Dynamic();
                break;
            default:
                problem_ = "invalid block type 3";
            }
            if (!ok)
                return Fail(error, problem_);
        }
        return true;
    }

private:
    bool Fail(std::string& error, const std::string& message) {
        error = "deflate data damaged at byte " + std::to_string(pos_) + ": " + message;
        return false;
    }

    bool Bits(int need, std::uint32_t& value) {
        while (bitCount_ < need) {
            if (pos_ >= in_.size())
                return false;
            bitBuffer_ |= static_cast<std::uint32_t>(static_cast<unsigned char>(in_[pos_++])) << bitCount_;
            bitCount_ += 8;
        }
        value = bitBuffer_ & ((1u << need) - 1);
        bitBuffer_ >>= need;
        bitCount_ -= need;
        return true;
    }

    bool Truncated() {
        problem_ = "the stream is truncated";
        return false;
    }

    bool Stored() {
        bitBuffer_ = 0;
        bitCount_ = 0;
        if (in_.size() - pos_ < 4)
            return Truncated();
        const auto byte = [&](std::size_t k) {
            return static_cast<unsigned>(static_cast<unsigned char>(in_[pos_ + k]));
        };
        const unsigned length = byte(0) | (byte(1) << 8);
        const unsigned complement = byte(2) | (byte(3) << 8);
        if ((length ^ 0xFFFF) != complement) {
            problem_ = "stored block length does not match its complement";
            return false;
        }
        pos_ += 4;
        if (in_.size() - pos_ < length)
            return Truncated();
        if (!Room(length))
            return false;
        out_.append(in_.substr(pos_, length));
        pos_ += length;
        return true;
    }

    bool Room(std::size_t more) {
        if (out_.size() + more > maxOutput_) {
            problem_ = "the data expands beyond " + std::to_string(maxOutput_) + " bytes";
            return false;
        }
        return true;
    }

    // Reads bit by bit, walking the canonical code by length.
    bool Decode(const Huffman& h, int& symbol) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxBits; ++len) {
            std::uint32_t bit = 0;
            if (!Bits(1, bit))
                return Truncated();
            code |= static_cast<int>(bit);
            const int count = h.count[len];
            if (code - count < first) {
                symbol = h.symbol[index + (code - first)];
                return true;
            }
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        problem_ = "a code is not in the Huffman table";
        return false;
    }

    bool Codes(const Huffman& lengths, const Huffman& distances) {
        for (;;) {
            int symbol = 0;
            if (!Decode(lengths, symbol))
                return false;
            if (symbol < 256) {
                if (!Room(1))
                    return false;
                out_ += static_cast<char>(symbol);
                continue;
            }
            if (symbol == 256)
                return true;
            symbol -= 257;
            if (symbol >= static_cast<int>(kLengthBase.size())) {
                problem_ = "invalid length symbol";
                return false;
            }
            std::uint32_t extra = 0;
            if (!Bits(kLengthExtra[symbol], extra))
                return Truncated();
            const std::size_t length = kLengthBase[symbol] + extra;
            int distSymbol = 0;
            if (!Decode(distances, distSymbol))
                return false;
            if (distSymbol >= static_cast<int>(kDistBase.size())) {
                problem_ = "invalid distance symbol";
                return false;
            }
            if (!Bits(kDistExtra[distSymbol], extra))
                return Truncated();
            const std::size_t distance = kDistBase[distSymbol] + extra;
            if (distance > out_.size()) {
                problem_ = "a back reference points before the start of the data";
                return false;
            }
            if (!Room(length))
                return false;
            // Byte by byte: the copy may overlap what it produces.
            std::size_t from = out_.size() - distance;
            for (std::size_t k = 0; k < length; ++k)
                out_ += out_[from + k];
        }
    }

    bool Fixed() {
        if (!fixedReady_) {
            std::array<std::uint8_t, kMaxLitLenCodes> lengths{};
            for (int i = 0; i < 144; ++i)
                lengths[i] = 8;
            for (int i = 144; i < 256; ++i)
                lengths[i] = 9;
            for (int i = 256; i < 280; ++i)
                lengths[i] = 7;
            for (int i = 280; i < kMaxLitLenCodes; ++i)
                lengths[i] = 8;
            Build(fixedLengths_, lengths.data(), kMaxLitLenCodes);
            std::array<std::uint8_t, kMaxDistCodes> dist{};
            dist.fill(5);
            Build(fixedDistances_, dist.data(), 30);
            fixedReady_ = true;
        }
        return Codes(fixedLengths_, fixedDistances_);
    }

    bool Dynamic() {
        std::uint32_t hlit = 0, hdist = 0, hclen = 0;
        if (!Bits(5, hlit) || !Bits(5, hdist) || !Bits(4, hclen))
            return Truncated();
        const int nlen = static_cast<int>(hlit) + 257;
        const int ndist = static_cast<int>(hdist) + 1;
        const int ncode = static_cast<int>(hclen) + 4;
        if (nlen > 286 || ndist > 30) {
            problem_ = "too many length or distance codes";
            return false;
        }
        std::array<std::uint8_t, kMaxLitLenCodes + kMaxDistCodes> lengths{};
        for (int i = 0; i < ncode; ++i) {
            std::uint32_t value = 0;
            if (!Bits(3, value))
                return Truncated();
            lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(value);
        }
        Huffman codeLengths;
        if (!Build(codeLengths, lengths.data(), 19)) {
            problem_ = "over-subscribed code length code";
            return false;
        }
        lengths.fill(0);
        int index = 0;
        while (index < nlen + ndist) {
            int symbol = 0;
            if (!Decode(codeLengths, symbol))
                return false;
            if (symbol < 16) {
                lengths[index++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t value = 0;
            std::uint32_t repeat = 0;
            if (symbol == 16) {
                if (index == 0) {
                    problem_ = "a repeat code without a previous length";
                    return false;
                }
                value = lengths[index - 1];
                if (!Bits(2, repeat))
                    return Truncated();
                repeat += 3;
            } else if (symbol == 17) {
                if (!Bits(3, repeat))
                    return Truncated();
                repeat += 3;
            } else {
                if (!Bits(7, repeat))
                    return Truncated();
                repeat += 11;
            }
            if (index + static_cast<int>(repeat) > nlen + ndist) {
                problem_ = "code lengths run past their count";
                return false;
            }
            while (repeat-- > 0)
                lengths[index++] = value;
        }
        if (lengths[256] == 0) {
            problem_ = "no end-of-block code";
            return false;
        }
        Huffman litLen, dist;
        if (!Build(litLen, lengths.data(), nlen) || !Build(dist, lengths.data() + nlen, ndist)) {
            problem_ = "over-subscribed literal/length or distance code";
            return false;
        }
        return Codes(litLen, dist);
    }

    std::string_view in_;
    std::string& out_;
    std::size_t maxOutput_;
    std::size_t pos_ = 0;
    std::uint32_t bitBuffer_ = 0;
    int bitCount_ = 0;
    std::string problem_;
    bool fixedReady_ = false;
    Huffman fixedLengths_;
    Huffman fixedDistances_;
};

} // namespace

bool Inflate(std::string_view input, std::string& output, std::string& error, std::size_t maxOutput) {
    output.clear();
    return Decoder(input, output, maxOutput).Run(error);
}

} // namespace TriqEngineer
