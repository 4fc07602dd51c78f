#include "GS/UniString.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace GS {

namespace {

const UniChar emptyText[1] = {0};

bool IsLowSurrogate(UInt32 unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
bool IsHighSurrogate(UInt32 unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

void AppendUtf16(std::u16string& out, UInt32 codePoint) {
    if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(codePoint));
    }
}

// Decodes UTF-8; ill-formed sequences become U+FFFD when `strict` is false, and fail otherwise.
bool DecodeUtf8(std::string_view in, std::u16string& out, bool strict) {
    out.clear();
    out.reserve(in.size());
    USize i = 0;
    while (i < in.size()) {
        const auto lead = static_cast<unsigned char>(in[i]);
        UInt32 codePoint = 0;
        USize extra = 0;
        UInt32 minimum = 0;
        if (lead < 0x80) {
            codePoint = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            codePoint = lead & 0x1F, extra = 1, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            codePoint = lead & 0x0F, extra = 2, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            codePoint = lead & 0x07, extra = 3, minimum = 0x10000;
        } else {
            if (strict)
                return false;
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        bool valid = true;
        USize consumed = 1;
        for (USize k = 1; valid && k <= extra; ++k) {
            if (i + k >= in.size() || (static_cast<unsigned char>(in[i + k]) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
            ++consumed;
        }
        if (valid &&
            (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)))
            valid = false;
        if (!valid) {
            if (strict)
                return false;
            out.push_back(u'\uFFFD');
            i += consumed;
            continue;
        }
        AppendUtf16(out, codePoint);
        i += consumed;
    }
    return true;
}

void AppendUtf8(std::string& out, UInt32 codePoint) {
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
std::string EncodeUtf8(const UniChar* text, UInt32 length) {
    std::string out;
    out.reserve(length);
    for (UInt32 i = 0; i < length; ++i) {
        UInt32 unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            const UInt32 low = text[++i];
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

UInt32 TextLength(const UniChar* text) {
    UInt32 length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

UniChar FoldCase(UniChar unit) {
    if (unit >= u'A' && unit <= u'Z')
        return static_cast<UniChar>(unit - u'A' + u'a');
    return unit;
}

} // namespace

UniString::UniString() : chars(nullptr), length(0), capacity(0) {}

UniString::UniString(const char* text, GSCharCode) : UniString() {
    if (text != nullptr)
        *this = FromUtf8(text);
}

UniString::UniString(const UniChar* text) : UniString() {
    if (text != nullptr)
        Assign(text, TextLength(text));
}

UniString::UniString(const UniChar* text, UInt32 textLength) : UniString() {
    if (text != nullptr)
        Assign(text, textLength);
}

UniString::UniString(const UniString& source) : UniString() {
    Assign(source.ToUStr(), source.length);
}

UniString::UniString(UniString&& source) noexcept
    : chars(source.chars), length(source.length), capacity(source.capacity) {
    source.chars = nullptr;
    source.length = 0;
    source.capacity = 0;
}

UniString::~UniString() {
    std::free(chars);
}

UniString& UniString::operator=(const UniString& source) {
    if (this != &source)
        Assign(source.ToUStr(), source.length);
    return *this;
}

UniString& UniString::operator=(UniString&& source) noexcept {
    if (this != &source) {
        std::free(chars);
        chars = source.chars;
        length = source.length;
        capacity = source.capacity;
        source.chars = nullptr;
        source.length = 0;
        source.capacity = 0;
    }
    return *this;
}

UniString& UniString::operator=(const char* text) {
    return *this = UniString(text);
}

void UniString::Assign(const UniChar* text, UInt32 textLength) {
    if (textLength + 1 > capacity) {
        auto* grown =
            static_cast<UniChar*>(std::malloc((static_cast<USize>(textLength) + 1) * sizeof(UniChar)));
        if (grown == nullptr)
            throw std::bad_alloc();
        std::memcpy(grown, text, textLength * sizeof(UniChar));
        std::free(chars);
        chars = grown;
        capacity = textLength + 1;
    } else {
        std::memmove(chars, text, textLength * sizeof(UniChar));
    }
    length = textLength;
    chars[length] = 0;
}

const UniChar* UniString::ToUStr() const {
    return chars != nullptr ? chars : emptyText;
}

bool UniString::IsEqual(const UniString& other, CaseComparison comparison) const {
    if (length != other.length)
        return false;
    return Compare(other, comparison) == 0;
}

Int32 UniString::Compare(const UniString& other, CaseComparison comparison) const {
    const UniChar* a = ToUStr();
    const UniChar* b = other.ToUStr();
    const UInt32 common = std::min(length, other.length);
    for (UInt32 i = 0; i < common; ++i) {
        UniChar x = a[i];
        UniChar y = b[i];
        if (comparison == CaseInsensitive) {
            x = FoldCase(x);
            y = FoldCase(y);
        }
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (length == other.length)
        return 0;
    return length < other.length ? -1 : 1;
}

bool UniString::operator<(const UniString& other) const {
    return Compare(other) < 0;
}

UniString& UniString::Append(const UniString& other) {
    std::u16string joined = ToUtf16();
    joined.append(other.ToUStr(), other.length);
    Assign(joined.data(), static_cast<UInt32>(joined.size()));
    return *this;
}

UniString UniString::operator+(const UniString& other) const {
    UniString result(*this);
    result.Append(other);
    return result;
}

void UniString::Clear() {
    length = 0;
    if (chars != nullptr)
        chars[0] = 0;
}

UniString::CStr UniString::ToCStr(UInt32 start, UInt32 count, GSCharCode, OnConversionError) const {
    if (start >= length)
        return CStr();
    const UInt32 available = length - start;
    return CStr(EncodeUtf8(ToUStr() + start, std::min(count, available)));
}

std::string UniString::ToUtf8() const {
    return EncodeUtf8(ToUStr(), length);
}

std::u16string UniString::ToUtf16() const {
    return std::u16string(ToUStr(), length);
}

UniString UniString::FromUtf8(std::string_view utf8) {
    std::u16string units;
    DecodeUtf8(utf8, units, false);
    return UniString(units.data(), static_cast<UInt32>(units.size()));
}

bool UniString::TryFromUtf8(std::string_view utf8, UniString& result) {
    std::u16string units;
    if (!DecodeUtf8(utf8, units, true))
        return false;
    result = UniString(units.data(), static_cast<UInt32>(units.size()));
    return true;
}

UniString operator+(const char* left, const UniString& right) {
    return UniString(left) + right;
}

} // namespace GS
