#include "Source.hpp"

#include "Triq/MessageText.hpp"

#include "Icons.hpp"
#include "StoredForms.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace TriqRc {

namespace {

enum class TokenKind { Word, Number, String, Equals, Comma };

// For a Number, text keeps the spelling from the source, so that a range message shows 0x1FFFF as
// it was written and not as 131071.
struct Token {
    TokenKind kind;
    std::string text; // the word, or the string's bytes after escapes
    long long number = 0;
};

std::string Describe(const Token& token) {
    switch (token.kind) {
    case TokenKind::Word:
        return "'" + token.text + "'";
    case TokenKind::Number:
        return "number " + std::to_string(token.number);
    case TokenKind::String:
        return "a string";
    case TokenKind::Equals:
        return "'='";
    case TokenKind::Comma:
        return "','";
    }
    return "?";
}

bool IsWordStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsWordPart(char c) {
    return IsWordStart(c) || (c >= '0' && c <= '9');
}

// Larger than every field's range, so that the fields report their own range.
constexpr long long MaxNumber = 1LL << 40;

std::vector<Token> Tokenize(const std::string& line, const Origin& origin) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '=') {
            tokens.push_back({TokenKind::Equals, "=", 0});
            ++i;
        } else if (c == ',') {
            tokens.push_back({TokenKind::Comma, ",", 0});
            ++i;
        } else if (c == '"') {
            std::string text;
            ++i;
            for (;;) {
                if (i >= line.size())
                    throw SourceError(origin, "string is not closed");
                const char d = line[i++];
                if (d == '"')
                    break;
                if (d != '\\') {
                    text.push_back(d);
                    continue;
                }
                if (i >= line.size())
                    throw SourceError(origin, "string is not closed");
                const char e = line[i++];
                switch (e) {
                case '\\':
                    text.push_back('\\');
                    break;
                case '"':
                    text.push_back('"');
                    break;
                case 'n':
                    text.push_back('\n');
                    break;
                case 't':
                    text.push_back('\t');
                    break;
                case 'r':
                    text.push_back('\r');
                    break;
                case 'x': {
                    unsigned byte = 0;
                    const char* digits = line.data() + i;
                    if (i + 2 > line.size() ||
                        std::from_chars(digits, digits + 2, byte, 16).ptr != digits + 2)
                        throw SourceError(origin, "\\x needs two hexadecimal digits");
                    if (byte == 0)
                        throw SourceError(origin, "a text cannot hold a NUL character (\\x00)");
                    text.push_back(static_cast<char>(byte));
                    i += 2;
                    break;
                }
                default:
                    throw SourceError(origin, std::string("unknown escape \\") + e);
                }
            }
            tokens.push_back({TokenKind::String, std::move(text), 0});
        } else if ((c >= '0' && c <= '9') || c == '-') {
            std::size_t end = i + 1;
            while (end < line.size() && IsWordPart(line[end]))
                ++end;
            const std::string text = line.substr(i, end - i);
            const bool negative = text[0] == '-';
            std::string_view digits(text);
            digits.remove_prefix(negative ? 1 : 0);
            int base = 10;
            if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
                base = 16;
                digits.remove_prefix(2);
            }
            // The digits alone: from_chars takes no sign for an unsigned value.
            unsigned long long magnitude = 0;
            const auto parsed =
                std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
            if (digits.empty() || parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() ||
                magnitude > static_cast<unsigned long long>(MaxNumber))
                throw SourceError(origin, "bad number '" + text + "'");
            const auto value = static_cast<long long>(magnitude);
            tokens.push_back({TokenKind::Number, text, negative ? -value : value});
            i = end;
        } else if (IsWordStart(c)) {
            std::size_t end = i + 1;
            while (end < line.size() && IsWordPart(line[end]))
                ++end;
            tokens.push_back({TokenKind::Word, line.substr(i, end - i), 0});
            i = end;
        } else {
            throw SourceError(origin, "unexpected character " + Triq::ShownText(std::string(1, c)));
        }
    }
    return tokens;
}

// One line's tokens, consumed from the front.
class Line {
public:
    Line(std::vector<Token> tokens, Origin origin) : tokens(std::move(tokens)), origin(std::move(origin)) {}

