// The .reg reader and writer: good and malformed files, name order and case, both encodings.
#include "GSPref/RegistryFile.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace GSPref::RegistryFile;
using TestSupport::U16;

// Dump indexes this with the numeric value of Hive, so the order has to follow that enumeration.
const char* const hiveNames[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT", "HKEY_USERS",
                                 "HKEY_CURRENT_CONFIG"};

// Lone surrogates become U+FFFD here, so two texts that differ only in which one they hold dump
// alike. A test about them has to look at the value itself.
std::string Utf8(const std::u16string& text) {
    return GS::UniString(text.data(), static_cast<UInt32>(text.size())).ToUtf8();
}

// One line per key ("HIVE\a\b") and per value ("  name = type: content"), in stored order.
void DumpKey(std::string& out, const std::string& path, const Key& key) {
    out += path + "\n";
    // Values come before sub-keys, both in stored order, so a dump also pins down the sorting. A
    // key without values still gets its line, which is why the expected dumps list the parent keys
    // too.
    for (const Value* value : key.GetValues()) {
        out += "  " + (value->name.empty() ? std::string("@") : Utf8(value->name)) + " = ";
        std::u16string text;
        UInt32 number = 0;
        char hex[16];
        // Text is tried first, then a number, then raw bytes: a string value whose data GetText
        // refuses falls through and can still be shown by its bytes.
        if (value->type == TypeString && value->GetText(text)) {
            out += "sz:" + Utf8(text);
        } else if (value->GetDWord(number)) {
            // Leading zeros are dropped: dword:0000001F appears as 1f.
            std::snprintf(hex, sizeof hex, "%x", number);
            out += std::string("dword:") + hex;
        } else {
            std::snprintf(hex, sizeof hex, "%x", value->type);
            out += std::string("hex(") + hex + "):";
            for (UInt8 byte : value->data) {
                std::snprintf(hex, sizeof hex, "%02x", byte);
                out += std::string(" ") + hex;
            }
        }
        out += "\n";
    }
    // The recursion goes one call deeper per level; Parse refuses keys deeper than 512 levels,
    // which bounds it for parsed documents.
    for (const Key* child : key.GetChildren())
        DumpKey(out, path + "\\" + Utf8(child->GetName()), *child);
}

// Hives without content are left out.
std::string Dump(const Document& document) {
    std::string out;
    for (Int32 h = 0; h < HiveCount; ++h) {
        const Key& hive = document.GetHive(static_cast<Hive>(h));
        if (!hive.GetChildren().empty() || !hive.GetValues().empty())
            DumpKey(out, hiveNames[h], hive);
    }
    return out;
}

const std::string header = "Windows Registry Editor Version 5.00\n";

// The dump is in the format of Dump. The label appears in failure output while the test is named
// by its index, since gtest takes letters, digits and underscores in a name and the labels hold
// spaces.
struct GoodCase {
    const char* label;
    std::string content;
    std::string dump;
};

void PrintTo(const GoodCase& test, std::ostream* out) {
    *out << test.label;
}

class GoodFiles : public testing::TestWithParam<GoodCase> {};

// Among the hex forms, a plain hex: is expected as type 3, a backslash at the line end continues
// the list, and a comma after the last byte is allowed.
TEST_P(GoodFiles, ReadAsExpected) {
    Document document;
    ParseError error;
    ASSERT_TRUE(Parse(GetParam().content, document, error)) << error.line << ": " << error.message;
    EXPECT_EQ(Dump(document), GetParam().dump);
}

TEST_P(GoodFiles, WrittenTextReadsBackTheSame) {
    Document document, again;
    ParseError error;
    ASSERT_TRUE(Parse(GetParam().content, document, error));
    // The comparison below is between dumps and not between files, so the writer is free to lay
    // out the text differently from the input, for instance without its comments.
    const std::string written = Serialize(document);
    ASSERT_TRUE(Parse(written, again, error)) << error.line << ": " << error.message << "\n" << written;
    EXPECT_EQ(Dump(again), Dump(document)) << written;
}

