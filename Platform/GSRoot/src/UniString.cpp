/*
 * Stores UTF-16 text in one malloc buffer per string, where length leaves out the closing zero and
 * capacity counts it. A string without a buffer has a null pointer and zero counts, and ToUStr
 * then gives out a shared empty text, so readers need no null check. Copies go through Assign,
 * which reuses the buffer when the text fits, while moves hand the buffer over. UTF-8 comes in
 * through DecodedUtf8 and goes out through Triq::EncodeUtf8.
 */
#include "GS/UniString.hpp"
#include "Triq/Utf.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace GS {

namespace {

const UniChar emptyText[1] = {0};

// The text must end in a zero unit, which is not counted.
UInt32 TextLength(const UniChar* text) {
    UInt32 length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

// Folds only A to Z, so accented and other letters still have to match exactly when case is
// ignored.
UniChar FoldCase(UniChar unit) {
    if (unit >= u'A' && unit <= u'Z')
        return static_cast<UniChar>(unit - u'A' + u'a');
    return unit;
}

// UTF-8 decoded straight into the buffer a string takes over (UTF-16 needs at most one unit per
// byte), instead of through a temporary copy. Empty text needs no buffer.
struct DecodedUtf8 {
    DecodedUtf8(std::string_view utf8, bool strict) {
        if (utf8.empty())
            return;
        // The extra unit holds the closing zero. One 4-byte character gets room for 5 units and
        // uses 3: a surrogate pair and the zero.
        units = static_cast<UniChar*>(std::malloc((utf8.size() + 1) * sizeof(UniChar)));
        if (units == nullptr)
            throw std::bad_alloc();
        std::size_t written = 0;
        valid = Triq::DecodeUtf8(utf8, units, written, strict);
        units[written] = 0;
        length = static_cast<UInt32>(written);
        capacity = static_cast<UInt32>(utf8.size() + 1);
    }
    ~DecodedUtf8() { std::free(units); }
    DecodedUtf8(const DecodedUtf8&) = delete;
    DecodedUtf8& operator=(const DecodedUtf8&) = delete;

    // Clearing units leaves the destructor nothing to free, so the buffer has a single owner, who
    // must release it with std::free.
    UniChar* Release() {
        UniChar* taken = units;
        units = nullptr;
        return taken;
    }

    UniChar* units = nullptr;
    UInt32 length = 0;
    UInt32 capacity = 0;
    bool valid = true;
};

} // namespace

UniString::UniString() : chars(nullptr), length(0), capacity(0) {}

// Text is read as UTF-8 whatever character code is passed; null gives an empty string.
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

// Starting empty gives Assign a capacity of 0, so the copy gets a buffer of its own even when the
// source is empty.
UniString::UniString(const UniString& source) : UniString() {
    Assign(source.ToUStr(), source.length);
}

// The source must be reset, or both destructors would free the same buffer. It remains usable as
// an empty string.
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

// Without the self check, the string would free its own buffer and then keep pointing at it.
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

// With capacity 10, a text of 9 units fits beside its zero and reuses the buffer. An empty text on
// a string without a buffer still allocates one unit, so the closing zero has a place to go.
void UniString::Assign(const UniChar* text, UInt32 textLength) {
    if (textLength + 1 > capacity) {
        auto* grown =
            static_cast<UniChar*>(std::malloc((static_cast<USize>(textLength) + 1) * sizeof(UniChar)));
        if (grown == nullptr)
            throw std::bad_alloc();
        // Copied before the old buffer is freed, because text may point into it. The other branch
        // uses memmove for the same reason.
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

// Folding maps one unit to one unit, so strings of different length cannot be equal in either
// mode.
bool UniString::IsEqual(const UniString& other, CaseComparison comparison) const {
    if (length != other.length)
        return false;
    return Compare(other, comparison) == 0;
}

// Orders by the numeric value of the units, not by language rules: with case kept, "Zoo" comes
// before "apple" because Z is 0x5A and a is 0x61. If one string begins the other, the shorter
// comes first.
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

// With length 5 and capacity 6, adding 3 units needs 9, so 12 are allocated.
UniString& UniString::Append(const UniString& other) {
    const UInt32 added = other.length;
    const UInt32 joinedLength = length + added;
    if (joinedLength + 1 > capacity) {
        // Doubling keeps a run of appends (a path built part by part) to few allocations.
        const USize grownCapacity =
            std::max<USize>(static_cast<USize>(joinedLength) + 1, 2 * static_cast<USize>(capacity));
        auto* grown = static_cast<UniChar*>(std::malloc(grownCapacity * sizeof(UniChar)));
        if (grown == nullptr)
            throw std::bad_alloc();
        // Both parts are copied before the old buffer is freed, since the other string may be this
        // one.
        std::memcpy(grown, ToUStr(), length * sizeof(UniChar));
        std::memcpy(grown + length, other.ToUStr(), added * sizeof(UniChar));
        std::free(chars);
        chars = grown;
        capacity = static_cast<UInt32>(grownCapacity);
    } else {
        // `other` may be this string: its first `added` units stay where they are.
        std::memmove(chars + length, other.ToUStr(), added * sizeof(UniChar));
    }
    length = joinedLength;
    chars[length] = 0;
    return *this;
}

// Builds the result in one allocation of the exact size, so appending any text to it later has to
// grow the buffer.
UniString UniString::operator+(const UniString& other) const {
    UniString result;
    const UInt32 joinedLength = length + other.length;
    result.chars =
        static_cast<UniChar*>(std::malloc((static_cast<USize>(joinedLength) + 1) * sizeof(UniChar)));
    if (result.chars == nullptr)
        throw std::bad_alloc();
    std::memcpy(result.chars, ToUStr(), length * sizeof(UniChar));
    std::memcpy(result.chars + length, other.ToUStr(), other.length * sizeof(UniChar));
    result.length = joinedLength;
    result.capacity = joinedLength + 1;
    result.chars[joinedLength] = 0;
    return result;
}

// Keeps the buffer and its capacity, so refilling the string can do without an allocation.
void UniString::Clear() {
    length = 0;
    if (chars != nullptr)
        chars[0] = 0;
}

// Counts are UTF-16 units, not bytes. With length 5, start 3 and count 10, only the last 2 units
// are converted; a start at or past the end gives a default CStr. The character code and error
// mode are ignored.
UniString::CStr UniString::ToCStr(UInt32 start, UInt32 count, GSCharCode, OnConversionError) const {
    if (start >= length)
        return CStr();
    const UInt32 available = length - start;
    return CStr(Triq::EncodeUtf8(std::u16string_view(ToUStr() + start, std::min(count, available))));
}

std::string UniString::ToUtf8() const {
    return Triq::EncodeUtf8(std::u16string_view(ToUStr(), length));
}

std::u16string UniString::ToUtf16() const {
    return std::u16string(ToUStr(), length);
}

// Decodes in non-strict mode and does not report whether the input was valid; use TryFromUtf8 to
// find out.
UniString UniString::FromUtf8(std::string_view utf8) {
    UniString result;
    DecodedUtf8 decoded(utf8, false);
    result.length = decoded.length;
    result.capacity = decoded.capacity;
    result.chars = decoded.Release();
    return result;
}

// The old buffer is freed only once strict decoding has succeeded, so invalid input leaves the
// result as it was. Empty input succeeds and leaves it without a buffer.
bool UniString::TryFromUtf8(std::string_view utf8, UniString& result) {
    DecodedUtf8 decoded(utf8, true);
    if (!decoded.valid)
        return false;
    std::free(result.chars);
    result.length = decoded.length;
    result.capacity = decoded.capacity;
    result.chars = decoded.Release();
    return true;
}

// The left text is read as UTF-8, and null counts as empty.
UniString operator+(const char* left, const UniString& right) {
    return UniString(left) + right;
}

} // namespace GS
