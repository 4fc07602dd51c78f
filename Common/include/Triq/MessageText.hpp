// Text from outside (a file, the terminal, a module) as a message shows it: what is there, and
// nothing that could garble the terminal or end the message early. For the host's pieces, the
// stand-ins and the tools; the add-on does not use it.
#pragma once

#include "Triq/Utf.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace Triq {

// Bytes of a text echoed in a message, at most; a longer one is cut and says how much was left out.
constexpr std::size_t kShownTextLimit = 160;

// Appends `bytes` with backslash escapes: \" \\ \n \r \t, \xHH for every other control byte, NUL
// and DEL, and for every byte that is not part of valid UTF-8. Valid UTF-8 passes as it is. A path
// keeps its quotes and backslashes (`escapeQuotes` false), so that a Windows path reads as written.
inline void AppendEscaped(std::string& out, std::string_view bytes, bool escapeQuotes = true) {
    auto hex = [&out](unsigned char byte) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        out += escaped;
    };
    std::size_t index = 0;
    while (index < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        if (byte >= 0x80) {
            std::uint32_t codePoint = 0;
            std::size_t length = 0;
            if (ReadUtf8(bytes, index, codePoint, length)) {
                out.append(bytes, index, length);
                index += length;
            } else {
                hex(byte);
                ++index;
            }
            continue;
        }
        if (!escapeQuotes && (byte == '"' || byte == '\\')) {
            out += static_cast<char>(byte);
            ++index;
            continue;
        }
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F)
                hex(byte);
            else
                out += static_cast<char>(byte);
        }
        ++index;
    }
}

// `bytes` escaped and in double quotes, cut after `limit` bytes (at a character's start) with
// "... (N more bytes)" after the closing quote. Between other marks (`quote` '`' for a line of a
// file cited as it is) quotes and backslashes stay as they are.
inline std::string ShownText(std::string_view bytes, std::size_t limit = kShownTextLimit, char quote = '"') {
    std::size_t kept = bytes.size();
    if (kept > limit) {
        kept = limit;
        while (kept > 0 && (static_cast<unsigned char>(bytes[kept]) & 0xC0) == 0x80)
            --kept; // not inside a character
    }
    std::string out(1, quote);
    AppendEscaped(out, bytes.substr(0, kept), quote == '"');
    out += quote;
    if (kept < bytes.size())
        out += "... (" + std::to_string(bytes.size() - kept) + " more bytes)";
    return out;
}

} // namespace Triq
