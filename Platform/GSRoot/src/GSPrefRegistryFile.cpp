/*
 * Reads and writes .reg text through an in-memory Document: a tree of keys under fixed top-level
 * keys, each key holding named values. On the way in, bytes are decoded to UTF-16 and a line
 * parser applies them to the document, one [key] line or value at a time. On the way out, the tree
 * is walked parent first and written as UTF-8 with LF line ends. Key and value names are matched
 * by one case-folding comparison throughout, which the parser also uses for top-level names and
 * type words. Parsing edits the document in place, so a failed parse leaves the changes made
 * before the faulty line.
 */
#include "GSPref/RegistryFile.hpp"

#include "GSPrefInternal.hpp"

#include "GS/UniString.hpp"
#include "Triq/AtomicFile.hpp"
#include "Triq/Utf.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace GSPref::RegistryFile {

namespace {

// Indexed by the numeric value of Hive: the parser and Serialize cast the same index for GetHive,
// so the order here has to follow that enumeration.
constexpr std::u16string_view hiveNames[HiveCount] = {
    u"HKEY_LOCAL_MACHINE", u"HKEY_CURRENT_USER", u"HKEY_CLASSES_ROOT", u"HKEY_USERS", u"HKEY_CURRENT_CONFIG"};

// Serialize writes this header; the parser takes it or the older one below and reads the rest of
// the file the same way after either.
constexpr std::u16string_view header5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view header4 = u"REGEDIT4";
// Counted in UTF-16 units, so a character outside the BMP takes two of the 255.
constexpr USize maxKeyNameLength = 255;
// As deep as the registry itself goes. The key tree is walked and destroyed by recursion, so the
// depth of a file's keys is bounded before anything is built.
constexpr USize maxKeyDepth = 512;

// Upper case, as the registry compares names: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and
// the full-width Latin letters. Other characters compare as they are.
char16_t FoldUnit(char16_t c) {
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    // 0xF7 is the division sign, not a letter; subtracting 0x20 would make it equal to the
    // multiplication sign at 0xD7.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 0x20);
    // The one Latin-1 letter here whose capital lies outside Latin-1.
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // In these ranges the capital is the even code and its small letter the odd one after it,
        // so clearing the lowest bit folds both: 0x101 becomes 0x100, and 0x100 stays.
        if (c <= 0x12F || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
            return static_cast<char16_t>(c & ~1u);
        // Here the capital is the odd code, so an even one steps down: 0x13A becomes 0x139.
        // Clearing the low bit as above would pair the wrong letters.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1u) != 0 ? c : static_cast<char16_t>(c - 1);
        return c;
    }
    // Final sigma shares its capital with the ordinary sigma, 0x3C3; the usual step of 0x20 would
    // land on 0x3A2, which is no letter.
    if (c == 0x3C2)
        return 0x3A3;
    if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB))
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0x430 && c <= 0x44F)
        return static_cast<char16_t>(c - 0x20);
    // These small letters lie 0x50 above their capitals, not 0x20: 0x451 becomes 0x401.
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 0x50);
    if (c >= 0xFF41 && c <= 0xFF5A)
        return static_cast<char16_t>(c - 0x20);
    return c;
}

