/*
 * Turns a project into text and back: a header line with the format version, the structural model
 * as a counted block of bytes, one line per add-on object, and a closing checksum line.
 * FormatProject writes these sections in a fixed order and ParseProject expects the same order, so
 * a change to one side needs its counterpart in the other and in the small decoders above them. A
 * Reader carries the position and line number through the parse and words the errors, while the
 * helpers split and decode single lines. The parse is strict and all or nothing: the first
 * departure from the written form ends it, and the caller's project is then left untouched.
 */
#include "ProjectFile.hpp"

#include "HostText.hpp"

#include "Triq/Crc32.hpp"
#include "Triq/MessageText.hpp"

#include <array>
#include <cstdio>
#include <set>

namespace Host {

namespace {

constexpr std::string_view kMagic = "addon-host project";

// Padded to eight lower-case digits, so 0x1f becomes "0000001f". ParseProject compares checksums
// as text and relies on this exact form.
std::string Hex32(UInt32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

std::string EncodeName(const GS::UniString& name) {
    return Quote(name.ToUtf8());
}

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1; // upper case is never written
}

// Accepts one spelling per number: digits alone, no sign and no leading zero, so "0" passes and
// "007" does not. On failure `value` keeps what it had.
bool ParseUInt32(std::string_view text, UInt32& value) {
    if (text.empty() || text.size() > 10)
        return false;
    // Ten digits at most reach 9999999999, which fits 64 bits, so the sum cannot wrap before the
    // range check below; 4294967296 is refused there.
    UInt64 result = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
        result = result * 10 + static_cast<UInt64>(ch - '0');
    }
    if (result > 0xFFFFFFFFull || (text.size() > 1 && text[0] == '0'))
        return false;
    value = static_cast<UInt32>(result);
    return true;
}

// Reads the project text line by line, counting lines for the messages.
class Reader {
public:
    Reader(std::string_view bytes, const std::string& sourceName) : bytes(bytes), sourceName(sourceName) {}

    // Always returns false, so a caller can record the error and leave in one statement.
    bool Fail(const std::string& what) {
        error = sourceName + ":" + std::to_string(line > 0 ? line : 1) + ": " + what;
        return false;
    }

    bool NextLine(std::string_view& text) {
        // Counted before the checks, so a failure names the line that was being looked for.
        ++line;
        if (position >= bytes.size())
            return Fail("unexpected end of the file");
        const auto end = bytes.find('\n', position);
        if (end == std::string_view::npos)
            return Fail("the last line has no line end");
        text = bytes.substr(position, end - position);
        position = end + 1;
        return true;
    }

    // `count` raw bytes followed by a line end; the line count follows the bytes' own lines.
    bool Block(USize count, std::string_view& block) {
        // `position` never passes the end of `bytes`, so the subtraction cannot wrap. The extra
        // byte is the line end that must follow the block.
        if (bytes.size() - position < count + 1)
            return Fail("the model text is cut short");
        block = bytes.substr(position, count);
        if (bytes[position + count] != '\n')
            return Fail("the model text does not end where its byte count says");
        for (const char ch : block)
            line += ch == '\n' ? 1 : 0;
        position += count + 1;
        ++line;
        return true;
    }

    USize Position() const { return position; }
    bool AtEnd() const { return position == bytes.size(); }