    const Origin& Where() const { return origin; }
    bool AtEnd() const { return position >= tokens.size(); }
    const Token* Peek() const { return AtEnd() ? nullptr : &tokens[position]; }
    // Throws with this line's origin. Being noreturn, it lets the callers go on without a return
    // value after a failed check.
    [[noreturn]] void Fail(const std::string& message) const { throw SourceError(origin, message); }

    // The text in `what` names the expected item in the message. The returned reference points
    // into tokens, which does not change after construction, so it stays valid while later tokens
    // are consumed.
    const Token& Next(const char* what) {
        if (AtEnd())
            Fail(std::string("missing ") + what);
        return tokens[position++];
    }
    std::string Word(const char* what) {
        const Token& token = Next(what);
        if (token.kind != TokenKind::Word)
            Fail(std::string("expected ") + what + ", found " + Describe(token));
        return token.text;
    }
    std::string String(const char* what) {
        const Token& token = Next(what);
        if (token.kind != TokenKind::String)
            Fail(std::string("expected ") + what + " (a quoted string), found " + Describe(token));
        return token.text;
    }
    // Both limits are inclusive. Callers narrow the result to 8, 16 or 32 bits without a further
    // test, so the limits they pass must fit the type they cast to.
    long long Number(const char* what, long long minimum, long long maximum) {
        const Token& token = Next(what);
        if (token.kind != TokenKind::Number)
            Fail(std::string("expected ") + what + " (a number), found " + Describe(token));
        if (token.number < minimum || token.number > maximum)
            Fail(std::string(what) + " " + token.text + " is out of range (" + std::to_string(minimum) +
                 " to " + std::to_string(maximum) + ")");
        return token.number;
    }
    // A 16-bit word as stored: -32768 to 65535.
    std::uint16_t Word16(const char* what) { return static_cast<std::uint16_t>(Number(what, -32768, 65535)); }
    // Zero is excluded because a Key uses number 0 when it carries a name instead.
    std::uint16_t ResourceNumber(const char* what) {
        return static_cast<std::uint16_t>(Number(what, 1, 65535));
    }
    void Expect(TokenKind kind, const char* what) {
        const Token& token = Next(what);
        if (token.kind != kind)
            Fail(std::string("expected ") + what + ", found " + Describe(token));
    }
    // Statements call this after their last token. Without it, surplus input such as a second id
    // would be ignored silently.
    void End() const {
        if (!AtEnd())
            Fail("unexpected " + Describe(tokens[position]) + " at the end of the line");
    }

private:
    std::vector<Token> tokens;
    Origin origin;
    std::size_t position = 0;
};

// Changes ASCII letters only and does not depend on the locale; bytes from 0x80 up pass through
// unchanged.
std::string ToUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Words that windres reads as statements; a type with such a name could not be written to a .rc.
bool IsReservedTypeName(const std::string& name) {
    // The entries are upper case and the lookup is exact, so the name must have gone through
    // ToUpper before it is tested.
    static const std::set<std::string> reserved = {"ACCELERATORS",
                                                   "ANICURSOR",
                                                   "ANIICON",
                                                   "BEGIN",
                                                   "BITMAP",
                                                   "CAPTION",
                                                   "CHARACTERISTICS",
                                                   "CLASS",
                                                   "CURSOR",
                                                   "DIALOG",
                                                   "DIALOGEX",
                                                   "DLGINCLUDE",
                                                   "DLGINIT",
                                                   "END",
                                                   "EXSTYLE",
                                                   "FONT",
                                                   "FONTDIR",
                                                   "HTML",
                                                   "ICON",
                                                   "LANGUAGE",
                                                   "MANIFEST",
                                                   "MENU",
                                                   "MENUEX",
                                                   "MESSAGETABLE",
                                                   "PLUGPLAY",
                                                   "RCDATA",
                                                   "STRINGTABLE",
                                                   "STYLE",
                                                   "TOOLBAR",
                                                   "VERSION",
                                                   "VERSIONINFO",
                                                   "VXD"};
    return reserved.count(name) != 0;
}

std::string Article(const std::string& noun) {
    return (std::string("aeiou").find(noun[0]) != std::string::npos ? "an " : "a ") + noun;
}