// The length is narrowed to 32 bits, so a text must have fewer than 2^32 units.
std::string ToUtf8(std::u16string_view text) {
    return GS::UniString(text.data(), static_cast<UInt32>(text.size())).ToUtf8();
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view TrimLeft(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

std::u16string_view TrimRight(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The value of one ASCII hex digit in either case, or -1, which callers must test before using it
// as a number.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// 1 to `maxDigits` hex digits and nothing else.
bool ParseHexNumber(std::u16string_view text, USize maxDigits, UInt32& number) {
    // The length limit is also what rules out overflow: with at most 8 digits the largest result
    // is 0xFFFFFFFF.
    if (text.empty() || text.size() > maxDigits)
        return false;
    number = 0;
    for (char16_t c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return false;
        // For "1F" this gives 1, then 1 * 16 + 15 = 31. A bad digit later in the text leaves a
        // partial number behind, so the result counts only when true is returned.
        number = number * 16 + static_cast<UInt32>(digit);
    }
    return true;
}

// The text is cut to the prefix's length first, since CompareNames finds names of different
// lengths unequal. "DWORD:1" starts with "dword:".
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && CompareNames(text.substr(0, prefix.size()), prefix) == 0;
}

// Stored low byte first whatever the machine's own order: "A" becomes 41 00 00 00, the last two
// bytes being the NUL.
std::vector<UInt8> TextBytes(std::u16string_view text) {
    std::vector<UInt8> bytes(text.size() * 2 + 2); // the terminating NUL included
    for (USize i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<UInt8>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<UInt8>(text[i] >> 8);
    }
    return bytes;
}

// The text of a UTF-16LE file (BOM removed). No registry name or text holds a NUL or a lone
// surrogate, and the file is written back as UTF-8, which cannot carry either.
bool DecodeUtf16(std::string_view bytes, std::u16string& text, ParseError& error) {
    if (bytes.size() % 2 != 0) {
        error = {0, "UTF-16 text with an odd number of bytes"};
        return false;
    }
    text.resize(bytes.size() / 2);
    UInt32 lineNumber = 1;
    char16_t previous = 0; // the unit before, on the same line
    for (USize i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<char16_t>(static_cast<UInt8>(bytes[2 * i]) |
                                                (static_cast<UInt8>(bytes[2 * i + 1]) << 8));
        if (unit == 0) {
            error = {lineNumber, "NUL character in the text"};
            return false;
        }
        // One comparison catches both faults: a low surrogate with no high one before it, and a
        // high one followed by anything but a low one. D83D then 0041 fails at the 0041.
        if (Triq::IsLowSurrogate(unit) != Triq::IsHighSurrogate(previous)) {
            error = {lineNumber, "a lone UTF-16 surrogate in the text"};
            return false;
        }
        text[i] = unit;
        previous = unit;
        if (unit == u'\n') {
            ++lineNumber;
            previous = 0;
        }
    }
    // A high surrogate as the very last unit has no successor, so the loop cannot notice it.
    if (Triq::IsHighSurrogate(previous)) {
        error = {lineNumber, "a lone UTF-16 surrogate in the text"};
        return false;
    }
    return true;
}

// The text of a UTF-8 file (BOM removed). Checked as a whole; only a faulty file is gone through
// line by line, to name the first line at fault.
bool DecodeUtf8(std::string_view bytes, std::u16string& text, ParseError& error) {
    if (bytes.find('\0') == std::string_view::npos && Triq::DecodeUtf8(bytes, text, true))
        return true;
    UInt32 lineNumber = 1;
    for (USize start = 0;; ++lineNumber) {
        // Cutting at '\n' cannot split a character, because every byte of a multi-byte UTF-8
        // sequence is 0x80 or above.
        const USize end = bytes.find('\n', start);
        const std::string_view raw = bytes.substr(start, end == std::string_view::npos ? end : end - start);
        if (raw.find('\0') != std::string_view::npos) {
            error = {lineNumber, "NUL character in the text (UTF-16 text needs a byte order mark)"};
            return false;
        }
        // Stops at the first invalid line. When no line is invalid by itself, the last one is
        // named, so the loop ends and an error is reported in either case.
        if (!Triq::IsValidUtf8(raw) || end == std::string_view::npos)
            break;
        start = end + 1;
    }
    error = {lineNumber, "the text is neither UTF-8 nor UTF-16LE with a byte order mark"};
    return false;
}

// The file content as UTF-16 text (the BOM removed).
bool DecodeText(std::string_view bytes, std::u16string& text, ParseError& error) {
    // The byte order mark decides the encoding, so both UTF-16 marks are looked for before the
    // bytes are taken as UTF-8. Bytes without a mark are read as UTF-8.
    if (bytes.size() >= 2 && static_cast<UInt8>(bytes[0]) == 0xFE && static_cast<UInt8>(bytes[1]) == 0xFF) {
        error = {0, "UTF-16 big-endian text is not supported; use UTF-16LE with a byte order mark or UTF-8"};
        return false;
    }
    if (bytes.size() >= 2 && static_cast<UInt8>(bytes[0]) == 0xFF && static_cast<UInt8>(bytes[1]) == 0xFE) {
        if (!DecodeUtf16(bytes.substr(2), text, error))
            return false;
    } else {
        if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
            bytes.remove_prefix(3);
        if (!DecodeUtf8(bytes, text, error))
            return false;
    }
    return true;
}

// Goes through the text once, line by line, and applies each line to the document as soon as it is
// understood. Section chooses the key that ValueLine then changes. The text is only viewed, and
// the document and error are held by reference, so all three must outlive the parser.
class Parser {
public:
    Parser(std::u16string_view text, Document& document, ParseError& error)
        : remaining(text), document(document), error(error) {}

    bool Run() {
        std::u16string_view line;
        NextLine(line); // there is always a first line, empty when the text is
        // With CR alone and no LF, NextLine returns the whole file as one line, which matches
        // neither header. This test comes first so that the message names the real cause.
        if (TrimRight(line) != header5 && TrimRight(line) != header4 &&
            line.find(u'\r') != std::u16string_view::npos)
            return Fail(1, "the lines end in CR alone; a .reg file's lines end in CR LF or LF");
        if (TrimRight(line) != header5 && TrimRight(line) != header4)
            return Fail(1, "the first line must be \"Windows Registry Editor Version 5.00\"");
        while (NextLine(line)) {
            const std::u16string_view text = TrimLeft(line);
            if (text.empty() || text.front() == u';')
                continue;
            // The first character after any blanks decides the kind of line. Each handler has
            // already recorded its error when it returns false, so the loop only has to stop.
            const bool ok = text.front() == u'[' ? Section(text)
                            : (text.front() == u'"' || text.front() == u'@')
                                ? ValueLine(text)
                                : Fail(LineNumber(), "expected a [key] line, a value or a ';' comment");
            if (!ok)
                return false;
        }
        return true;
    }

private:
    UInt32 LineNumber() const { return static_cast<UInt32>(index + 1); }

    // The next line (its line end removed), which becomes the current one; false after the last.
    bool NextLine(std::u16string_view& line) {
        // A text that ends in LF still yields one empty line after it: "a\n" gives "a" and then
        // "". The line number moves only when a line is returned, so after a false result
        // LineNumber still names the last line.
        if (exhausted)
            return false;
        const USize end = Internal::FindUnit(remaining, u'\n');
        line = remaining.substr(0, end);
        if (!line.empty() && line.back() == u'\r')
            line.remove_suffix(1);
        exhausted = end == std::u16string_view::npos;
        // Without a line end, `end` is npos and end + 1 would wrap to 0, removing nothing; the
        // whole remainder is dropped instead.
        remaining.remove_prefix(exhausted ? remaining.size() : end + 1);
        index = started ? index + 1 : 0;
        started = true;
        return true;
    }

    // The result is false every time, so a caller can record an error and leave in one return
    // statement.
    bool Fail(UInt32 line, std::string message) {
        error = {line, std::move(message)};
        return false;
    }

    // Handles "[path]", which finds or creates a key and makes it current, and "[-path]", which
    // removes a key with everything below it.
    bool Section(std::u16string_view text) {
        // The last ']' closes the line, as a key name may itself contain one: "[HKEY_USERS\a]b]"
        // names the key "a]b".
        const USize close = text.rfind(u']');
        if (close == std::u16string_view::npos)
            return Fail(LineNumber(), "missing ']' at the end of the key line");
        if (!TrimLeft(text.substr(close + 1)).empty())
            return Fail(LineNumber(), "unexpected text after ']'");
        std::u16string_view path = text.substr(1, close - 1);
        const bool deletion = !path.empty() && path.front() == u'-';
        if (deletion)
            path.remove_prefix(1);
        if (path.empty())
            return Fail(LineNumber(), "missing key path between '[' and ']'");

        // Every name is checked, in order, before anything is built.
        USize depth = 0;
        // Both are views into the line. `below` stays empty when the path is a top-level key
        // alone.
        std::u16string_view top, below; // the top-level key, and the path below it
        for (USize start = 0;;) {
            const USize separator = Internal::FindUnit(path, u'\\', start);
            const std::u16string_view name =
                path.substr(start, separator == std::u16string_view::npos ? separator : separator - start);
            ++depth;
            if (name.empty())
                return Fail(LineNumber(), "empty key name in \"" + ToUtf8(path) + "\"");
            if (name.size() > maxKeyNameLength)
                return Fail(LineNumber(), "key name longer than 255 characters");
            if (depth == 1) {
                top = name;
                below = separator == std::u16string_view::npos ? std::u16string_view()
                                                               : path.substr(separator + 1);
            }
            if (separator == std::u16string_view::npos)
                break;
            // Reached only when another name follows. The top-level key counts as depth 1, so 512
            // names below it pass: the last has depth 513 and has already left the loop.
            if (depth > maxKeyDepth)
                return Fail(LineNumber(), "key nested deeper than " + std::to_string(maxKeyDepth) +
                                              " levels below its top-level key");
            start = separator + 1;
        }
        Key* hive = nullptr;
        // Only the full names match, in any case; a short form such as HKCU is reported as
        // unknown.
        for (Int32 h = 0; h < HiveCount && hive == nullptr; ++h)
            if (top.size() == hiveNames[h].size() && CompareNames(top, hiveNames[h]) == 0)
                hive = &document.GetHive(static_cast<Hive>(h));
        if (hive == nullptr)
            return Fail(LineNumber(), "unknown top-level key \"" + ToUtf8(top) + "\"");

        if (deletion) {
            if (below.empty())
                return Fail(LineNumber(), "a top-level key cannot be deleted");
            const USize lastSeparator = below.rfind(u'\\');
            Key* parent = hive;
            // Looked up without creating anything: deleting below a missing parent is no error and
            // must not add keys.
            if (lastSeparator != std::u16string_view::npos)
                parent = Internal::FindKeyAtPath(*hive, below.substr(0, lastSeparator));
            if (parent != nullptr)
                parent->RemoveChild(below.substr(lastSeparator + 1));
            // The key that was current may just have been destroyed with the removed subtree. Null
            // also makes a value line after a deletion an error.
            current = nullptr;
        } else {
            // An existing key is reused, so repeated [key] lines for one path add to the same key.
            // An empty `below` gives the hive itself.
            current = &Internal::AddKeyAtPath(*hive, below);
        }
        return true;
    }

    // A quoted text starting at text[0] == '"'; `rest` receives what follows the closing quote.
    // `result` views the text itself when it holds no escape, and `unescaped` otherwise.
    bool Quoted(std::u16string_view text, std::u16string& unescaped, std::u16string_view& result,
                std::u16string_view& rest) {
        // Stays false until the first backslash; up to then nothing is copied and the result can
        // be a view of the line.
        bool escapes = false;
        for (USize i = 1; i < text.size();) {
            USize run = i; // plain characters are taken a run at a time
            while (run < text.size() && text[run] != u'"' && text[run] != u'\\')
                ++run;
            if (escapes)
                unescaped.append(text.data() + i, run - i);
            // The text ended inside the quotes, as it also does below when a backslash is the last
            // character.
            if ((i = run) == text.size())
                break;
            if (text[i] == u'"') {
                result = escapes ? std::u16string_view(unescaped) : text.substr(1, i - 1);
                rest = text.substr(i + 1);
                return true;
            }
            if (i + 1 >= text.size())
                break;
            const char16_t escaped = text[i + 1];
            if (escaped != u'\\' && escaped != u'"')
                return Fail(LineNumber(), "unknown escape \"\\" + ToUtf8(std::u16string(1, escaped)) +
                                              "\" (only \\\\ and \\\" are allowed)");
            // At the first escape, all plain text before it is copied and replaces any old content
            // of the buffer. For "C:\\x" the backslash is at index 3, so the 2 units "C:" are
            // copied, then one backslash is added, and the next round appends "x".
            if (!escapes)
                unescaped.assign(text.data() + 1, i - 1);
            escapes = true;
            unescaped.push_back(escaped);
            i += 2;
        }
        return Fail(LineNumber(), "missing closing '\"'");
    }

    // After a complete value only blanks or a ';' comment may follow.
    bool EndOfValue(std::u16string_view rest) {
        rest = TrimLeft(rest);
        if (!rest.empty() && rest.front() != u';')
            return Fail(LineNumber(), "unexpected text after the value");
        return true;
    }

    // Parses name, '=' and data, and touches the key only once the whole value has been accepted,
    // so a faulty line changes nothing. The name stays empty for '@', which makes '@' and "" the
    // same default value.
    bool ValueLine(std::u16string_view text) {
        std::u16string name, unescaped;
        std::u16string_view rest;
        if (text.front() == u'@') {
            rest = text.substr(1);
        } else {
            std::u16string_view quoted;
            if (!Quoted(text, unescaped, quoted, rest))
                return false;
            // A copy is needed: `quoted` may view `unescaped`, which the data's own Quoted call
            // overwrites further down.
            name = quoted;
        }
        rest = TrimLeft(rest);
        if (rest.empty() || rest.front() != u'=')
            return Fail(LineNumber(), "expected '=' after the value name");
        rest = TrimLeft(rest.substr(1));
        if (current == nullptr)
            return Fail(LineNumber(), "value outside a key (no [key] line before it)");

        // "name"=- removes the value; it is no error when the key has no such value.
        if (!rest.empty() && rest.front() == u'-') {
            if (!EndOfValue(rest.substr(1)))
                return false;
            current->RemoveValue(name);
            return true;
        }
        if (!rest.empty() && rest.front() == u'"') {
            std::u16string_view data, after;
            if (!Quoted(rest, unescaped, data, after) || !EndOfValue(after))
                return false;
            current->SetValue(Value::FromText(std::move(name), data));
            return true;
        }
        if (StartsWithNoCase(rest, u"dword:")) {
            // 6 is the length of "dword:".
            rest.remove_prefix(6);
            USize end = 0;
            // The digits run to the first blank or ';', so "1f;note" reads 1f and leaves ";note"
            // for EndOfValue.
            while (end < rest.size() && !IsBlank(rest[end]) && rest[end] != u';')
                ++end;
            UInt32 number = 0;
            if (!ParseHexNumber(rest.substr(0, end), 8, number))
                return Fail(LineNumber(), "dword needs 1 to 8 hex digits");
            if (!EndOfValue(rest.substr(end)))
                return false;
            current->SetValue(Value::FromDWord(std::move(name), number));
            return true;
        }
        if (StartsWithNoCase(rest, u"hex")) {
            rest.remove_prefix(3);
            // Plain "hex:" means binary data; a number in parentheses replaces this type.
            UInt32 type = TypeBinary;
            if (!rest.empty() && rest.front() == u'(') {
                const USize close = rest.find(u')');
                // For "(7):" the bracket closes at index 2 and one character, "7", is read. "()"
                // fails because ParseHexNumber refuses empty text. The number is taken as it is,
                // with no check for a known type.
                if (close == std::u16string_view::npos || !ParseHexNumber(rest.substr(1, close - 1), 8, type))
                    return Fail(LineNumber(), "malformed value type: expected hex(N) with N in hex digits");
                rest.remove_prefix(close + 1);
            }
            if (rest.empty() || rest.front() != u':')
                return Fail(LineNumber(), "expected ':' after hex");
            std::vector<UInt8> bytes;
            if (!HexBytes(rest.substr(1), bytes))
                return false;
            Value value;
            value.name = std::move(name);
            value.type = type;
            value.data = std::move(bytes);
            current->SetValue(std::move(value));
            return true;
        }
        return Fail(LineNumber(), "unknown value type: expected \"text\", dword:, hex: or hex(N):");
    }

    // Comma-separated bytes; a line ending in '\' continues on the next line.
    bool HexBytes(std::u16string_view first, std::vector<UInt8>& bytes) {
        // The continued lines are joined before the split at commas, so a break may fall anywhere
        // between bytes. `lineStarts` keeps what is needed to name the right line in an error.
        std::u16string data;
        std::vector<std::pair<USize, UInt32>> lineStarts; // offset in `data` -> line number
        std::u16string_view segment = first;
        while (true) {
            lineStarts.emplace_back(data.size(), LineNumber());
            segment = TrimRight(segment);
            if (segment.empty() || segment.back() != u'\\') {
                data += segment;
                break;
            }
            data += segment.substr(0, segment.size() - 1);
            // This advances the parser's own position, so Run goes on after the last continuation
            // line.
            if (!NextLine(segment))
                return Fail(LineNumber(), "the value continues past the end of the file");
            segment = TrimLeft(segment);
        }
        // The last start at or before the offset wins. When a line added nothing, two entries
        // share one offset and the later line is reported.
        auto lineOf = [&](USize offset) {
            UInt32 line = lineStarts.front().second;
            for (const auto& [start, number] : lineStarts)
                if (start <= offset)
                    line = number;
            return line;
        };
        USize start = 0;
        // `<=` lets the round after a trailing comma run, with an empty last token. "01," gives
        // one byte and an empty text gives none.
        while (start <= data.size()) {
            USize comma = data.find(u',', start);
            const bool last = comma == std::u16string::npos;
            if (last)
                comma = data.size();
            const std::u16string_view token =
                TrimRight(TrimLeft(std::u16string_view(data).substr(start, comma - start)));
            // An empty token is accepted only at the end; in "01,,02" it is an error, so no byte
            // is silently lost.
            if (token.empty()) {
                if (!last)
                    return Fail(lineOf(start), "empty byte in hex data");
            } else {
                UInt32 byte = 0;
                if (!ParseHexNumber(token, 2, byte))
                    return Fail(lineOf(start), "\"" + ToUtf8(token) + "\" is not a hex byte");
                bytes.push_back(static_cast<UInt8>(byte));
            }
            if (last)
                break;
            start = comma + 1;
        }
        return true;
    }

    std::u16string_view remaining; // the text after the current line
    bool started = false;
    // Set when the last line is handed out; the next call then returns false.
    bool exhausted = false;
    Document& document;
    ParseError& error;
    USize index = 0; // of the current line, from 0
    // The key that value lines change: null before the first [key] line and after a deletion.
    Key* current = nullptr;
};

// Can work on the UTF-8 bytes directly, as neither a backslash nor a quote occurs inside a
// multi-byte character.
std::string Escape(std::u16string_view text) {
    std::string out;
    for (char c : ToUtf8(text)) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// True when the value is text that a quoted "..." gives back exactly.
bool IsPlainText(const Value& value, std::u16string& text) {
    // At least one whole unit is required, since text.back() below must not be called on an empty
    // string.
    if (value.type != TypeString || value.data.size() < 2 || value.data.size() % 2 != 0)
        return false;
    text.clear();
    for (USize i = 0; i + 1 < value.data.size(); i += 2)
        text.push_back(static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8)));
    // Reading a quoted text adds a terminating NUL, so data stored without one would come back 2
    // bytes longer; it is written as hex instead.
    if (text.back() != 0)
        return false;
    text.pop_back();
    // A line break would end the line inside the quotes, and the parser knows no escape for it.
    return text.find_first_of(u"\r\n") == std::u16string::npos && Triq::IsExactUtf16(text);
}

// Picks the most readable form that reads back as the same type and bytes: quoted text, then
// dword, then hex. Text or dword data that does not fit its short form keeps its type through
// hex(N).
void WriteValue(std::string& out, const Value& value) {
    std::string line = value.name.empty() ? std::string("@") : "\"" + Escape(value.name) + "\"";
    line += '=';
    std::u16string text;
    UInt32 number = 0;
    char digits[16];
    if (IsPlainText(value, text)) {
        out += line + "\"" + Escape(text) + "\"\n";
        return;
    }
    // GetDWord fails unless there are exactly 4 bytes, so other lengths fall through to the hex
    // form.
    if (value.type == TypeDWord && value.GetDWord(number)) {
        std::snprintf(digits, sizeof digits, "%08x", number);
        out += line + "dword:" + digits + "\n";
        return;
    }
    if (value.type == TypeBinary) {
        line += "hex:";
    } else {
        // The type is written in hex digits because the parser reads the N of hex(N) as hex.
        std::snprintf(digits, sizeof digits, "%x", value.type);
        line += std::string("hex(") + digits + "):";
    }
    bool lineHasBytes = false;
    for (USize i = 0; i < value.data.size(); ++i) {
        std::snprintf(digits, sizeof digits, i + 1 < value.data.size() ? "%02x," : "%02x", value.data[i]);
        // A continuation line starts with 2 blanks and takes 25 bytes of 3 characters, 77 in all,
        // before the backslash. Asking for a byte first keeps a long value name from producing a
        // line without data.
        if (lineHasBytes && line.size() + std::strlen(digits) > 77) {
            out += line + "\\\n";
            line = "  ";
        }
        line += digits;
        lineHasBytes = true;
    }
    out += line + "\n";
}

void WriteKey(std::string& out, const std::string& path, const Key& key, bool isHive) {
    const std::vector<const Value*> values = key.GetValues();
    // A hive exists in every document, so its heading is written only when it has values. Any
    // other key gets one even when empty, or it would vanish on reading.
    if (!isHive || !values.empty()) {
        out += "\n[" + path + "]\n";
        for (const Value* value : values)
            WriteValue(out, *value);
    }
    for (const Key* child : key.GetChildren())
        WriteKey(out, path + "\\" + ToUtf8(child->GetName()), *child, false);
}

// Through u8string the bytes are taken as UTF-8 on each platform; a plain char string would be
// read in the active code page on Windows.
std::filesystem::path FromUtf8Path(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

} // namespace

Value Value::FromText(std::u16string name, std::u16string_view text) {
    Value value;
    value.name = std::move(name);
    value.type = TypeString;
    value.data = TextBytes(text);
    return value;
}

// Low byte first: 0x12345678 is stored as 78 56 34 12, the order that GetDWord reads.
Value Value::FromDWord(std::u16string name, UInt32 number) {
    Value value;
    value.name = std::move(name);
    value.type = TypeDWord;
    value.data = {static_cast<UInt8>(number), static_cast<UInt8>(number >> 8),
                  static_cast<UInt8>(number >> 16), static_cast<UInt8>(number >> 24)};
    return value;
}

Value Value::FromBinary(std::u16string name, std::vector<UInt8> bytes) {
    Value value;
    value.name = std::move(name);
    value.type = TypeBinary;
    value.data = std::move(bytes);
    return value;
}

// Takes both string types but expands nothing. On false, `text` is left as it was.
bool Value::GetText(std::u16string& text) const {
    if (type != TypeString && type != TypeExpandString)
        return false;
    USize units = 0;
    // Ends at the first NUL or at the end of the data, and ignores an odd last byte: 41 00 42 00
    // 00 00 43 00 gives "AB".
    while (2 * units + 1 < data.size() && (data[2 * units] | data[2 * units + 1]) != 0)
        ++units;
    text.resize(units);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(text.data(), data.data(), units * sizeof(char16_t)); // the units as they are stored
    } else {
        for (USize i = 0; i < units; ++i)
            text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    return true;
}

bool Value::GetDWord(UInt32& number) const {
    if (type != TypeDWord || data.size() != 4)
        return false;
    // The top byte is widened before the shift, as 0x80 or more shifted by 24 would not fit a
    // signed int.
    number = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<UInt32>(data[3]) << 24);
    return true;
}

