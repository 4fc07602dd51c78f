/*
 * Makes random 16-byte identifiers and converts them to and from 36-character hex text. Both
 * directions walk the bytes in stored order, so text from ToString parses back to the same bytes.
 * An identifier whose bytes are all zero counts as null.
 */
#include "GS/Guid.hpp"

#include <cstdio>
#include <random>

namespace GS {

const Guid NULLGuid;

Guid Guid::Generate() {
    static std::random_device device;
    static std::mt19937_64 engine(device());
    std::array<UInt8, 16> bytes{};
    // Each byte takes the low 8 bits of a fresh 64-bit number.
    for (auto& byte : bytes)
        byte = static_cast<UInt8>(engine());
    // Replaces the high four bits: 0xA7 becomes 0x47.
    bytes[6] = static_cast<UInt8>((bytes[6] & 0x0F) | 0x40); // version 4
    // Sets the top two bits to binary 10, the standard variant: 0xFF becomes 0xBF.
    bytes[8] = static_cast<UInt8>((bytes[8] & 0x3F) | 0x80);
    Guid id(bytes);
    return id.IsNull() ? Generate() : id;
}

bool Guid::IsNull() const {
    for (UInt8 byte : bytes)
        if (byte != 0)
            return false;
    return true;
}

std::string Guid::ToString() const {
    std::string text;
    char digits[3];
    for (USize i = 0; i < bytes.size(); ++i) {
        // Dashes before these bytes land at text positions 8, 13, 18 and 23, where FromString
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

// Accepts either letter case but needs all four dashes. The result is written only after the whole
// text has parsed.
bool Guid::FromString(std::string_view text, Guid& result) {
    if (text.size() != 36)
        return false;
    std::array<UInt8, 16> bytes{};
    USize byteIndex = 0;
    for (USize i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return false;
            ++i;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        const int high = nibble(text[i]);
        const int low = i + 1 < text.size() ? nibble(text[i + 1]) : -1;
        if (high < 0 || low < 0 || byteIndex >= bytes.size())
            return false;
        bytes[byteIndex++] = static_cast<UInt8>(high * 16 + low);
        i += 2;
    }
    if (byteIndex != bytes.size())
        return false;
    result = Guid(bytes);
    return true;
}

} // namespace GS
