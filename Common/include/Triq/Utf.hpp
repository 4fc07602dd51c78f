// UTF-8 and UTF-16 conversion, and the test for UTF-16 that UTF-8 holds exactly; header-only, for
// the stand-ins of the host's libraries and the host (the add-on uses the host's UniString).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Triq {

inline bool IsLowSurrogate(std::uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
inline bool IsHighSurrogate(std::uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

inline void AppendUtf16(std::u16string& out, std::uint32_t codePoint) {
    if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(codePoint));
    }
}

// The code point whose UTF-8 starts at in[at]: true with it and its byte count; false for an
// ill-formed sequence (an overlong form, a surrogate, beyond U+10FFFF, cut short), whose `length`
// spans the bytes that belong to it (at least 1).
inline bool ReadUtf8(std::string_view in, std::size_t at, std::uint32_t& codePoint, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(in[at]);
    std::size_t extra = 0;
    std::uint32_t minimum = 0;
    length = 1;
    if (lead < 0x80) {
        codePoint = lead;
        return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        codePoint = lead & 0x1F, extra = 1, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        codePoint = lead & 0x0F, extra = 2, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        codePoint = lead & 0x07, extra = 3, minimum = 0x10000;
    } else {
        return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        if (at + k >= in.size() || (static_cast<unsigned char>(in[at + k]) & 0xC0) != 0x80)
            return false;
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(in[at + k]) & 0x3F);
        ++length;
    }
    return codePoint >= minimum && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

// True for well-formed UTF-8.
inline bool IsValidUtf8(std::string_view in) {
    std::uint32_t codePoint = 0;
    std::size_t length = 0;
    for (std::size_t i = 0; i < in.size(); i += length)
        if (!ReadUtf8(in, i, codePoint, length))
            return false;
    return true;
}

// Appends in[start, end) unit by unit to `out`, whose capacity is reserved: for runs of ASCII,
// which need no decoding, and most of any text here are.
template <typename Out, typename In>
void AppendUnits(Out& out, const In* in, std::size_t start, std::size_t end) {
    const std::size_t at = out.size();
    out.resize(at + (end - start));
    for (std::size_t k = start; k < end; ++k)
        out[at + (k - start)] = static_cast<typename Out::value_type>(in[k]);
}

// Decodes UTF-8 into `out`, which has room for in.size() units (UTF-8 never needs more). Ill-formed
// sequences become U+FFFD when `strict` is false, and fail otherwise; `written` counts the units put
// in `out` (up to the fault).
inline bool DecodeUtf8(std::string_view in, char16_t* out, std::size_t& written, bool strict) {
    written = 0;
    std::uint32_t codePoint = 0;
    std::size_t length = 0;
    for (std::size_t i = 0; i < in.size(); i += length) {
        // ASCII, eight bytes at a time while the word has no high bit set.
        for (std::uint64_t word = 0; i + 8 <= in.size(); i += 8, written += 8) {
            std::memcpy(&word, in.data() + i, 8);
            if ((word & 0x8080808080808080u) != 0)
                break;
            for (std::size_t k = 0; k < 8; ++k)
                out[written + k] = static_cast<char16_t>(static_cast<unsigned char>(in[i + k]));
        }
        while (i < in.size() && static_cast<unsigned char>(in[i]) < 0x80)
            out[written++] = static_cast<char16_t>(in[i++]);
        if (i == in.size())
            break;
        if (ReadUtf8(in, i, codePoint, length)) {
            if (codePoint >= 0x10000) {
                out[written++] = static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
                out[written++] = static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
            } else {
                out[written++] = static_cast<char16_t>(codePoint);
            }
        } else if (strict) {
            return false;
        } else {
            out[written++] = u'\uFFFD';
        }
    }
    return true;
}

inline bool DecodeUtf8(std::string_view in, std::u16string& out, bool strict) {
    out.resize(in.size());
    std::size_t written = 0;
    const bool decoded = DecodeUtf8(in, out.data(), written, strict);
    out.resize(written);
    return decoded;
}

inline void AppendUtf8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
inline std::string EncodeUtf8(std::u16string_view text) {
    const std::size_t length = text.size();
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        std::size_t asciiEnd = i;
        for (std::uint64_t word = 0; asciiEnd + 4 <= length; asciiEnd += 4) {
            std::memcpy(&word, text.data() + asciiEnd, 8);
            if ((word & 0xFF80FF80FF80FF80u) != 0)
                break;
        }
        while (asciiEnd < length && text[asciiEnd] < 0x80)
            ++asciiEnd;
        AppendUnits(out, text.data(), i, asciiEnd);
        if ((i = asciiEnd) == length)
            break;
        std::uint32_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            const std::uint32_t low = text[++i];
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

// True for UTF-16 without a NUL and with every surrogate paired: text that UTF-8 holds exactly, and
// so can name a file.
inline bool IsExactUtf16(std::u16string_view text) {
    std::size_t i = 0;
    // Four units at a time while they are ASCII other than NUL.
    for (std::uint64_t word = 0; i + 4 <= text.size(); i += 4) {
        std::memcpy(&word, text.data() + i, 8);
        const bool hasZeroUnit = ((word - 0x0001000100010001u) & ~word & 0x8000800080008000u) != 0;
        if ((word & 0xFF80FF80FF80FF80u) != 0 || hasZeroUnit)
            break;
    }
    for (; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == 0 || IsLowSurrogate(unit))
            return false;
        if (IsHighSurrogate(unit)) {
            if (i + 1 >= text.size() || !IsLowSurrogate(text[i + 1]))
                return false;
            ++i;
        }
    }
    return true;
}

} // namespace Triq
