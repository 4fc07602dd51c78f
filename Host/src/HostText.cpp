/*
 * Turns host values into message text, reads numbers back out of text, and carries paths between
 * UTF-8, the host's strings and the native form. The path conversions meet in GS::UniString:
 * PathFromUtf8 and PathUtf8 both pass through it, so only PathFromUniString and UniStringFromPath
 * hold the platform difference. Quoted text is built on Triq::AppendEscaped, with one variant for
 * paths. The parsers write their output only on success, and nothing here keeps state between
 * calls.
 */
#include "HostText.hpp"

#include "Triq/MessageText.hpp"

#include <cstdint>
#include <cstdio>
#include <limits>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace Host {

std::string Utf8(const GS::UniString& text) {
    return text.ToUtf8();
}

std::string Quote(std::string_view utf8) {
    std::string result;
    AppendQuoted(result, utf8);
    return result;
}

void AppendQuoted(std::string& result, std::string_view utf8) {
    // The 2 is for the quotes; escapes can make the text longer than this, and the string then
    // grows by itself.
    result.reserve(result.size() + utf8.size() + 2);
    result += '"';
    Triq::AppendEscaped(result, utf8);
    result += '"';
}

std::string Quote(const GS::UniString& text) {
    return Quote(Utf8(text));
}

std::string QuotePath(const std::filesystem::path& path) {
    return QuotePath(UniStringFromPath(path));
}

std::string QuotePath(const GS::UniString& path) {
    std::string quoted = "\"";
    // The false keeps backslashes single, so a Windows path reads as it would be typed; Quote
    // would double them.
    Triq::AppendEscaped(quoted, Utf8(path), false);
    return quoted + "\"";
}

std::string PointerValueText(const void* pointer) {
    char text[32];
    // Formatted by hand because the output of %p differs between C libraries. Null gives 0x0.
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
    return text;
}

std::string FourCharCode(UInt32 code) {
    std::string characters;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char ch = static_cast<char>((code >> shift) & 0xFF);
        // Where char is signed, a byte from 0x80 up is negative and caught by the first test;
        // where it is unsigned, the second test catches it.
        if (ch < 0x20 || ch > 0x7E) {
            char hex[16];
            // One unprintable byte discards the characters gathered so far: 0x53410045 gives
            // 0x53410045, not a mix of letters and hex.
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
            return hex;
        }
        characters += ch;
    }
    return "'" + characters + "'";
}

std::string ErrorCodeText(GSErrCode code) {
    // Small results (1, -7003) read best in decimal, the host's error codes in hex.
    if (code > -0x10000 && code < 0x10000)
        return std::to_string(code);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

bool ParseErrorCode(std::string_view text, GSErrCode& code) {
    // A bare "0x" has size 2, so it goes on to ParseInt32, which refuses it at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        UInt64 value = 0;
        for (const char ch : text.substr(2)) {
            int digit = -1;
            if (ch >= '0' && ch <= '9')
                digit = ch - '0';
            else if (ch >= 'a' && ch <= 'f')
                digit = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F')
                digit = ch - 'A' + 10;
            if (digit < 0)
                return false;
            value = value * 16 + static_cast<UInt64>(digit);
            // Tested after each digit, so value cannot overflow its 64 bits however long the text
            // is; leading zeros do no harm.
            if (value > 0xFFFFFFFFull)
                return false;
        }
        // Going through UInt32 keeps the bit pattern: 0x81234567 is 2166572391 and becomes
        // -2128394905.
        code = static_cast<GSErrCode>(static_cast<UInt32>(value));
        return true;
    }
    return ParseInt32(text, code);
}

bool ParseInt32(std::string_view text, Int32& value) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    Int64 magnitude = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
        magnitude = magnitude * 10 + (ch - '0');
        // The bound is one above the Int32 maximum, because -2147483648 has the magnitude
        // 2147483648. Stopping here also keeps magnitude far from overflowing.
        if (magnitude > static_cast<Int64>(std::numeric_limits<Int32>::max()) + 1)
            return false;
    }
    const Int64 result = negative ? -magnitude : magnitude;
    // The sign decides the last case: "-2147483648" passes, "2147483648" is refused.
    if (result > std::numeric_limits<Int32>::max() || result < std::numeric_limits<Int32>::min())
        return false;
    value = static_cast<Int32>(result);
    return true;
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
    return PathFromUniString(GS::UniString::FromUtf8(utf8));
}

std::filesystem::path PathFromUniString(const GS::UniString& text) {
#if defined(_WIN32)
    // wchar_t is a 16-bit unit on Windows, so the units are copied one for one and surrogate pairs
    // stay intact.
    const std::u16string units = text.ToUtf16();
    return std::filesystem::path(std::wstring(units.begin(), units.end()));
#else
    return std::filesystem::path(text.ToUtf8());
#endif
}

GS::UniString UniStringFromPath(const std::filesystem::path& path) {
#if defined(_WIN32)
    const std::wstring& native = path.native();
    const std::u16string units(native.begin(), native.end());
    return GS::UniString(units.c_str(), static_cast<UInt32>(units.size()));
#else
    return GS::UniString::FromUtf8(path.native());
#endif
}

std::string PathUtf8(const std::filesystem::path& path) {
    return Utf8(UniStringFromPath(path));
}

#if defined(_WIN32)
std::string WindowsErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast; LocalFree must give it back. IGNORE_INSERTS leaves placeholders such as %1 alone,
    // since no arguments are passed.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::u16string text;
    if (length > 0 && buffer != nullptr)
        text.assign(buffer, buffer + length);
    if (buffer != nullptr)
        LocalFree(buffer);
    // System messages end in a full stop and a line break, which would split the sentence before
    // "(error 5)".
    while (!text.empty() &&
           (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ' || text.back() == u'.'))
        text.pop_back();
    const std::string message = GS::UniString(text.c_str(), static_cast<UInt32>(text.size())).ToUtf8();
    return (message.empty() ? std::string("system error") : message) + " (error " + std::to_string(code) +
           ")";
}
#endif

std::string HexBytes(const void* data, USize size) {
    static const char digits[] = "0123456789abcdef";
    std::string result;
    result.reserve(size * 2);
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (USize i = 0; i < size; ++i) {
        // High half first: the byte 0x5A gives "5a".
        result += digits[bytes[i] >> 4];
        result += digits[bytes[i] & 0x0F];
    }
    return result;
}

} // namespace Host