class Parser {
public:
    Parser(std::string fileName, const std::string& text, std::string baseFolder, ResourceSet& resources)
        : fileName(std::move(fileName)), baseFolder(std::move(baseFolder)), resources(resources) {
        // A byte order mark that an editor put before the first line is no character of it.
        std::istringstream stream(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
        std::string line;
        int number = 0;
        while (std::getline(stream, line)) {
            ++number;
            Origin origin{this->fileName, number};
            std::vector<Token> tokens = Tokenize(line, origin);
            if (!tokens.empty())
                lines.emplace_back(std::move(tokens), std::move(origin));
        }
        endOfFile = Origin{this->fileName, number};
    }

    // Each pass handles one statement. Block statements advance `current` themselves, so on return
    // it points at the line after their "end" and the loop needs no knowledge of how long a block
    // was.
    void Run() {
        while (current < lines.size()) {
            Line& line = lines[current++];
            const std::string keyword = line.Word("a statement");
            if (keyword == "strings")
                StringList(line);
            else if (keyword == "dialog")
                DialogBlock(line);
            else if (keyword == "moduleid")
                ModuleId(line);
            else if (keyword == "icon")
                Icon(line);
            else if (keyword == "manifest")
                Manifest(line);
            else if (keyword == "data")
                Data(line);
            else
                line.Fail("unknown statement '" + keyword +
                          "' (expected strings, dialog, moduleid, icon, manifest or data)");
        }
    }

private:
    // The lines of a block up to its "end"; the opening line names the block for the message.
    template <typename Handler>
    void Block(const Line& opening, const std::string& what, Handler handler) {
        // Reads from the same position as Run and passes each line to the handler until "end"
        // stands first. A quoted "end" is a String token and not a Word, so a string list can
        // contain that text. The handler must check its own line for leftovers; only the "end"
        // line is checked here.
        for (;;) {
            if (current >= lines.size())
                throw SourceError(endOfFile, what + " opened at line " +
                                                 std::to_string(opening.Where().line) + " has no 'end'");
            Line& line = lines[current++];
            // Peek cannot return null here, because the constructor stores no line without tokens.
            const Token* first = line.Peek();
            if (first->kind == TokenKind::Word && first->text == "end") {
                line.Next("end");
                line.End();
                return;
            }
            handler(line);
        }
    }

    // Stores everything except icon groups, which have their own list. The check runs before the
    // append, so a duplicate leaves the set unchanged. sourceFile stays empty for data that was
    // built rather than copied from a file.
    void Add(Key type, Key name, std::vector<std::uint8_t> data, const Origin& origin,
             std::string sourceFile = {}) {
        CheckUnique(type, name, origin);
        resources.resources.push_back(Resource{std::move(type), std::move(name), LanguageEnglishUS,
                                               std::move(data), origin, std::move(sourceFile)});
    }

    // Type and name together identify a resource, so a string list 5 and a dialog 5 can coexist
    // while two dialogs 5 cannot. The message points at the second definition and names the place
    // of the first. The scan is linear over all the resources added so far.
    void CheckUnique(const Key& type, const Key& name, const Origin& origin) const {
        for (const Resource& resource : resources.resources)
            if (resource.type == type && resource.name == name)
                throw SourceError(origin, "resource " + TypeText(type) + " " + name.ToString() +
                                              " is already defined at " + resource.origin.file + ":" +
                                              std::to_string(resource.origin.line));
        // Icon groups are not among the resources at this stage, so they are searched separately
        // in their own list.
        if (type == Key{TypeIconGroup, {}})
            for (const IconGroup& group : resources.iconGroups)
                if (group.name == name)
                    throw SourceError(origin, "icon " + name.ToString() + " is already defined at " +
                                                  group.origin.file + ":" +
                                                  std::to_string(group.origin.line));
    }

    static std::string TypeText(const Key& type) {
        return type.IsName() ? type.name : std::to_string(type.number);
    }

    // A quoted string gives a name and anything else must be a number from 1 to 65535. An absent
    // token also takes the number path, where Next reports what is missing.
    Key NameKey(Line& line, const char* what) {
        const Token* token = line.Peek();
        if (token != nullptr && token->kind == TokenKind::String) {
            // Converted before it is compared, so that "app" and "APP" count as the same name in
            // CheckUnique.
            const std::string name = ToUpper(line.String(what));
            if (name.empty())
                line.Fail(std::string(what) + " is empty");
            for (char c : name)
                if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F || c == '"')
                    line.Fail(std::string(what) + " \"" + name +
                              "\" may hold only printable ASCII characters without spaces or quotes");
            // Windows reads a name such as "#12" as the number 12, so a name of that shape could
            // not be told from an id.
            if (name[0] == '#' || (name[0] >= '0' && name[0] <= '9'))
                line.Fail(std::string(what) + " \"" + name + "\" may not start with a digit or '#'");
            return Key{0, name};
        }
        return Key{line.ResourceNumber(what), {}};
    }