// In the deletion case, [-HKEY_LOCAL_MACHINE\a\b] removes B with its sub-key C, so the later
// section creates an empty B; deleting the absent NotThere\X is no error and creates nothing;
// "W2"=- removes w2. In the case about names, the key keeps its first spelling, Soft, while the
// value takes the spelling of the last assignment, NAME. A nameless value, written @, sorts first.
INSTANTIATE_TEST_SUITE_P(
    Registry, GoodFiles,
    testing::Values(
        GoodCase{"empty", header, ""},
        GoodCase{"regedit4", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"1\"\r\n",
                 "HKEY_CURRENT_USER\nHKEY_CURRENT_USER\\A\n  x = sz:1\n"},
        GoodCase{
            "text with escapes, BOM, CRLF, comments and blanks",
            "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n; comment\r\n  ; indented comment\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRIQ]\r\n"
            "\"Path\"=\"C:\\\\Program Files\\\\x\\\\\"\r\n"
            "\"Quote \\\"q\\\"\" = \"say \\\"hi\\\"\" ; trailing comment\r\n"
            "\t\"Empty\"=\"\"\r\n"
            "@=\"default\"\r\n",
            "HKEY_LOCAL_MACHINE\nHKEY_LOCAL_MACHINE\\SOFTWARE\nHKEY_LOCAL_MACHINE\\SOFTWARE\\TRIQ\n"
            "  @ = sz:default\n  Empty = sz:\n  Path = sz:C:\\Program Files\\x\\\n"
            "  Quote \"q\" = sz:say \"hi\"\n"},
        GoodCase{
            "non-ASCII names and text",
            header +
                "[HKEY_CURRENT_USER\\\xC3\x9C\xC3\xA9 \xE6\x97\xA5]\n\"\xF0\x9F\x98\x80\"=\"\xCE\xA9\"\n",
            "HKEY_CURRENT_USER\nHKEY_CURRENT_USER\\\xC3\x9C\xC3\xA9 \xE6\x97\xA5\n  \xF0\x9F\x98\x80 = "
            "sz:\xCE\xA9\n"},
        GoodCase{
            "dword and hex forms",
            header + "[HKEY_USERS\\K]\n\"d\"=dword:0000001F\n\"e\"=DWORD:ffffffff\n\"s\"=dword:7\n"
                     "\"h\"=hex:00,ff,\\\n   10,\\\n   20\n\"n\"=hex:\n\"t\"=hex:0a,\n"
                     "\"x\"=hex(2):41,00,00,00\n\"m\"=hex(7):41,00,00,00,00,00\n\"q\"=hex(b):01,00,00,00,00,"
                     "00,00,00\n",
            "HKEY_USERS\nHKEY_USERS\\K\n  d = dword:1f\n  e = dword:ffffffff\n  h = hex(3): 00 ff 10 20\n"
            "  m = hex(7): 41 00 00 00 00 00\n  n = hex(3):\n  q = hex(b): 01 00 00 00 00 00 00 00\n"
            "  s = dword:7\n  t = hex(3): 0a\n  x = hex(2): 41 00 00 00\n"},
        GoodCase{
            "deletions and re-creation",
            header +
                "[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\"v\"=\"1\"\n[HKEY_LOCAL_MACHINE\\A\\D]\n\"w\"=\"2\"\n"
                "\"w2\"=\"3\"\n\"W2\"=-\n[-HKEY_LOCAL_MACHINE\\a\\b]\n[-HKEY_LOCAL_MACHINE\\NotThere\\X]\n"
                "[HKEY_LOCAL_MACHINE\\A\\B]\n",
            "HKEY_LOCAL_MACHINE\nHKEY_LOCAL_MACHINE\\A\nHKEY_LOCAL_MACHINE\\A\\B\nHKEY_LOCAL_MACHINE\\A\\D\n"
            "  w = sz:2\n"},
        GoodCase{
            "names compare without case; a later value replaces an earlier one",
            header + "[HKEY_CURRENT_USER\\Soft]\n\"Name\"=\"first\"\n[HKEY_CURRENT_USER\\SOFT]\n"
                     "\"NAME\"=\"second\"\n[hkey_current_user\\soft\\Sub]\n",
            "HKEY_CURRENT_USER\nHKEY_CURRENT_USER\\Soft\n  NAME = sz:second\nHKEY_CURRENT_USER\\Soft\\Sub\n"},
        GoodCase{"']' inside a key name", header + "[HKEY_CLASSES_ROOT\\a]b]\n",
                 "HKEY_CLASSES_ROOT\nHKEY_CLASSES_ROOT\\a]b\n"}),
    [](const testing::TestParamInfo<GoodCase>& info) { return "Case" + std::to_string(info.index); });

struct BadCase {
    std::string content;
    // Counted from 1; 0 marks a fault of the file as a whole, such as a big-endian byte order mark
    // or an odd number of bytes in UTF-16.
    UInt32 line;
    const char* message; // part of the message
};