Key::Key(std::u16string name) : ownName(std::move(name)) {}
Key::~Key() = default;

// `name` points either at the key's own string or at the name held in its parent's map. Its own
// string can be moved out, but the one in the map belongs to the parent and is copied.
Key::Key(Key&& other) noexcept
    : ownName(other.name == &other.ownName ? std::move(other.ownName) : *other.name),
      children(std::move(other.children)), values(std::move(other.values)) {}

Key& Key::operator=(Key&& other) noexcept {
    if (this != &other) {
        ownName = other.name == &other.ownName ? std::move(other.ownName) : *other.name;
        // A key that pointed at a map's name until now has to follow its new one.
        name = &ownName;
        children = std::move(other.children);
        values = std::move(other.values);
    }
    return *this;
}

Key* Key::FindChild(std::u16string_view childName) {
    const auto found = children.find(childName);
    return found == children.end() ? nullptr : found->second.get();
}

const Key* Key::FindChild(std::u16string_view childName) const {
    return const_cast<Key*>(this)->FindChild(childName);
}

// Finds a child or adds it with a single search. A name that differs only in case finds the
// existing child, which keeps its first spelling: "SOFTWARE" after "Software" adds nothing.
Key& Key::GetOrAddChild(std::u16string_view childName) {
    auto slot = children.lower_bound(childName);
    // lower_bound gives the first name not below the wanted one, so this entry is either the child
    // itself or the exact place to insert it, which serves as the hint.
    if (slot == children.end() || CompareNames(childName, slot->first) != 0) {
        slot = children.emplace_hint(slot, std::u16string(childName), std::make_unique<Key>());
        // The child borrows its name from the map entry and keeps no second copy. This holds only
        // while the container leaves its entries in place when others come and go.
        slot->second->name = &slot->first;
    }
    return *slot->second;
}