    // Relative names start from the folder of the source and not from the working directory, so
    // the result does not depend on where the tool is run. fullPath receives the form for messages
    // and dependencies: with base folder "res", "../art/a.png" becomes "art/a.png".
    std::vector<std::uint8_t> ReadFile(const Line& line, const std::string& name, std::string& fullPath) {
        namespace fs = std::filesystem;
        fs::path path(name);
        if (path.is_relative())
            path = fs::path(baseFolder) / path;
        fullPath = path.lexically_normal().generic_string();
        std::vector<std::uint8_t> bytes;
        std::string problem;
        if (!ReadWholeFile(path, bytes, problem))
            line.Fail("cannot read file '" + fullPath + "': " + problem);
        // Recorded only after a successful read. A file named by two statements is listed twice.
        resources.inputs.push_back(fullPath);
        return bytes;
    }

    static void CheckText(const Line& line, const std::string& text, const char* what) {
        if (text.find('\0') != std::string::npos)
            line.Fail(std::string(what) + " cannot hold a NUL character");
    }

    // The strings keep their source order, and an empty block gives an empty list. The resource is
    // added after "end", so its origin is the opening line, which is also where a duplicate id is
    // reported.
    void StringList(Line& line) {
        const std::uint16_t id = line.ResourceNumber("string list id");
        line.End();
        std::vector<std::string> strings;
        Block(line, "string list " + std::to_string(id), [&](Line& entry) {
            strings.push_back(entry.String("a string"));
            entry.End();
        });
        Add(Key{0, "STRS"}, Key{id, {}}, StringListForm(strings), line.Where());
    }

    // Gathers the statements of the block in any order and checks what must be complete only after
    // "end". A dialog with help anchors produces two resources with the same id, one for the
    // layout and one for the anchors.
    void DialogBlock(Line& line) {
        const std::uint16_t id = line.ResourceNumber("dialog id");
        line.End();
        Dialog dialog;
        bool haveTitle = false;
        bool haveSize = false;
        bool haveHeader = false;
        bool haveAnchor = false;
        Block(line, "dialog " + std::to_string(id), [&](Line& entry) {
            const std::string keyword = entry.Word("a dialog statement");
            // Each single statement has its own flag, because its value cannot show whether it was
            // given: an empty title is accepted, but a second one is not.
            const auto once = [&](bool& seen) {
                if (seen)
                    entry.Fail("'" + keyword + "' is given twice in dialog " + std::to_string(id));
                seen = true;
            };
            if (keyword == "title") {
                once(haveTitle);
                dialog.title = entry.String("the title");
            } else if (keyword == "size") {
                once(haveSize);
                dialog.width = entry.Word16("the width");
                dialog.height = entry.Word16("the height");
            } else if (keyword == "header") {
                once(haveHeader);
                // Takes as many numbers as dialog.header has bytes. Too few fail as a missing
                // header byte, too many at the End call below.
                for (std::uint8_t& byte : dialog.header)
                    byte = static_cast<std::uint8_t>(entry.Number("a header byte", 0, 255));
            } else if (keyword == "anchor") {
                once(haveAnchor);
                dialog.anchor = entry.String("the help anchor");
                if (dialog.anchor.empty())
                    entry.Fail("the help anchor is empty");
            } else {
                // The next number is one more than the count so far, so the item lines must stand
                // in numerical order, though title, size and the others may come between them.
                dialog.items.push_back(Item(entry, keyword, dialog.items.size() + 1));
            }
            entry.End();
        });
        if (!haveTitle)
            line.Fail("dialog " + std::to_string(id) + " has no title");
        if (!haveSize)
            line.Fail("dialog " + std::to_string(id) + " has no size");
        // Anchors are all or nothing. This waits for the end of the block because the dialog's own
        // anchor may be written after its items.
        for (const DialogItem& item : dialog.items) {
            if (haveAnchor && item.anchor.empty())
                line.Fail("item " + std::to_string(item.number) + " of dialog " + std::to_string(id) +
                          " has no anchor, but the dialog has help anchors");
            if (!haveAnchor && !item.anchor.empty())
                line.Fail("item " + std::to_string(item.number) + " of dialog " + std::to_string(id) +
                          " has an anchor, but the dialog has none");
        }
        Add(Key{0, "GSDG"}, Key{id, {}}, DialogLayoutForm(dialog), line.Where());
        if (haveAnchor)
            Add(Key{0, "DLGH"}, Key{id, {}}, DialogHelpForm(dialog), line.Where());
    }