// PrintToString quotes the content and escapes control characters, so that a NUL or CR can be seen
// in a failure message.
void PrintTo(const BadCase& test, std::ostream* out) {
    *out << testing::PrintToString(test.content);
}

class MalformedFiles : public testing::TestWithParam<BadCase> {};

using namespace std::string_view_literals;

// UTF-16LE with a byte order mark, code unit by code unit (lone surrogates included).
std::string Repeated(const std::string& text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

// Takes units and not UTF-8, because the lone surrogates that some cases need have no UTF-8 form.
// Nothing is checked, so the units come out exactly as given, low byte first: 0xDC00 becomes 00
// DC. Text with a NUL has to be passed as an sv literal, or the view ends at the NUL.
std::string Utf16Units(std::u16string_view units) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// 512 levels below the hive is the deepest path accepted; the malformed cases hold its
// counterpart, 513, which is refused.
TEST(Registry, KeysAsDeepAsTheRegistryGoesAreRead) {
    Document document;
    ParseError error;
    ASSERT_TRUE(Parse(header + "[HKEY_USERS" + Repeated("\\k", 512) + "]\n\"v\"=dword:1\n", document, error))
        << error.message;
    const Key* key = document.GetHive(Hive::Users).FindPath(std::vector<std::u16string>(512, u"k"));
    ASSERT_NE(key, nullptr);
    EXPECT_NE(key->FindValue(u"v"), nullptr);
}

TEST_P(MalformedFiles, NameTheLineAndTheFault) {
    Document document;
    ParseError error;
    EXPECT_FALSE(Parse(GetParam().content, document, error));
    EXPECT_EQ(error.line, GetParam().line) << error.message;
    EXPECT_NE(error.message.find(GetParam().message), std::string::npos) << error.message;
}

INSTANTIATE_TEST_SUITE_P(
    Registry, MalformedFiles,
    testing::Values(
        BadCase{"", 1, "first line"}, BadCase{"\n" + header, 1, "first line"},
        BadCase{"Windows Registry Editor Version 4.00\n", 1, "first line"},
        // Line ends of CR alone make the file one line; that is what the message says.
        BadCase{"Windows Registry Editor Version 5.00\r\r[HKEY_LOCAL_MACHINE\\x]\r", 1,
                "the lines end in CR alone; a .reg file's lines end in CR LF or LF"},
        BadCase{header + "[HKEY_NOWHERE\\x]\n", 2, "unknown top-level key \"HKEY_NOWHERE\""},
        BadCase{header + "\n[HKEY_LOCAL_MACHINE\\x\n", 3, "missing ']'"},
        BadCase{header + "[HKEY_LOCAL_MACHINE\\x] y\n", 2, "after ']'"},
        BadCase{header + "[HKEY_LOCAL_MACHINE\\a\\\\b]\n", 2, "empty key name"},
        BadCase{header + "[HKEY_LOCAL_MACHINE\\a\\]\n", 2, "empty key name"},
        BadCase{header + "[]\n", 2, "missing key path"},
        BadCase{header + "[-HKEY_LOCAL_MACHINE]\n", 2, "top-level key cannot be deleted"},
        BadCase{header + "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]\n", 2, "longer than 255"},
        BadCase{header + "[HKEY_LOCAL_MACHINE" + Repeated("\\k", 513) + "]\n", 2, "deeper than 512 levels"},
        // Deep enough to overflow the stack when such a tree is destroyed by recursion.
        BadCase{header + "[HKEY_USERS" + Repeated("\\k", 300000) + "]\n", 2, "deeper than 512 levels"},
        BadCase{header + "\"a\"=\"b\"\n", 2, "value outside a key"},
        BadCase{header + "[HKEY_USERS\\a]\n[-HKEY_USERS\\a]\n\"a\"=\"b\"\n", 4, "value outside a key"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\"=\"abc\n", 3, "missing closing"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a=\"abc\"\n", 3, "expected '='"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\"=\"a\\nb\"\n", 3, "unknown escape \"\\n\""},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\"=\"ends in backslash\\\"\n", 3, "missing closing"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\" \"b\"\n", 3, "expected '='"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\"=\"b\" c\n", 3, "after the value"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\"=dword:123456789\n", 3, "1 to 8 hex digits"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\"=dword:\n", 3, "1 to 8 hex digits"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\"=dword:12g4\n", 3, "1 to 8 hex digits"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\"=hex:01,zz\n", 3, "\"zz\" is not a hex byte"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\"=hex:100\n", 3, "not a hex byte"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\"=hex:01,,02\n", 3, "empty byte"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\"=hex:01,\\\n  02,\\\n  0x\n", 5, "\"0x\" is not a hex byte"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\"=hex:01,\\", 3, "past the end of the file"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\"=hex(zz):01\n", 3, "hex(N)"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\"=hex;01\n", 3, "expected ':'"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\"=qword:1\n", 3, "unknown value type"},
        BadCase{header + "[HKEY_USERS\\a]\nloose text\n", 3, "expected a [key] line"},
        BadCase{header + "[HKEY_USERS\\a]\n\"a\"=\"\xC3\"\n", 3, "neither UTF-8 nor UTF-16LE"},
        // The first faulty line is named, whichever fault comes later in the file.
        BadCase{header + "\xC3\n" + std::string("a\0b", 3), 2, "neither UTF-8 nor UTF-16LE"},
        BadCase{header + std::string("a\0b\n", 4) + "\xC3\n", 2, "NUL character"},
        BadCase{std::string("W\0i\0n\0", 6), 1, "NUL character"}, BadCase{"\xFE\xFF\0W", 0, "big-endian"},
        BadCase{"\xFF\xFEW\0i", 0, "odd number of bytes"},
        BadCase{Utf16Units(u"W\n[HKEY_USERS\\a\0b]"sv), 2, "NUL character"},
        // Lone surrogates: a low one, a high one before another unit, at a line end, at the end.
        BadCase{Utf16Units(u"W\na\xDC00"), 2, "lone UTF-16 surrogate"},
        BadCase{Utf16Units(u"W\xD800"
                           u"a"),
                1, "lone UTF-16 surrogate"},
        BadCase{Utf16Units(u"W\xD800\r\n"), 1, "lone UTF-16 surrogate"},
        BadCase{Utf16Units(u"W\n\xD800"), 2, "lone UTF-16 surrogate"}),
    [](const testing::TestParamInfo<BadCase>& info) { return "Case" + std::to_string(info.index); });

