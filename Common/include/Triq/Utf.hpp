// UTF-8 and UTF-16 conversion, and the test for UTF-16 that UTF-8 holds exactly; header-only, for
// the stand-ins of the host's libraries and the host (the add-on uses the host's UniString).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Runs of ASCII, which most text here is, need no decoding: they are found and copied sixteen bytes
// at a time where the processor has SSE2 (every x86-64 one), unit by unit elsewhere.

// The number of leading units of in[0, count) below 0x80.
inline std::size_t AsciiPrefix(const char* in, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16)
        if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))) != 0)
            break;
#endif
    while (i < count && static_cast<unsigned char>(in[i]) < 0x80)
        ++i;
    return i;
}

inline std::size_t AsciiPrefix(const char16_t* in, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    for (; i + 8 <= count; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, nonAscii), _mm_setzero_si128())) != 0xFFFF)
            break;
    }
#endif
    while (i < count && in[i] < 0x80)
        ++i;
    return i;
}

// True for well-formed UTF-8.
inline bool IsValidUtf8(std::string_view in) {
    std::uint32_t codePoint = 0;
    std::size_t length = 0;
    for (std::size_t i = 0; i < in.size(); i += length) {
        if ((i += AsciiPrefix(in.data() + i, in.size() - i)) == in.size())
            break;
        if (!ReadUtf8(in, i, codePoint, length))
            return false;
    }
    return true;
}

// Copies `count` ASCII units, widening them.
inline void CopyAscii(const char* in, std::size_t count, char16_t* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8),
                         _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
    }
#endif
    for (; i < count; ++i)
        out[i] = static_cast<char16_t>(in[i]);
}

// Copies `count` ASCII units, narrowing them.
inline void CopyAscii(const char16_t* in, std::size_t count, char* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(units, units));
    }
#endif
    for (; i < count; ++i)
        out[i] = static_cast<char>(in[i]);
}

// Decodes UTF-8 into `out`, which has room for in.size() units (UTF-8 never needs more). Ill-formed
// sequences become U+FFFD when `strict` is false, and fail otherwise; `written` counts the units put
// in `out` (up to the fault).
inline bool DecodeUtf8(std::string_view in, char16_t* out, std::size_t& written, bool strict) {
    written = 0;
    std::uint32_t codePoint = 0;
    std::size_t length = 0;
    for (std::size_t i = 0; i < in.size(); i += length) {
        const std::size_t ascii = AsciiPrefix(in.data() + i, in.size() - i);
        CopyAscii(in.data() + i, ascii, out + written);
        written += ascii;
        if ((i += ascii) == in.size())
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
        const std::size_t ascii = AsciiPrefix(text.data() + i, length - i);
        const std::size_t at = out.size();
        out.resize(at + ascii);
        CopyAscii(text.data() + i, ascii, out.data() + at);
        if ((i += ascii) == length)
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