    // Reads the rest of an item line as name = value fields in any order. The kind decides which
    // fields are allowed and which are required: a popup has "pos" with three values and no
    // height, the others have "rect" with four.
    DialogItem Item(Line& line, const std::string& keyword, std::size_t expectedNumber) {
        static const std::map<std::string, ItemKind> kinds = {
            {"button", ItemKind::Button},   {"checkbox", ItemKind::CheckBox},   {"popup", ItemKind::PopUp},
            {"text", ItemKind::StaticText}, {"separator", ItemKind::Separator}, {"icon", ItemKind::Icon}};
        const auto kind = kinds.find(keyword);
        if (kind == kinds.end())
            line.Fail("unknown dialog statement '" + keyword +
                      "' (expected title, size, header, anchor, end, or an item: button, checkbox, popup, "
                      "text, separator, icon)");
        DialogItem item;
        item.kind = kind->second;
        const long long number = line.Number("the item number", 1, 65535);
        // The number is redundant with the position and serves as a check: after items 1 and 2, a
        // line with number 4 fails because 3 was expected.
        if (static_cast<std::size_t>(number) != expectedNumber)
            line.Fail("item number " + std::to_string(number) +
                      " out of order: items are numbered from 1 "
                      "without gaps, expected " +
                      std::to_string(expectedNumber));
        item.number = static_cast<std::uint16_t>(number);
        // Gives the list its full length before the fields are read, so an item that omits "words"
        // still has the count its kind needs, filled with zeros.
        item.words.assign(ItemWordCount(item.kind), 0);

        const bool popUp = item.kind == ItemKind::PopUp;
        const bool hasText = item.kind == ItemKind::Button || item.kind == ItemKind::CheckBox ||
                             item.kind == ItemKind::StaticText;
        std::set<std::string> allowed = {"attr", "anchor", popUp ? "pos" : "rect"};
        if (ItemWordCount(item.kind) > 0)
            allowed.insert("words");
        if (hasText)
            allowed.insert("text");
        if (item.kind == ItemKind::Icon)
            allowed.insert("icon");
        std::set<std::string> seen;
        while (!line.AtEnd()) {
            const std::string field = line.Word("a field name");
            if (allowed.count(field) == 0)
                line.Fail(Article(keyword) + " has no field '" + field + "'");
            // insert reports false for a field already in the set, which catches repeats in the
            // same step that records the field for the required checks below.
            if (!seen.insert(field).second)
                line.Fail("field '" + field + "' is given twice");
            line.Expect(TokenKind::Equals, "'=' after the field name");
            if (field == "attr") {
                item.attributes = line.Word16("the attribute word");
            } else if (field == "rect" || field == "pos") {
                // "rect = 10, 20, 80, 16" gives x 10, y 20, width 80 and height 16. A popup asks
                // for three values only, so values[3] must not be touched for it.
                const std::vector<std::uint16_t> values = Words(line, popUp ? 3 : 4, field);
                item.x = values[0];
                item.y = values[1];
                item.width = values[2];
                if (!popUp)
                    item.height = values[3];
            } else if (field == "words") {
                item.words = Words(line, ItemWordCount(item.kind), field);
            } else if (field == "text") {
                item.text = line.String("the text");
            } else if (field == "icon") {
                item.iconId = line.ResourceNumber("the icon id");
            } else if (field == "anchor") {
                item.anchor = line.String("the help anchor");
                if (item.anchor.empty())
                    line.Fail("the help anchor is empty");
            }
        }
        const auto require = [&](const std::string& field) {
            if (seen.count(field) == 0)
                line.Fail(Article(keyword) + " needs the field '" + field + "'");
        };
        require(popUp ? "pos" : "rect");
        if (hasText)
            require("text");
        if (item.kind == ItemKind::Icon)
            require("icon");
        // Kinds other than popup may omit "words" and keep the zeros set above.
        if (popUp)
            require("words");
        return item;
    }