TEST(RegistryFile, Utf16WithBomReadsLikeUtf8) {
    // Mixes LF after the header with CR LF after that, and holds a character inside the BMP, one
    // outside it and a continued hex list, so that the two encodings differ in much and still have
    // to agree.
    const std::string text = header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\xE6\x97\xA5]\r\n"
                                      "\"Dir\"=\"D:\\\\\xF0\x9F\x98\x80\"\r\n\"Blob\"=hex:01,\\\r\n  02\r\n";
    Document fromUtf8, fromUtf16;
    ParseError error;
    ASSERT_TRUE(Parse(text, fromUtf8, error)) << error.message;
    ASSERT_TRUE(Parse(TestSupport::Utf16LeWithBom(text), fromUtf16, error))
        << error.line << ": " << error.message;
    EXPECT_EQ(Dump(fromUtf16), Dump(fromUtf8));
    EXPECT_NE(Dump(fromUtf16).find("Dir = sz:D:\\\xF0\x9F\x98\x80"), std::string::npos) << Dump(fromUtf16);
}

// Digits compare as characters, so a10 precedes A2; a name that begins another one comes first.
// Folding to lower case instead would move '_' (5F) ahead of the letters, as it lies between 'Z'
// (5A) and 'a' (61).
TEST(RegistryFile, SubKeysAndValuesComeInCaseInsensitiveOrder) {
    Key key;
    // Upper case decides: '_' (after 'Z') follows letters, 'b' precedes 'C', accented and Cyrillic
    // letters meet their capitals.
    for (const char* name :
         {"_x", "C", "b", "a10", "A2", "\xC3\xA9", "\xC3\x89z", "\xD0\xB1", "\xD0\x90", "Z"})
        key.GetOrAddChild(U16(name));
    std::vector<std::string> names;
    for (const Key* child : key.GetChildren())
        names.push_back(Utf8(child->GetName()));
    EXPECT_EQ(names, (std::vector<std::string>{"a10", "A2", "b", "C", "Z", "_x", "\xC3\xA9", "\xC3\x89z",
                                               "\xD0\x90", "\xD0\xB1"}));
}

