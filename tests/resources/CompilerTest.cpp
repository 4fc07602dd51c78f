// The resource compiler: faults in sources reported as file:line, the stored forms of a source that
// uses every kind of statement, icon numbering, and the PNG reading behind icon images.
#include "Icons.hpp"
#include "Outputs.hpp"
#include "Png.hpp"
#include "Source.hpp"
#include "StoredForms.hpp"
#include "Triq/Crc32.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "../../Platform/RS/src/ResourceDirectory.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the highest byte first, as PNG and the zlib checksum need it: 257 becomes 0, 0, 1, 1. The
// cast keeps the lowest eight bits of the shifted value.
void PutBigEndian(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(Bytes& png, const std::string& type, const Bytes& data) {
    PutBigEndian(png, static_cast<std::uint32_t>(data.size()));
    Bytes body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutBigEndian(png, Triq::Crc32(body.data(), body.size()));
}

Bytes Zlib(const Bytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes zlib(size);
    EXPECT_EQ(compress2(zlib.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    zlib.resize(size);
    return zlib;
}

Bytes Header(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth, std::uint8_t colourType,
             std::uint8_t interlace = 0) {
    Bytes header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header.insert(header.end(), {bitDepth, colourType, 0, 0, interlace});
    return header;
}

// A PNG file of the chunks given, each (type, data) with its right CRC.
Bytes MakeChunks(const std::vector<std::pair<std::string, Bytes>>& chunks) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const auto& [type, data] : chunks)
        PutChunk(png, type, data);
    return png;
}

// A PNG whose image data is `raw` (filter bytes included) compressed by zlib; the header may claim
// another size than `raw` holds.
Bytes MakePng(std::uint32_t width, std::uint32_t height, std::uint8_t colourType, const Bytes& raw,
              std::uint8_t bitDepth = 8) {
    return MakeChunks(
        {{"IHDR", Header(width, height, bitDepth, colourType)}, {"IDAT", Zlib(raw)}, {"IEND", {}}});
}

// The image data of a `width` by `height` RGBA image, every row unfiltered.
Bytes PlainRows(std::uint32_t width, std::uint32_t height) {
    Bytes raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        for (std::uint32_t x = 0; x < width * 4; ++x)
            raw.push_back(static_cast<std::uint8_t>(x + y));
    }
    return raw;
}