    // Reads exactly `count` values with a comma between each pair. Each may be from -32768 to
    // 65535 and negative ones are stored in two's complement, so -1 becomes 65535.
    static std::vector<std::uint16_t> Words(Line& line, std::size_t count, const std::string& field) {
        std::vector<std::uint16_t> values;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) {
                const Token* token = line.Peek();
                if (token == nullptr || token->kind != TokenKind::Comma)
                    line.Fail("'" + field + "' needs " + std::to_string(count) +
                              " values separated by commas");
                line.Next("','");
            }
            values.push_back(line.Word16("a value"));
        }
        // A comma after the last value is caught here for a clear message. Otherwise it would be
        // reported as a bad field name by the loop in Item.
        const Token* token = line.Peek();
        if (token != nullptr && token->kind == TokenKind::Comma)
            line.Fail("'" + field + "' needs " + std::to_string(count) + " values, found more");
        return values;
    }

    // Both ids use the full unsigned 32-bit range. The upper limit 0xFFFFFFFF is far below
    // MaxNumber, so a value slightly too large gets a range message and not "bad number".
    void ModuleId(Line& line) {
        const std::uint16_t id = line.ResourceNumber("module id resource id");
        const auto developer = static_cast<std::uint32_t>(line.Number("the developer id", 0, 0xFFFFFFFFLL));
        const auto local = static_cast<std::uint32_t>(line.Number("the local id", 0, 0xFFFFFFFFLL));
        line.End();
        Add(Key{0, "MDID"}, Key{id, {}}, ModuleIdForm(developer, local), line.Where());
    }

    // Has two forms: one image on the statement's own line, or a block with one image per line
    // when nothing follows the name. The group is stored only when every image has been read, so a
    // failure leaves no partial group in the set.
    void Icon(Line& line) {
        IconGroup group;
        group.origin = line.Where();
        group.name = NameKey(line, "icon name");
        // Checked here because icon groups do not pass through Add, and before the image files are
        // read.
        CheckUnique(Key{TypeIconGroup, {}}, group.name, line.Where());
        const auto image = [&](Line& entry, const std::string& format) {
            if (format != "png" && format != "bitmap")
                entry.Fail("expected png or bitmap, found '" + format + "'");
            const std::string name = entry.String("the image file");
            std::string path;
            const std::vector<std::uint8_t> bytes = ReadFile(entry, name, path);
            // Only the conversion is inside the try. SourceError is itself a runtime_error, so a
            // failure of ReadFile caught here would get a second file and line in front of its
            // message.
            try {
                group.images.push_back(format == "png" ? PngIconImage(bytes) : BitmapIconImage(bytes));
            } catch (const std::runtime_error& error) {
                entry.Fail(path + ": " + error.what());
            }
        };
        if (!line.AtEnd()) {
            image(line, line.Word("png or bitmap"));
            line.End();
        } else {
            Block(line, "icon " + group.name.ToString(), [&](Line& entry) {
                image(entry, entry.Word("png, bitmap or end"));
                entry.End();
            });
            // Only the block form can end up empty; the short form has always read one image by
            // now.
            if (group.images.empty())
                line.Fail("icon " + group.name.ToString() + " has no images");
        }
        resources.iconGroups.push_back(std::move(group));
    }

    // The file is stored byte for byte and its path passed on as the source file. "data 24 1" and
    // "manifest 1" name the same resource and are refused as duplicates.
    void Manifest(Line& line) {
        const std::uint16_t id = line.ResourceNumber("manifest id");
        const std::string name = line.String("the manifest file");
        line.End();
        std::string path;
        std::vector<std::uint8_t> bytes = ReadFile(line, name, path);
        Add(Key{TypeManifest, {}}, Key{id, {}}, std::move(bytes), line.Where(), path);
    }

    // The type is a bare word or a number, the name a quoted string or a number, and the content
    // comes from a file or from byte values on the line.
    void Data(Line& line) {
        Key type;
        const Token* token = line.Peek();
        if (token != nullptr && token->kind == TokenKind::Word) {
            type.name = ToUpper(line.Word("the type"));
            // Tested after the conversion to upper case, so "dialog" is refused like "DIALOG".
            if (IsReservedTypeName(type.name))
                line.Fail("type name '" + type.name + "' is a resource statement of windres");
        } else {
            type.number = line.ResourceNumber("the type");
            // Numbers 3 and 14 are kept for the icon statement. The icon images get their numbers
            // later, when the tree is built, and entries made by hand could collide with them.
            if (type.number == TypeIcon || type.number == TypeIconGroup)
                line.Fail("icons and icon groups are made with the icon statement");
        }
        const Key name = NameKey(line, "resource name");
        const std::string form = line.Word("file or bytes");
        std::vector<std::uint8_t> bytes;
        std::string path;
        if (form == "file") {
            bytes = ReadFile(line, line.String("the file name"), path);
        } else if (form == "bytes") {
            // Takes values to the end of the line. None at all is accepted and gives a resource
            // without data; path stays empty, as nothing was copied from a file.
            while (!line.AtEnd())
                bytes.push_back(static_cast<std::uint8_t>(line.Number("a byte", 0, 255)));
        } else {
            line.Fail("expected file or bytes, found '" + form + "'");
        }
        line.End();
        Add(type, name, std::move(bytes), line.Where(), path);
    }

    std::string fileName;
    std::string baseFolder;
    // Refers to the caller's set, which must outlive the parser. Statements that finished before a
    // fault leave their entries in it.
    ResourceSet& resources;
    // Filled by the constructor and not resized afterwards. Statement methods hold a reference to
    // their opening line while Block moves on, and a reallocation would invalidate it.
    std::vector<Line> lines;
    // Index of the next line to read, shared by Run and Block.
    std::size_t current = 0;
    Origin endOfFile;
};

} // namespace