    std::string error;

private:
    // A view, not a copy: the caller's bytes must outlive the Reader and the lines and blocks it
    // hands out.
    std::string_view bytes;
    std::string sourceName;
    USize position = 0;
    int line = 0;
};

// The space after the keyword is required, so "objects 3" is not taken for an "object" line.
// `rest` may come out empty; the decoders that follow refuse that.
bool SplitKeyword(std::string_view text, std::string_view keyword, std::string_view& rest) {
    if (text.size() <= keyword.size() || text.substr(0, keyword.size()) != keyword ||
        text[keyword.size()] != ' ')
        return false;
    rest = text.substr(keyword.size() + 1);
    return true;
}

// Cuts the token and one space off the front of `text`. At the last token `text` becomes empty,
// and a further call yields an empty token, which ParseUInt32 rejects.
std::string_view NextToken(std::string_view& text) {
    const auto space = text.find(' ');
    const std::string_view token = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    return token;
}

// A quoted name at the start of `text`; the rest follows after one space.
bool DecodeName(std::string_view& text, std::string& utf8, std::string& why) {
    if (text.empty() || text[0] != '"') {
        why = "the object's name is not quoted";
        return false;
    }
    USize i = 1;
    for (; i < text.size() && text[i] != '"'; ++i) {
        const char ch = text[i];
        // The cast matters: where char is signed, bytes of multi-byte UTF-8 characters are
        // negative and would otherwise count as control characters.
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) {
            why = "a control character inside the object's name";
            return false;
        }
        if (ch != '\\') {
            utf8 += ch;
            continue;
        }
        if (++i >= text.size()) {
            why = "the object's name ends in a lone backslash";
            return false;
        }
        switch (text[i]) {
        case '"':
            utf8 += '"';
            break;
        case '\\':
            utf8 += '\\';
            break;
        case 'n':
            utf8 += '\n';
            break;
        case 'r':
            utf8 += '\r';
            break;
        case 't':
            utf8 += '\t';
            break;
        case 'x': {
            // Both digits must lie inside `text`. "\x1f" gives 1 * 16 + 15 = 31; the loop's own
            // ++i then steps past the second digit.
            const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                why = "a bad \\x escape in the object's name";
                return false;
            }
            utf8 += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            why =
                "an unknown escape " + Triq::ShownText(std::string("\\") + text[i]) + " in the object's name";
            return false;
        }
    }
    if (i >= text.size()) {
        why = "the object's name has no closing quote";
        return false;
    }
    // `i` stands on the closing quote. Names may hold spaces, which is why the line is not split
    // with NextToken here.
    text.remove_prefix(i + 1);
    if (text.empty() || text[0] != ' ') {
        why = "no content after the object's name";
        return false;
    }
    text.remove_prefix(1);
    return true;
}

// "-" stands for empty content, so an object line always has a last field and a missing one is an
// error. Bytes are appended, so `content` must arrive empty.
bool DecodeContent(std::string_view text, std::vector<UInt8>& content) {
    if (text == "-")
        return true;
    if (text.empty() || text.size() % 2 != 0)
        return false;
    for (USize i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        content.push_back(static_cast<UInt8>(high * 16 + low));
    }
    return true;
}

} // namespace

// Writer and parser share this function; changing the algorithm keeps them in step but makes
// projects already on disk fail their check.
UInt32 ProjectChecksum(std::string_view bytes) {
    return Triq::Crc32(bytes);
}

std::string FormatProject(const ProjectData& project) {
    std::string text = std::string(kMagic) + " " + std::to_string(kProjectFormatVersion) + "\n";
    // The count covers the model text alone, not the line end added after it. Being counted, the
    // text may contain line ends or lines that look like later sections.
    text += "model " + std::to_string(project.modelText.size()) + "\n";
    text += project.modelText + "\n";
    text += "objects " + std::to_string(project.objects.size()) + "\n";
    for (const AddOnObject& object : project.objects) {
        text += "object " + std::to_string(object.owner.developerId) + " " +
                std::to_string(object.owner.localId) + " " + object.id.ToString() + " " +
                EncodeName(object.name) + " " +
                (object.content.empty() ? std::string("-")
                                        : HexBytes(object.content.data(), object.content.size())) +
                "\n";
    }
    // The checksum is computed before its own line is appended, so it covers everything up to and
    // including the previous line end.
    text += "checksum " + Hex32(ProjectChecksum(text)) + "\n";
    return text;
}

