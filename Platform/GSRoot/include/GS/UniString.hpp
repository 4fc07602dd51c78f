// GS::UniString: the host's Unicode string, UTF-16 inside. The layout is the host's (16 bytes),
// since the string crosses the host boundary inside records.
#pragma once

#include "GS/Definitions.hpp"

#include <string>
#include <string_view>

namespace GS {

using UniChar = char16_t;

enum CaseComparison : Int32 { CaseSensitive = 0, CaseInsensitive = 1 };

class GSROOT_DLL_EXPORT UniString {
public:
    enum OnConversionError : Int32 { ReplaceInvalidCharacters = 0, ReturnEmptyString = 1 };

    static constexpr UInt32 MaxLength = 0xFFFFFFFFu;

    // 8-bit text converted from the string; the text lives as long as this object.
    class GSROOT_DLL_EXPORT CStr {
    public:
        CStr() = default;
        explicit CStr(std::string text) : text(std::move(text)) {}
        const char* Get() const { return text.c_str(); }
        operator const char*() const { return text.c_str(); }
        USize GetLength() const { return text.size(); }

    private:
        std::string text;
    };

    UniString();
    UniString(const char* text, GSCharCode charCode = CC_UTF8);
    UniString(const UniChar* text);
    UniString(const UniChar* text, UInt32 length);
    UniString(const UniString& source);
    UniString(UniString&& source) noexcept;
    ~UniString();

    UniString& operator=(const UniString& source);
    UniString& operator=(UniString&& source) noexcept;
    UniString& operator=(const char* text);

    UInt32 GetLength() const { return length; }
    bool IsEmpty() const { return length == 0; }
    const UniChar* ToUStr() const; // NUL-terminated; never null
    UniChar operator[](UInt32 index) const { return ToUStr()[index]; }

    bool IsEqual(const UniString& other, CaseComparison comparison = CaseSensitive) const;
    bool operator==(const UniString& other) const { return IsEqual(other); }
    bool operator!=(const UniString& other) const { return !IsEqual(other); }
    bool operator==(const char* text) const { return IsEqual(UniString(text)); }
    bool operator<(const UniString& other) const; // by code units
    Int32 Compare(const UniString& other, CaseComparison comparison = CaseSensitive) const;

    UniString& Append(const UniString& other);
    UniString& Append(const char* text) { return Append(UniString(text)); }
    UniString& operator+=(const UniString& other) { return Append(other); }
    UniString operator+(const UniString& other) const;
    void Clear();

    // Converts [start, start + length) (length clipped to the end) to 8-bit text.
    CStr ToCStr(UInt32 start = 0, UInt32 length = MaxLength, GSCharCode charCode = CC_UTF8,
                OnConversionError onError = ReplaceInvalidCharacters) const;

    // Conveniences for the stand-ins and tools.
    std::string ToUtf8() const;
    std::u16string ToUtf16() const;
    static UniString FromUtf8(std::string_view utf8);
    // Well-formed UTF-8 only; false (and the string untouched) otherwise.
    static bool TryFromUtf8(std::string_view utf8, UniString& result);

private:
    void Assign(const UniChar* text, UInt32 textLength);

    UniChar* chars;
    UInt32 length;
    UInt32 capacity;
};

static_assert(sizeof(UniString) == 16, "GS::UniString is 16 bytes in the host's records");

GSROOT_DLL_EXPORT UniString operator+(const char* left, const UniString& right);

} // namespace GS