// `baseFolder` is where relative file names in the text start; `fileName` serves for messages and
// origins only and is not opened.
void ParseSourceText(const std::string& fileName, const std::string& text, const std::string& baseFolder,
                     ResourceSet& resources) {
    Parser(fileName, text, baseFolder, resources).Run();
}

// Returns false with the reason in `problem` and does not throw for a file it cannot read, so that
// each caller can put its own position in front. `bytes` is meaningful only when the result is
// true.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                   std::string& problem) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The overload with an error code keeps a failing query from throwing; the failure shows up in
    // the status instead.
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        problem = "it does not exist";
        return false;
    }
    if (fs::is_directory(status)) {
        problem = "it is a folder, not a file";
        return false;
    }
    // A device or a pipe may never end.
    if (!fs::is_regular_file(status)) {
        problem = "it is not a regular file";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        problem = "it cannot be opened";
        return false;
    }
    bytes.clear();
    // A failed read leaves the stream bad; it does not throw.
    char buffer[1 << 16];
    // The last block is usually short: read then reports failure although gcount is above 0, and
    // those bytes must still be kept. A file of 70000 bytes arrives as 65536 and then 4464; the
    // next attempt yields 0 and ends the loop.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
        bytes.insert(bytes.end(), buffer, buffer + file.gcount());
    // Reaching the end sets eof and fail but not bad, so this singles out a real read error.
    if (file.bad()) {
        problem = "reading it failed";
        return false;
    }
    return true;
}

// Adds the source itself to the inputs before the files it names, and keeps it there even if
// parsing then fails. An unreadable source has no line to point at, so it is reported as a plain
// runtime_error.
void ParseSourceFile(const std::string& path, ResourceSet& resources) {
    std::vector<std::uint8_t> bytes;
    std::string problem;
    if (!ReadWholeFile(path, bytes, problem))
        throw std::runtime_error(path + ": cannot read the source file: " + problem);
    resources.inputs.push_back(path);
    // A path without a folder, such as "app.txt", has an empty parent; "." then stands for the
    // working directory.
    const std::string folder = std::filesystem::path(path).parent_path().generic_string();
    ParseSourceText(path, std::string(bytes.begin(), bytes.end()), folder.empty() ? "." : folder, resources);
}

} // namespace TriqRc