// Destroys the child and its whole subtree, so pointers to keys or values in it must not be used
// afterwards.
bool Key::RemoveChild(std::u16string_view childName) {
    const auto found = children.find(childName);
    if (found == children.end())
        return false;
    children.erase(found);
    return true;
}

// The pointers stay owned by this key and are good only until the child concerned is removed; the
// order is that of the map.
std::vector<const Key*> Key::GetChildren() const {
    std::vector<const Key*> result;
    result.reserve(children.size());
    for (const auto& [folded, child] : children)
        result.push_back(child.get());
    return result;
}

// An empty path gives this key itself.
Key* Key::FindPath(const std::vector<std::u16string>& path) {
    Key* key = this;
    for (const auto& part : path)
        if ((key = key->FindChild(part)) == nullptr)
            return nullptr;
    return key;
}

const Key* Key::FindPath(const std::vector<std::u16string>& path) const {
    return const_cast<Key*>(this)->FindPath(path);
}

Key& Key::GetOrAddPath(const std::vector<std::u16string>& path) {
    Key* key = this;
    for (const auto& part : path)
        key = &key->GetOrAddChild(part);
    return *key;
}

const Value* Key::FindValue(std::u16string_view valueName) const {
    const auto found = values.find(valueName);
    return found == values.end() ? nullptr : &found->second;
}