TEST(RegistryFile, NamesMatchWithoutCase) {
    struct Pair {
        const char* a;
        const char* b;
        int order;
    };
    // The order is the exact result and not just its sign. A name that is the beginning of another
    // comes first, so "ab" against "A" gives 1; a character without case equals itself.
    for (const Pair& pair :
         {Pair{"InstallDir", "INSTALLDIR", 0}, Pair{"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", 0},
          Pair{"\xD0\xB4\xD0\xB0", "\xD0\x94\xD0\x90", 0}, Pair{"\xC5\x82", "\xC5\x81", 0},
          Pair{"a", "B", -1}, Pair{"ab", "A", 1}, Pair{"", "", 0}, Pair{"", "a", -1},
          Pair{"x\xE6\x97\xA5", "X\xE6\x97\xA5", 0}}) {
        SCOPED_TRACE(std::string(pair.a) + " / " + pair.b);
        EXPECT_EQ(CompareNames(U16(pair.a), U16(pair.b)), pair.order);
        // Swapping the arguments must flip the sign; a comparison that broke this could not keep
        // names in a consistent order.
        EXPECT_EQ(CompareNames(U16(pair.b), U16(pair.a)), -pair.order);
    }
    Key key;
    key.GetOrAddChild(u"Installer").SetValue(Value::FromDWord(u"Count", 3));
    ASSERT_NE(key.FindChild(u"INSTALLER"), nullptr);
    EXPECT_EQ(key.FindChild(u"INSTALLER")->GetName(), u"Installer");
    EXPECT_NE(key.FindChild(u"installer")->FindValue(u"count"), nullptr);
    // Comparing addresses shows that the existing child is returned; comparing names could not
    // tell it from a second entry.
    EXPECT_EQ(&key.GetOrAddChild(u"iNSTALLER"), key.FindChild(u"Installer"));
    EXPECT_TRUE(key.RemoveChild(u"INSTALLER"));
    EXPECT_EQ(key.FindChild(u"Installer"), nullptr);
}

// A sub-key's name lives in its parent's entry: a key moved out of the tree keeps its name after
// the entry is gone (the sanitizer build would see a read of freed memory otherwise).
TEST(RegistryFile, AKeyMovedOutOfTheTreeKeepsItsName) {
    // These names are too long for the buffer that std::u16string usually keeps inside itself, so
    // they live on the heap, where a stale read can be detected.
    Key parent(u"Parent of them all");
    parent.GetOrAddChild(u"A child with a long name").GetOrAddChild(u"A grandchild with a long name");
    // The parent's entry stays in place after the move and is still found by its name; the
    // RemoveChild calls below are what end the entry.
    Key moved = std::move(*parent.FindChild(u"a CHILD with a long name"));
    Key assigned(u"short");
    assigned = std::move(parent.GetOrAddChild(u"Another child with a long name"));
    EXPECT_TRUE(parent.RemoveChild(u"A child with a long name"));
    EXPECT_TRUE(parent.RemoveChild(u"Another child with a long name"));
    EXPECT_EQ(moved.GetName(), u"A child with a long name");
    EXPECT_EQ(assigned.GetName(), u"Another child with a long name");
    ASSERT_NE(moved.FindChild(u"a grandchild with a long name"), nullptr);
    EXPECT_EQ(moved.FindChild(u"a grandchild with a long name")->GetName(), u"A grandchild with a long name");
    // This move starts from a key outside the tree, so the name has to travel with the key itself.
    Key movedAgain = std::move(moved);
    EXPECT_EQ(movedAgain.GetName(), u"A child with a long name");
    EXPECT_EQ(parent.GetName(), u"Parent of them all");
}