// Fixture files beside the sources under test.
class CompilerTest : public testing::Test {
protected:
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the suite.
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static void SetUpTestSuite() {
        // One folder per process: CTest runs the cases of this program side by side.
        std::random_device random;
        folder = (std::filesystem::temp_directory_path() / ("triq-rc-test-" + std::to_string(random())))
                     .generic_string();
        std::filesystem::create_directories(folder);
        Write("rgba.png", MakePng(1, 1, 6, {0, 1, 2, 3, 4}));
        Write("rgb.png", MakePng(1, 1, 2, {0, 1, 2, 3}));
        Write("text.png", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'});
        Write("blob.bin", Bytes{1, 2, 3});
        std::filesystem::create_directories(folder + "/folder.png");
    }

    // Binary mode matters on Windows, where text mode would put a carriage return before every
    // byte of value 10.
    static void Write(const std::string& name, const Bytes& bytes) {
        std::ofstream file(folder + "/" + name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The name given here is what fault messages start with, and folder is where the files named
    // by a source are looked up. A SourceError passes through to the caller.
    static TriqRc::ResourceSet Compile(const std::string& text) {
        TriqRc::ResourceSet resources;
        TriqRc::ParseSourceText("test.grc", text, folder, resources);
        return resources;
    }

    static std::string folder;
};

std::string CompilerTest::folder;

// message is only a part of the expected text, and line is where the compiler should place the
// fault, counted from 1.
struct BadSource {
    const char* text;
    int line;
    const char* message;
};

TEST_F(CompilerTest, FaultsNameFileAndLine) {
    const std::vector<BadSource> cases = {
        {"strings 1\n\"a\"\nend\nmenu 5\n", 4, "unknown statement 'menu'"},
        {"strings\n", 1, "missing string list id"},
        {"strings 0\nend\n", 1, "string list id 0 is out of range (1 to 65535)"},
        {"strings 65536\nend\n", 1, "out of range"},
        {"strings 12abc\nend\n", 1, "bad number '12abc'"},
        {"strings -\nend\n", 1, "bad number '-'"},
        {"strings 0x\nend\n", 1, "bad number '0x'"},
        {"strings 0x1g\nend\n", 1, "bad number '0x1g'"},
        {"strings 99999999999999999999\nend\n", 1, "bad number '99999999999999999999'"},
        {"strings 1\n\"a\"\n\n", 3, "string list 1 opened at line 1 has no 'end'"},
        {"strings 1\n\"open\nend\n", 2, "string is not closed"},
        {"strings 1\n\"a\\q\"\nend\n", 2, "unknown escape \\q"},
        {"strings 1\n\"a\\x00\"\nend\n", 2, "NUL"},
        {"strings 1\n\"a\\x4\"\nend\n", 2, "two hexadecimal digits"},
        {"strings 1\n\"a\\x4g\"\nend\n", 2, "two hexadecimal digits"},
        {"strings 1\n\"a\\x+4\"\nend\n", 2, "two hexadecimal digits"},
        {"strings 1\nword\nend\n", 2, "expected a string (a quoted string), found 'word'"},
        {"strings 1\n\"a\" \"b\"\nend\n", 2, "unexpected a string at the end of the line"},
        {"strings 1 ; \nend\n", 1, "unexpected character \";\""},
        // A byte that is no character of the language is shown as it is, escaped.
        {"strings 1\n\x01\nend\n", 2, "unexpected character \"\\x01\""},
        {"strings 1\n\xEF\xBB\xBF\"a\"\nend\n", 2, "unexpected character \"\\xef\""},
        {"strings 7\nend\n\nstrings 7\nend\n", 4, "resource STRS 7 is already defined at test.grc:1"},
        {"dialog 5\nsize 10 10\nend\n", 1, "dialog 5 has no title"},
        {"dialog 5\ntitle \"t\"\nend\n", 1, "dialog 5 has no size"},
        {"dialog 5\ntitle \"t\"\ntitle \"u\"\nend\n", 3, "'title' is given twice in dialog 5"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\nheader 4 0 0 0 0 0 0\nend\n", 4, "missing a header byte"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\nheader 4 0 0 0 0 0 0 256\nend\n", 4,
         "a header byte 256 is out of range"},
        {"dialog 5\ntitle \"t\"\nsize 1 2 3\nend\n", 3, "unexpected number 3 at the end of the line"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\nbutton 2 rect=1,2,3,4 text=\"b\"\nend\n", 4,
         "item number 2 out of order: items are numbered from 1 without gaps, expected 1"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\nbutton 1 rect=1,2,3,4 text=\"b\"\nbutton 1 rect=1,2,3,4 "
         "text=\"b\"\nend\n",
         5, "expected 2"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\nslider 1 rect=1,2,3,4\nend\n", 4,
         "unknown dialog statement 'slider'"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\nbutton 1 rect=1,2,3,4 text=\"b\" icon=3\nend\n", 4,
         "a button has no field 'icon'"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\nseparator 1 rect=1,2,3,4 words=0\nend\n", 4,
         "a separator has no field 'words'"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\nbutton 1 rect=1,2,3,4\nend\n", 4,
         "a button needs the field 'text'"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\nicon 1 rect=1,2,3,4\nend\n", 4, "an icon needs the field 'icon'"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\npopup 1 pos=1,2,3\nend\n", 4, "a popup needs the field 'words'"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\npopup 1 rect=1,2,3,4 words=1,2,3,4\nend\n", 4,
         "a popup has no field 'rect'"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\ntext 1 rect=1,2,3 text=\"b\"\nend\n", 4,
         "'rect' needs 4 values separated by commas"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\ntext 1 rect=1,2,3,4,5 text=\"b\"\nend\n", 4,
         "'rect' needs 4 values, found more"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\ntext 1 rect=1,2,70000,4 text=\"b\"\nend\n", 4,
         "a value 70000 is out of range (-32768 to 65535)"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\ntext 1 attr=1 attr=2 rect=1,2,3,4 text=\"b\"\nend\n", 4,
         "field 'attr' is given twice"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\ntext 1 rect 1,2,3,4 text=\"b\"\nend\n", 4,
         "expected '=' after the field name"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\nanchor \"D\"\nbutton 1 rect=1,2,3,4 text=\"b\"\nend\n", 1,
         "item 1 of dialog 5 has no anchor, but the dialog has help anchors"},
        {"dialog 5\ntitle \"t\"\nsize 1 2\nbutton 1 rect=1,2,3,4 text=\"b\" anchor=\"B\"\nend\n", 1,
         "item 1 of dialog 5 has an anchor, but the dialog has none"},
        {"moduleid 1 2\n", 1, "missing the local id"},
        {"moduleid 1 2 4294967296\n", 1, "the local id 4294967296 is out of range"},
        {"moduleid 1 -2 3\n", 1, "the developer id -2 is out of range"},
        {"icon \"A\" png \"missing.png\"\n", 1, "cannot read file"},
        {"icon \"A\" png \"folder.png\"\n", 1, "folder.png': it is a folder, not a file"},
        {"manifest 1 \"folder.png\"\n", 1, "folder.png': it is a folder, not a file"},
        {"data RAW 5 file \"missing.bin\"\n", 1, "missing.bin': it does not exist"},
        {"icon \"A\" png \"rgb.png\"\n", 1,
         "icon images must be 8-bit RGBA PNG (found bit depth 8, colour type 2)"},
        {"icon \"A\" png \"text.png\"\n", 1, "not a PNG file"},
        {"icon \"A\" jpeg \"rgba.png\"\n", 1, "expected png or bitmap, found 'jpeg'"},
        {"icon 4\npng \"rgba.png\"\n", 2, "icon 4 opened at line 1 has no 'end'"},
        {"icon 4\nend\n", 1, "icon 4 has no images"},
        {"icon \"abc\" png \"rgba.png\"\nicon \"ABC\" png \"rgba.png\"\n", 2,
         "icon \"ABC\" is already defined at test.grc:1"},
        {"icon \"1A\" png \"rgba.png\"\n", 1, "may not start with a digit or '#'"},
        {"icon \"A B\" png \"rgba.png\"\n", 1, "may hold only printable ASCII characters"},
        {"icon \"\" png \"rgba.png\"\n", 1, "icon name is empty"},
        {"manifest 2\n", 1, "missing the manifest file"},
        {"data ICON 5 bytes 1\n", 1, "type name 'ICON' is a resource statement of windres"},
        {"data 14 5 bytes 1\n", 1, "icons and icon groups are made with the icon statement"},
        {"data RAW 5 bytes 256\n", 1, "a byte 256 is out of range"},
        {"data RAW 5 text \"x\"\n", 1, "expected file or bytes, found 'text'"},
        {"data raw 5 bytes 1\ndata RAW 5 file \"blob.bin\"\n", 2,
         "resource RAW 5 is already defined at test.grc:1"},
    };
    for (const BadSource& bad : cases) {
        SCOPED_TRACE(bad.text);
        try {
            Compile(bad.text);
            ADD_FAILURE() << "accepted";
        } catch (const TriqRc::SourceError& error) {
            const std::string message = error.what();
            const std::string where = "test.grc:" + std::to_string(bad.line) + ": ";
            EXPECT_EQ(message.rfind(where, 0), 0u) << message;
            EXPECT_NE(message.find(bad.message), std::string::npos) << message;
        }
    }
}

TEST_F(CompilerTest, AByteOrderMarkBeforeTheFirstLineIsNoCharacter) {
    const TriqRc::ResourceSet withMark = Compile("\xEF\xBB\xBFstrings 3\n\"a\"\nend\n");
    const TriqRc::ResourceSet without = Compile("strings 3\n\"a\"\nend\n");
    ASSERT_EQ(withMark.resources.size(), 1u);
    ASSERT_EQ(without.resources.size(), 1u);
    EXPECT_EQ(withMark.resources.front().data, without.resources.front().data);
}

TEST_F(CompilerTest, EveryStatementInItsStoredForm) {
    // In a raw string the backslashes reach the compiler as written, so its own escapes are what
    // is tested.
    const TriqRc::ResourceSet resources = Compile(R"(# comment line
strings 3   # a comment after a statement
    "a\"b\\c"
    "\x41\t#"
end
dialog 0x10
    title "T"
    size 300 -1
    header 1 2 3 4 5 6 7 0xFF
    anchor "D"
    button    1 attr=7 rect=1,2,3,4 words=5,6 text="B" anchor="b"
    checkbox  2 rect=1,2,3,4 text="C" anchor="c"
    popup     3 pos=-1,2,3 words=100,23,3,0 anchor="p"
    text      4 attr=0x400 rect=1,2,3,4 words=0,0x10 text="" anchor="t"
    separator 5 rect=1,2,3,4 anchor="s"
    icon      6 rect=1,2,18,18 icon=32700 anchor="i"
end
dialog 17
    title "No anchors"
    size 1 2
end
moduleid 9 1 0xFFFFFFFF
data RAW "Named" bytes 1 2
data 300 1 file "blob.bin"
)");
    const std::vector<TriqRc::Resource>& list = resources.resources;
    // Six statements give seven resources, since the first dialog produces both a layout and a
    // help resource. Fatal, because the fixed indexes below depend on it.
    ASSERT_EQ(list.size(), 7u);
    // The count is 10: five characters and a NUL for the first text, three and a NUL for the
    // second. The '#' within quotes is part of the text and starts no comment.
    const Bytes strings = {10, 0, 0, 0, 'a', '"', 'b', '\\', 'c', 0, 'A', '\t', '#', 0};
    EXPECT_EQ(list[0].type.name, "STRS");
    EXPECT_EQ(list[0].name.number, 3);
    EXPECT_EQ(list[0].data, strings);

    // The count of 125 is made up of 16 bytes before the items (header 8, size 4, title 2, item
    // count 2) and items of 20, 18, 20, 19, 14 and 18 bytes. Words that a source leaves out are
    // stored as zeros, as the check box shows, and an empty text still takes its NUL.
    const Bytes layout = {// count, header, width 300, height -1, title, 6 items
                          125, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0xFF, 0x2C, 0x01, 0xFF, 0xFF, 'T', 0, 6, 0,
                          // button: number, type, attr, x, y, width, height, words, text
                          1, 0, 1, 0, 7, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 'B', 0,
                          // check box: height, one zero word, text
                          2, 0, 2, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 'C', 0,
                          // pop-up: x -1, no height, four words, no text
                          3, 0, 5, 0, 0, 0, 0xFF, 0xFF, 2, 0, 3, 0, 100, 0, 23, 0, 3, 0, 0, 0,
                          // static text: height, zero word, second attribute word, empty text
                          4, 0, 13, 0, 0, 4, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0x10, 0, 0,
                          // separator: height only
                          5, 0, 15, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0,
                          // icon: height, zero word, icon id
                          6, 0, 16, 0, 0, 0, 1, 0, 2, 0, 18, 0, 18, 0, 0, 0, 0xBC, 0x7F};
    EXPECT_EQ(list[1].type.name, "GSDG");
    EXPECT_EQ(list[1].name.number, 16);
    EXPECT_EQ(list[1].data, layout);

    // The count of 34 is two bytes for the dialog's anchor, two for the number of items, and five
    // for each of the six items: number, zero byte, one letter and NUL.
    const Bytes help = {34, 0, 0,   0, 'D', 0, 6, 0,   1, 0, 0, 'b', 0,   2, 0, 0, 'c', 0,   3,
                        0,  0, 'p', 0, 4,   0, 0, 't', 0, 5, 0, 0,   's', 0, 6, 0, 0,   'i', 0};
    EXPECT_EQ(list[2].type.name, "DLGH");
    EXPECT_EQ(list[2].data, help);

    // A dialog without anchors has no DLGH; its header defaults to 04 00 00 00 00 00 00 00.
    EXPECT_EQ(list[3].type.name, "GSDG");
    // The count is 8 + 4 + 11 + 2 = 25, the last two bytes being an item count of zero. The next
    // resource in the list is already the module id, so no help resource was made.
    EXPECT_EQ(list[3].data, (Bytes{25, 0,   0,   0,   4,   0,   0,   0,   0,   0,   0,   0, 1, 0, 2,
                                   0,  'N', 'o', ' ', 'a', 'n', 'c', 'h', 'o', 'r', 's', 0, 0, 0}));
    EXPECT_EQ(list[4].type.name, "MDID");
    // The first number of the statement, 9, names the resource and is not part of the data. The
    // highest 32-bit value is used as local id to show that it is stored whole.
    EXPECT_EQ(list[4].data, (Bytes{8, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(list[5].type.name, "RAW");
    // Names are stored in upper case, which is also why two names that differ in case count as
    // duplicates.
    EXPECT_EQ(list[5].name.name, "NAMED");
    EXPECT_EQ(list[5].data, (Bytes{1, 2}));
    EXPECT_EQ(list[6].type.number, 300);
    EXPECT_EQ(list[6].data, (Bytes{1, 2, 3}));
}

TEST_F(CompilerTest, IconImagesAreNumberedAcrossGroupsAndTheTreeReadsBack) {
    const TriqRc::ResourceSet resources = Compile(R"(strings 1
    "x"
end
icon "Small" png "rgba.png"
icon 7
    png "rgba.png"
    bitmap "rgba.png"
end
)");
    // Tree splits each icon into its images and a group that refers to them by number. Images come
    // before groups, and the numbers run on from one group to the next.
    const std::vector<TriqRc::Resource> tree = resources.Tree();
    ASSERT_EQ(tree.size(), 6u); // the list, three images, two groups
    EXPECT_EQ(tree[1].type.number, TriqRc::TypeIcon);
    EXPECT_EQ(tree[1].name.number, 1);
    EXPECT_EQ(tree[3].name.number, 3);
    // The size is written as one byte followed by zeros, which holds as long as the PNG stays
    // below 256 bytes. This one has 73: signature 8, IHDR 25, IDAT 28 and IEND 12.
    const Bytes pngSize = {static_cast<std::uint8_t>(tree[1].data.size()), 0, 0, 0};
    // Group "SMALL" refers to image 1, group 7 to images 2 and 3.
    EXPECT_EQ(tree[4].name.name, "SMALL");
    // A reserved zero, the type 1 and a count of 1, then the entry: 1 by 1 pixels, no colour
    // count, a reserved byte, 1 plane, 32 bits, the image's size and its number 1.
    EXPECT_EQ(tree[4].data, (Bytes{0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0, pngSize[0], 0, 0, 0, 1, 0}));
    EXPECT_EQ(tree[5].name.number, 7);
    ASSERT_EQ(tree[5].data.size(), 6u + 2 * 14);
    EXPECT_EQ(tree[5].data[4], 2);
    // An entry has 14 bytes with the image number in the last two. The entries start behind the
    // 6-byte header, so the numbers are at 18 and 32.
    EXPECT_EQ(tree[5].data[6 + 12], 2);
    EXPECT_EQ(tree[5].data[6 + 14 + 12], 3);

    // The Linux tree block, read back by the resource manager's reader.
    const Bytes block = TriqRc::DirectoryBlock(tree);
    EXPECT_EQ(block.size() % 8, 0u);
    std::vector<RS::Impl::DirectoryEntry> entries;
    // Writing and reading are done by separate code, so both have to agree on the layout for the
    // entries to come back.
    ASSERT_TRUE(RS::Impl::ParseResourceDirectory(block.data(), block.size(), entries));
    ASSERT_EQ(entries.size(), tree.size());
    // Compares by position, so the reader must return the entries in the order of the tree. Both
    // name and number are compared, whichever of them a key uses.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        EXPECT_EQ(entries[i].type.name, tree[i].type.name);
        EXPECT_EQ(entries[i].type.number, tree[i].type.number);
        EXPECT_EQ(entries[i].name.name, tree[i].name.name);
        EXPECT_EQ(entries[i].name.number, tree[i].name.number);
        EXPECT_EQ(entries[i].language, 1033);
        // With both end positions given, std::equal also fails when the lengths differ.
        EXPECT_TRUE(std::equal(entries[i].data.begin(), entries[i].data.end(), tree[i].data.begin(),
                               tree[i].data.end()));
    }
}

// The forward PNG filters, applied to a row as an encoder would.
Bytes FilterRow(std::uint8_t filter, const Bytes& row, const Bytes& above) {
    // The filter type goes in front of the row, as the PNG format has it. Each byte is then
    // replaced by its difference from a predicted value.
    Bytes out = {filter};
    for (std::size_t x = 0; x < row.size(); ++x) {
        // The neighbours to the left, above, and above to the left, four bytes being one pixel.
        // Those that lie outside the image count as 0.
        const int a = x >= 4 ? row[x - 4] : 0;
        const int b = above.empty() ? 0 : above[x];
        const int c = x >= 4 && !above.empty() ? above[x - 4] : 0;
        int predictor = 0;
        if (filter == 1)
            predictor = a;
        else if (filter == 2)
            predictor = b;
        else if (filter == 3)
            predictor = (a + b) / 2;
        else if (filter == 4) {
            // The Paeth predictor picks the neighbour closest to a + b - c. For a = 10, b = 20, c
            // = 15 the estimate is 15, so c is taken. On a tie the order is left, above, then
            // above left, and a decoder must follow the same order to restore the bytes.
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        // The difference wraps modulo 256: 5 less a prediction of 10 is stored as 251, and adding
        // 10 again brings back 5.
        out.push_back(static_cast<std::uint8_t>(row[x] - predictor));
    }
    return out;
}

// Both kinds of icon entry read the whole PNG: what the icon directory records of an image is what
// its data holds.
TEST(IconImages, DamagedOrUnfitPngFilesAreRefusedAsEitherKindOfEntry) {
    const Bytes oneByOne = PlainRows(1, 1);
    Bytes wrongHeaderCrc = MakePng(1, 1, 6, oneByOne);
    wrongHeaderCrc[20] ^= 1; // inside IHDR
    Bytes wrongTextCrc = MakeChunks(
        {{"IHDR", Header(1, 1, 8, 6)}, {"tEXt", {'a', 0, 'b'}}, {"IDAT", Zlib(oneByOne)}, {"IEND", {}}});
    wrongTextCrc[8 + 25 + 8 + 3] ^= 1; // the text chunk's last byte
    Bytes cutStream = Zlib(PlainRows(8, 8));
    cutStream.resize(cutStream.size() / 2);
    Bytes unknownFilter = oneByOne;
    unknownFilter[0] = 5;
    const struct {
        const char* what;
        Bytes png;
        const char* message;
    } cases[] = {
        {"not a PNG file", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'}, "not a PNG file"},
        {"a wrong CRC in the header", wrongHeaderCrc, "damaged PNG file: IHDR: CRC error"},
        {"a wrong CRC in a text chunk", wrongTextCrc, "damaged PNG file: tEXt: CRC error"},
        {"a header that claims more pixels than the data holds", MakePng(2, 2, 6, oneByOne),
         "damaged PNG file: Not enough image data"},
        {"a header that claims fewer pixels than the data holds", MakePng(1, 1, 6, PlainRows(2, 2)),
         "damaged PNG file: IDAT: Too much image data"},
        {"image data cut short",
         MakeChunks({{"IHDR", Header(8, 8, 8, 6)}, {"IDAT", cutStream}, {"IEND", {}}}),
         "damaged PNG file: Not enough image data"},
        {"an unknown row filter", MakePng(1, 1, 6, unknownFilter),
         "damaged PNG file: bad adaptive filter value"},
        {"image data that inflates to 64 MiB for 16 by 16 pixels",
         MakePng(16, 16, 6, Bytes(std::size_t(64) << 20, 0)), "damaged PNG file: IDAT: Too much image data"},
        {"no IEND chunk", MakeChunks({{"IHDR", Header(1, 1, 8, 6)}, {"IDAT", Zlib(oneByOne)}}),
         "damaged PNG file: the file ends before its IEND chunk"},
        {"no pixels", MakePng(0, 1, 6, {0}), "damaged PNG file: Image width is zero in IHDR"},
        {"image data before the header",
         MakeChunks({{"IDAT", Zlib(oneByOne)}, {"IHDR", Header(1, 1, 8, 6)}, {"IEND", {}}}),
         "damaged PNG file: IDAT: Missing IHDR before IDAT"},
        {"RGB without alpha", MakePng(1, 1, 2, {0, 1, 2, 3}),
         "icon images must be 8-bit RGBA PNG (found bit depth 8, colour type 2)"},
        {"16-bit RGBA", MakePng(1, 1, 6, Bytes(9, 0), 16),
         "icon images must be 8-bit RGBA PNG (found bit depth 16, colour type 6)"},
        {"one pixel wider than an icon directory can record", MakePng(257, 1, 6, PlainRows(257, 1)),
         "icon images are at most 256 pixels square (this one is 257 by 1)"},
        {"512 pixels square", MakePng(512, 512, 6, PlainRows(512, 512)),
         "icon images are at most 256 pixels square (this one is 512 by 512)"},
    };
    for (const auto& testCase : cases) {
        for (const auto& [kind, read] :
             {std::pair{"png", &TriqRc::PngIconImage}, std::pair{"bitmap", &TriqRc::BitmapIconImage}}) {
            try {
                read(testCase.png);
                ADD_FAILURE() << kind << " entry of " << testCase.what << ": accepted";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(error.what()).rfind(testCase.message, 0), 0u)
                    << kind << " entry of " << testCase.what << ": " << error.what();
            }
        }
    }
}

// An interlaced image holds its pixels pass by pass (Adam7); the bitmap entry holds them in place.
TEST(IconImages, InterlacedImagesAreReadPassByPass) {
    const Bytes topLeft = {10, 20, 30, 255}, topRight = {40, 50, 60, 0}, bottomLeft = {70, 80, 90, 128},
                bottomRight = {1, 2, 3, 4};
    // 2 by 2: pass 1 holds the top-left pixel, pass 6 the top-right one, pass 7 the bottom row.
    Bytes raw = {0};
    raw.insert(raw.end(), topLeft.begin(), topLeft.end());
    raw.push_back(0);
    raw.insert(raw.end(), topRight.begin(), topRight.end());
    raw.push_back(0);
    raw.insert(raw.end(), bottomLeft.begin(), bottomLeft.end());
    raw.insert(raw.end(), bottomRight.begin(), bottomRight.end());
    const Bytes png = MakeChunks({{"IHDR", Header(2, 2, 8, 6, 1)}, {"IDAT", Zlib(raw)}, {"IEND", {}}});
    const TriqRc::IconImage image = TriqRc::BitmapIconImage(png);
    ASSERT_EQ(image.data.size(), 40u + 2 * 2 * 4 + 2 * 4);
    const auto bgra = [](const Bytes& rgba) { return Bytes{rgba[2], rgba[1], rgba[0], rgba[3]}; };
    Bytes expected; // bottom row first
    for (const Bytes* pixel : {&bottomLeft, &bottomRight, &topLeft, &topRight}) {
        const Bytes stored = bgra(*pixel);
        expected.insert(expected.end(), stored.begin(), stored.end());
    }
    EXPECT_EQ(Bytes(image.data.begin() + 40, image.data.begin() + 56), expected);
    EXPECT_EQ(TriqRc::PngIconImage(png).data, png);
}

TEST(IconImages, TheLargestIconIsRecordedAsZeroInTheDirectory) {
    const Bytes png = MakePng(256, 255, 6, PlainRows(256, 255));
    TriqRc::IconGroup group;
    group.images = {TriqRc::PngIconImage(png), TriqRc::BitmapIconImage(png)};
    EXPECT_EQ(group.images[0].data, png);
    const Bytes directory = TriqRc::IconGroupDirectory(group, 1);
    ASSERT_EQ(directory.size(), 6u + 2 * 14);
    for (std::size_t entry = 0; entry < 2; ++entry) {
        EXPECT_EQ(directory[6 + 14 * entry], 0) << "width of entry " << entry;
        EXPECT_EQ(directory[6 + 14 * entry + 1], 255) << "height of entry " << entry;
    }
}

TEST_F(CompilerTest, BitmapImagesHoldThePngPixelsBottomUpWithTheirMask) {
    // 3 by 5 pixels, one row per filter type; the middle column fully transparent.
    std::vector<Bytes> rows;
    // The colours depend on both row and column, so a swapped channel or a misplaced row shows up.
    // The pixel at x = 1, y = 2 is 81, 186, 90 with alpha 0.
    for (std::uint8_t y = 0; y < 5; ++y) {
        Bytes row;
        for (std::uint8_t x = 0; x < 3; ++x)
            row.insert(row.end(),
                       {static_cast<std::uint8_t>(40 * y + x), static_cast<std::uint8_t>(200 - 7 * x * y),
                        static_cast<std::uint8_t>(x * 90), static_cast<std::uint8_t>(x == 1 ? 0 : 255 - y)});
        rows.push_back(row);
    }
    Bytes raw;
    for (std::uint8_t y = 0; y < 5; ++y) {
        // The row number doubles as the filter type, 0 to 4. The row above is passed unfiltered,
        // since PNG predicts from the original bytes and not from the filtered ones.
        const Bytes filtered = FilterRow(y, rows[y], y > 0 ? rows[y - 1] : Bytes{});
        raw.insert(raw.end(), filtered.begin(), filtered.end());
    }
    const TriqRc::IconImage image = TriqRc::BitmapIconImage(MakePng(3, 5, 6, raw));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 5u);
    const std::size_t maskRow = 4; // 3 bits, padded to 32
    // 40 bytes of header, 60 of pixels and 20 of mask, 120 in all. Fatal, because the loops below
    // read at fixed offsets.
    ASSERT_EQ(image.data.size(), 40 + 3 * 5 * 4 + maskRow * 5);
    for (std::size_t row = 0; row < 5; ++row) {
        const Bytes& source = rows[4 - row]; // bitmaps start with the bottom row
        for (std::size_t x = 0; x < 3; ++x) {
            // Bitmap pixels are stored as blue, green, red, alpha, so the first and third bytes
            // change places against the PNG. Colour rows of 32-bit pixels need no padding.
            const std::uint8_t* pixel = &image.data[40 + (row * 3 + x) * 4];
            EXPECT_EQ((Bytes{pixel[0], pixel[1], pixel[2], pixel[3]}),
                      (Bytes{source[x * 4 + 2], source[x * 4 + 1], source[x * 4], source[x * 4 + 3]}))
                << "row " << row << " column " << x;
        }
        // A mask bit of 1 stands for a transparent pixel, with the highest bit on the left. Only
        // the middle column is transparent, so the bits are 010 and the byte is 0x40.
        EXPECT_EQ((Bytes(image.data.begin() + 40 + 60 + row * 4, image.data.begin() + 40 + 60 + row * 4 + 4)),
                  (Bytes{0x40, 0, 0, 0}))
            << "mask of row " << row;
    }
}

#ifndef _WIN32
// A file named by a source that never ends (a device, a pipe) is refused before it is read.
TEST(ReadWholeFile, RefusesWhatIsNotARegularFile) {
    // The refusal comes back as false with the reason in problem, and no exception is thrown.
    std::vector<std::uint8_t> bytes;
    std::string problem;
    EXPECT_FALSE(TriqRc::ReadWholeFile("/dev/zero", bytes, problem));
    EXPECT_EQ(problem, "it is not a regular file");
}
#endif

} // namespace