// Replaces a value of the same name, ignoring case. The map entry then keeps its old spelling
// while the value carries the new one, and the value's own name is what WriteValue writes.
void Key::SetValue(Value value) {
    const auto found = values.find(value.name);
    if (found != values.end())
        found->second = std::move(value);
    else
        values.emplace(std::u16string(value.name), std::move(value));
}

bool Key::RemoveValue(std::u16string_view valueName) {
    const auto found = values.find(valueName);
    if (found == values.end())
        return false;
    values.erase(found);
    return true;
}

// Views into the map: the pointers do not survive removal of their value.
std::vector<const Value*> Key::GetValues() const {
    std::vector<const Value*> result;
    result.reserve(values.size());
    for (const auto& [folded, value] : values)
        result.push_back(&value);
    return result;
}

// A hive has no parent map to borrow a name from, so each one owns its name.
Document::Document()
    : hives{Key(std::u16string(hiveNames[0])), Key(std::u16string(hiveNames[1])),
            Key(std::u16string(hiveNames[2])), Key(std::u16string(hiveNames[3])),
            Key(std::u16string(hiveNames[4]))} {
    static_assert(HiveCount == 5, "a name for each hive");
}

// Folds unit by unit, so the result has the same length as the name.
std::u16string FoldName(std::u16string_view name) {
    std::u16string folded(name);
    for (auto& unit : folded)
        unit = FoldUnit(unit);
    return folded;
}

