#include "GS/Guid.hpp"

#include <algorithm>
#include <charconv>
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
        // Two hex digits make a byte; from_chars takes no sign or prefix for an unsigned type.
        unsigned value = 0;
        const char* pair = text.data() + i;
        const char* pairEnd = pair + std::min<USize>(2, text.size() - i);
        const auto [end, error] = std::from_chars(pair, pairEnd, value, 16);
        if (error != std::errc() || end != pair + 2 || byteIndex >= bytes.size())
            return false;
        bytes[byteIndex++] = static_cast<UInt8>(value);
        i += 2;
    }
    if (byteIndex != bytes.size())
        return false;
    result = Guid(bytes);
    return true;
}

} // namespace GS
