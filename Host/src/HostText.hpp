// Text helpers of the substitute host: conversions between the host's strings, UTF-8 and native
// paths, and the quoting used in its messages.
#pragma once

#include "GS/Definitions.hpp"
#include "GS/UniString.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace Host {

// UTF-8 for messages; a string with unpaired surrogates shows U+FFFD in their place.
std::string Utf8(const GS::UniString& text);

// "text" with backslash escapes for quotes, backslashes, control characters and bytes that are not
// UTF-8 (\xHH); valid UTF-8 passes. Whole: a message cuts a long text with Triq::ShownText.
std::string Quote(std::string_view utf8);
std::string Quote(const GS::UniString& text);
void AppendQuoted(std::string& out, std::string_view utf8); // Quote(utf8) appended to `out`
// A path in double quotes, as it is (Windows paths keep their single backslashes); control bytes
// and bytes that are not UTF-8 are escaped.
std::string QuotePath(const std::filesystem::path& path);
std::string QuotePath(const GS::UniString& path);

// 0x5af00001: a pointer's value, the same on every platform.
std::string PointerValueText(const void* pointer);

// 'SAVE' for 0x53415645; bytes that are not printable ASCII make it 0x53415645.
std::string FourCharCode(UInt32 code);
// Decimal for small values (0, 1, -7003), otherwise hex as the host's codes are written
// (0x81060391).
std::string ErrorCodeText(GSErrCode code);
// Decimal (with an optional sign) or 0x-hexadecimal up to 32 bits; 0x81234567 is taken as the
// signed code with that bit pattern.
bool ParseErrorCode(std::string_view text, GSErrCode& code);
bool ParseInt32(std::string_view text, Int32& value);

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::filesystem::path PathFromUniString(const GS::UniString& text);
GS::UniString UniStringFromPath(const std::filesystem::path& path);
std::string PathUtf8(const std::filesystem::path& path);

#if defined(_WIN32)
// The system's message for a Windows error code, with the number.
std::string WindowsErrorText(unsigned long code);
#endif

// The bytes in lower-case hex, two digits each.
std::string HexBytes(const void* data, USize size);

} // namespace Host