// Orders names by their folded units, and a shorter name before a longer one that it begins: "ab"
// against "AC" gives -1, and so does "ab" against "ABC". The shortcuts for identical units may
// only skip work; changing the order would break lookups in maps sorted by it.
int CompareNames(std::u16string_view left, std::u16string_view right) {
    // A lookup mostly finds the name as it was written.
    if (left.size() == right.size() &&
        std::memcmp(left.data(), right.data(), left.size() * sizeof(char16_t)) == 0)
        return 0;
    const USize common = std::min(left.size(), right.size());
    for (USize i = 0; i < common; ++i) {
        if (left[i] == right[i]) // the same unit folds the same; names mostly match as written
            continue;
        const char16_t a = FoldUnit(left[i]);
        const char16_t b = FoldUnit(right[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (left.size() == right.size())
        return 0;
    return left.size() < right.size() ? -1 : 1;
}

// Adds to whatever the document already holds. A decoding error leaves it untouched, but an error
// in a later line leaves the earlier lines applied, so callers should not use the document after
// false.
bool Parse(std::string_view bytes, Document& document, ParseError& error) {
    std::u16string text;
    if (!DecodeText(bytes, text, error))
        return false;
    return Parser(text, document, error).Run();
}

// The text is UTF-8 without a byte order mark, a form Parse accepts; hives without keys or values
// leave no trace in it.
std::string Serialize(const Document& document) {
    std::string out(ToUtf8(header5));
    out += '\n';
    for (Int32 h = 0; h < HiveCount; ++h)
        WriteKey(out, ToUtf8(hiveNames[h]), document.GetHive(static_cast<Hive>(h)), true);
    return out;
}

#if !defined(_WIN32)
namespace {

// The whole file that `fd` reads, in `bytes`; its size is only a first guess (the file may grow, or
// be a device that tells none).
bool ReadAll(int fd, const struct stat& info, std::string& bytes) {
    USize used = 0;
    // One byte more than the size leaves room for the read that reports the end: a 100-byte file
    // fills 100 of 101 bytes, and the next read returns 0 without enlarging the buffer.
    bytes.resize(S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<USize>(info.st_size) + 1 : 4096);
    while (true) {
        // Needed before each read: with a full buffer, read would be asked for 0 bytes and its 0
        // would pass for the end of the file.
        if (used == bytes.size())
            bytes.resize(2 * bytes.size());
        const ssize_t count = read(fd, bytes.data() + used, bytes.size() - used);
        // A signal interrupted the call before any data arrived, so it is simply repeated.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            bytes.resize(used);
            return count == 0;
        }
        used += static_cast<USize>(count);
    }
}

} // namespace
#endif

// `message` is set only for Failed. Missing is a result of its own, so that a caller can tell an
// absent file from one that cannot be read.
LoadResult ReadFileBytes(const std::string& path, std::string& bytes, std::string& message) {
    bytes.clear();
#if !defined(_WIN32)
    // Opened first and asked about afterwards: one system call fewer for the usual file. When it
    // cannot be opened, the path is looked at as below to tell why.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        struct stat info {};
        // Asks about the open descriptor, so the answer concerns the very file being read, even if
        // the path has been given another one since.
        const bool known = fstat(fd, &info) == 0;
        // Opening a folder for reading succeeds on POSIX systems, so it has to be told apart here.
        const bool folder = known && S_ISDIR(info.st_mode);
        const bool read = known && !folder && ReadAll(fd, info, bytes);
        close(fd);
        if (read)
            return LoadResult::Loaded;
        // Drops what a failed read had already collected.
        bytes.clear();
        message = path + ": cannot read the registry file" + (folder ? ": it is a folder" : "");
        return LoadResult::Failed;
    }
#endif
#if defined(_WIN32)
    std::error_code code;
    const std::filesystem::path file = FromUtf8Path(path);
    const auto status = std::filesystem::status(file, code);
    const bool missing = status.type() == std::filesystem::file_type::not_found;
    const bool unknown = static_cast<bool>(code);
    const bool folder = !unknown && status.type() == std::filesystem::file_type::directory;
#else
    // The path's bytes name the file as they are; as std::filesystem::status, a missing folder on
    // the way means a missing file.
    struct stat info {};
    const bool found = stat(path.c_str(), &info) == 0;
    // errno is copied right after stat, before another call can change it.
    const std::error_code code = found ? std::error_code() : std::error_code(errno, std::generic_category());
    // ENOTDIR means that a part of the path before the last is a file, so nothing can exist below
    // it.
    const bool missing = !found && (code.value() == ENOENT || code.value() == ENOTDIR);
    const bool unknown = !found;
    const bool folder = found && S_ISDIR(info.st_mode);
#endif
    // Has to come before the next test: where stat is used, `unknown` is true for a missing file
    // as well.
    if (missing)
        return LoadResult::Missing;
    if (unknown || folder) {
        message =
            path + ": cannot read the registry file" + (unknown ? ": " + code.message() : ": it is a folder");
        return LoadResult::Failed;
    }
    // Read with the C library (elsewhere only when the open above failed and the file appeared
    // since): every registry call reads the file afresh, and a stream would cost several times the
    // read (the first one also builds the C++ locale).
#if defined(_WIN32)
    std::FILE* stream = _wfopen(file.c_str(), L"rb");
#else
    std::FILE* stream = std::fopen(path.c_str(), "rb");
#endif
    bytes.clear();
    bool read = stream != nullptr;
    char buffer[4096];
    while (read) {
        const std::size_t count = std::fread(buffer, 1, sizeof buffer, stream);
        bytes.append(buffer, count);
        // A short count means the end or an error, and ferror tells which. A file of exactly 4096
        // bytes takes a second round that reads 0.
        if (count < sizeof buffer) {
            read = std::ferror(stream) == 0;
            break;
        }
    }
    if (stream != nullptr)
        std::fclose(stream);
    if (!read) {
        message = path + ": cannot read the registry file";
        return LoadResult::Failed;
    }
    return LoadResult::Loaded;
}

bool ParseFileBytes(const std::string& path, std::string_view bytes, Document& document,
                    std::string& message) {
    ParseError error;
    if (Parse(bytes, document, error))
        return true;
    message =
        path + (error.line > 0 ? ":" + std::to_string(error.line) : std::string()) + ": " + error.message;
    return false;
}

// When the file is missing or unreadable the document is not touched; after a parse error it may
// be partly filled.
LoadResult LoadFile(const std::string& path, Document& document, std::string& message) {
    std::string bytes;
    const LoadResult result = ReadFileBytes(path, bytes, message);
    if (result != LoadResult::Loaded)
        return result;
    return ParseFileBytes(path, bytes, document, message) ? LoadResult::Loaded : LoadResult::Failed;
}

// The whole text is built in memory before the write begins. The writer's own error goes into the
// message in parentheses.
bool SaveFile(const std::string& path, const Document& document, std::string& message) {
    std::string error;
    if (!Triq::WriteFileAtomically(FromUtf8Path(path), Serialize(document), error)) {
        message = path + ": cannot write the registry file (" + error + ")";
        return false;
    }
    return true;
}

} // namespace GSPref::RegistryFile