TEST(RegistryFile, WriterKeepsValuesThatQuotedTextCannotHold) {
    Document document;
    Key& key = document.GetHive(Hive::CurrentUser).GetOrAddPath({u"Software", u"Quote \"and\" ]"});
    // A line feed would end the line inside the quotes, so the text goes out as UTF-16LE bytes of
    // type 1: 't' is 74,00 and the line feed 0a,00.
    key.SetValue(Value::FromText(u"line\\name", u"two\nlines"));       // written as hex(1)
    key.SetValue(Value::FromText(u"lone", std::u16string(1, 0xD800))); // unpaired surrogate
    // Holds 'A' in UTF-16LE without a NUL after it. The expected line hex(1):41,00 keeps the two
    // bytes as they are.
    Value unterminated;
    unterminated.name = u"raw";
    unterminated.type = TypeString;
    unterminated.data = {0x41, 0x00};
    key.SetValue(unterminated);
    // A hundred bytes at two digits and a comma come to about 300 characters, so the writer has to
    // break the list to stay within the 80 checked below. i * 7 wraps above 255: index 37 gives
    // 259, stored as 3.
    std::vector<UInt8> many(100);
    for (USize i = 0; i < many.size(); ++i)
        many[i] = static_cast<UInt8>(i * 7);
    key.SetValue(Value::FromBinary(u"many", many));
    key.SetValue(Value::FromDWord(u"", 0xDEADBEEF));

    const std::string written = Serialize(document);
    for (const std::string& line : {std::string("\"line\\\\name\"=hex(1):74,00,77,00,6f,00,0a,00"),
                                    std::string("@=dword:deadbeef"), std::string("\"raw\"=hex(1):41,00")})
        EXPECT_NE(written.find(line), std::string::npos) << line << "\n" << written;
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;

    Document again;
    ParseError error;
    ASSERT_TRUE(Parse(written, again, error)) << error.line << ": " << error.message << "\n" << written;
    EXPECT_EQ(Dump(again), Dump(document));
    const Key* read = again.GetHive(Hive::CurrentUser).FindPath({u"software", u"QUOTE \"AND\" ]"});
    ASSERT_NE(read, nullptr);
    std::u16string text;
    // Checked directly because the dump shows a lone surrogate as U+FFFD, the same as a real
    // U+FFFD.
    ASSERT_TRUE(read->FindValue(u"lone")->GetText(text));
    EXPECT_EQ(text, std::u16string(1, 0xD800));
    EXPECT_EQ(read->FindValue(u"many")->data, many);
}

TEST(RegistryFile, SaveReplacesTheFileAndLeavesNothingElse) {
    TestSupport::TemporaryFolder folder("regfile");
    const std::filesystem::path file = folder / "user.reg";
    TestSupport::WriteBytes(file, "old content");
    Document document;
    document.GetHive(Hive::CurrentUser).GetOrAddPath({u"A"}).SetValue(Value::FromDWord(u"n", 5));
    std::string message;
    ASSERT_TRUE(SaveFile(file.string(), document, message)) << message;
    EXPECT_EQ(TestSupport::ReadBytes(file), Serialize(document));
    // A single entry in the folder shows that no temporary file stays beside the saved one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);

    Document loaded;
    EXPECT_EQ(LoadFile(file.string(), loaded, message), LoadResult::Loaded) << message;
    EXPECT_EQ(Dump(loaded), Dump(document));
    // A file that is not there is told apart from one that cannot be read or parsed, which gives
    // Failed.
    EXPECT_EQ(LoadFile((folder / "none.reg").string(), loaded, message), LoadResult::Missing);
    EXPECT_FALSE(SaveFile((folder / "no folder" / "x.reg").string(), document, message));
    EXPECT_NE(message.find("x.reg"), std::string::npos) << message;
}

TEST(RegistryFile, AFileOfManyReadsIsReadWhole) {
    TestSupport::TemporaryFolder folder("regfile");
    const std::filesystem::path file = folder / "big.reg";
    Document document;
    Key& key = document.GetHive(Hive::LocalMachine).GetOrAddPath({u"SOFTWARE", u"Big"});
    // Names differ by the letter and by the number of x's: 0 gives valueAx, 27 gives valueBxx, 599
    // gives valueB with 24 x's. Equal names, even in another case, would replace one another and
    // shrink the file.
    for (UInt32 i = 0; i < 600; ++i)
        key.SetValue(Value::FromDWord(u"value" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                          std::u16string(i / 26 + 1, u'x'),
                                      i));
    std::string message;
    ASSERT_TRUE(SaveFile(file.string(), document, message)) << message;
    ASSERT_GT(std::filesystem::file_size(file), 3 * 4096u) << "several reads of the loader's buffer";
    Document loaded;
    EXPECT_EQ(LoadFile(file.string(), loaded, message), LoadResult::Loaded) << message;
    EXPECT_EQ(Dump(loaded), Dump(document));
}

TEST(RegistryFile, LoadNamesFileAndLine) {
    TestSupport::TemporaryFolder folder("regfile");
    const std::filesystem::path file = folder / "bad.reg";
    TestSupport::WriteBytes(file, header + "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:zz\n");
    Document document;
    std::string message;
    EXPECT_EQ(LoadFile(file.string(), document, message), LoadResult::Failed);
    EXPECT_EQ(message, file.string() + ":3: dword needs 1 to 8 hex digits");
    // A folder exists, so the result is Failed and not Missing; the path is then followed by a
    // colon and a space, with no line number between.
    EXPECT_EQ(LoadFile(folder.Path().string(), document, message), LoadResult::Failed);
    EXPECT_NE(message.find(folder.Path().string() + ": "), std::string::npos) << message;
}

} // namespace