bool ParseProject(std::string_view bytes, const std::string& sourceName, ProjectData& project,
                  std::string& error) {
    Reader reader(bytes, sourceName);
    ProjectData parsed;
    auto fail = [&](const std::string& what) {
        reader.Fail(what);
        error = reader.error;
        return false;
    };
    // For failures the Reader has already worded; going through `fail` would replace that message.
    auto passOn = [&] {
        error = reader.error;
        return false;
    };

    std::string_view text;
    std::string_view rest;
    if (bytes.empty())
        return fail("not a project file of addon-host (it is empty)");
    // Lines end in LF: a file whose lines end otherwise was changed by an editor or a copy.
    const auto firstEnd = bytes.find_first_of("\r\n");
    // Tested before the header, because a CR left at the end of the first line would otherwise be
    // reported as an unsupported version.
    if (firstEnd != std::string_view::npos && bytes[firstEnd] == '\r')
        return fail(firstEnd + 1 < bytes.size() && bytes[firstEnd + 1] == '\n'
                        ? "the lines end in CR LF (Windows); a project file's lines end in LF alone"
                        : "the lines end in CR alone; a project file's lines end in LF");
    if (!reader.NextLine(text))
        return passOn();
    if (!SplitKeyword(text, kMagic, rest))
        return fail("not a project file of addon-host (no \"" + std::string(kMagic) + "\" line)");
    if (rest != std::to_string(kProjectFormatVersion))
        return fail("project format version " + Triq::ShownText(rest) +
                    " is not supported (this host reads " + std::to_string(kProjectFormatVersion) + ")");

    UInt32 modelBytes = 0;
    if (!reader.NextLine(text))
        return passOn();
    if (!SplitKeyword(text, "model", rest) || !ParseUInt32(rest, modelBytes))
        return fail("expected \"model <byte count>\"");
    std::string_view model;
    if (!reader.Block(modelBytes, model))
        return passOn();
    parsed.modelText = std::string(model);

    UInt32 objectCount = 0;
    if (!reader.NextLine(text))
        return passOn();
    if (!SplitKeyword(text, "objects", rest) || !ParseUInt32(rest, objectCount))
        return fail("expected \"objects <count>\"");
    std::set<GS::Guid> ids;
    // Nothing is reserved from the count, so an inflated one simply runs into a line that is not
    // an object.
    for (UInt32 n = 0; n < objectCount; ++n) {
        if (!reader.NextLine(text))
            return passOn();
        if (!SplitKeyword(text, "object", rest))
            return fail("expected object " + std::to_string(n + 1) + " of " + std::to_string(objectCount));
        AddOnObject object;
        // Each call consumes a token, so the order of the tests is the order of the fields:
        // developer id, then local id.
        if (!ParseUInt32(NextToken(rest), object.owner.developerId) ||
            !ParseUInt32(NextToken(rest), object.owner.localId))
            return fail("the object's owner is not two 32-bit numbers");
        if (!GS::Guid::FromString(NextToken(rest), object.id) || object.id.IsNull())
            return fail("the object's id is not a guid");
        if (!ids.insert(object.id).second)
            return fail("a second object with the id " + object.id.ToString());
        std::string nameUtf8;
        std::string why;
        if (!DecodeName(rest, nameUtf8, why))
            return fail(why);
        // Checked after decoding, since \x escapes can produce bytes that are not valid UTF-8.
        if (!GS::UniString::TryFromUtf8(nameUtf8, object.name))
            return fail("the object's name is not UTF-8");
        if (!DecodeContent(rest, object.content))
            return fail("the object's content is not lower-case hex");
        parsed.objects.push_back(std::move(object));
    }

    // Taken before the checksum line is read, so the range matches what FormatProject had summed.
    const USize checkedBytes = reader.Position();
    if (!reader.NextLine(text))
        return passOn();
    if (!SplitKeyword(text, "checksum", rest) || rest.size() != 8)
        return fail("expected \"checksum <8 hex digits>\"");
    const std::string computed = Hex32(ProjectChecksum(bytes.substr(0, checkedBytes)));
    if (rest != computed)
        return fail("checksum " + Triq::ShownText(rest) + " does not match the content (" + computed +
                    "): the file is damaged");
    if (!reader.AtEnd())
        return fail("unexpected text after the checksum");
    // The one place the caller's project is written, after every check has passed.
    project = std::move(parsed);
    return true;
}

} // namespace Host
