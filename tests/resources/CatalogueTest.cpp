// The add-on's resources as the program that carries them reads them back through RS: every text,
// every dialog item, the help anchors, the module id, the icons, the manifest and every size.
#include "ResourceTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "../../Platform/RS/src/ResourceDirectory.hpp"

using namespace ResourceTests;
using RS::ResourceKey;

namespace {

// The module is opened once for the whole suite and shared through a static member. The tests only
// read from it, so they do not depend on the order they run in.
class Catalogue : public testing::Test {
protected:
    static void SetUpTestSuite() { module = RSInitModuleImageCache(ThisProgram()); }
    static void TearDownTestSuite() { RSRemoveModuleImageCache(module); }
    // A fatal failure in SetUp keeps the test body from running, so no test works on an invalid
    // module.
    void SetUp() override { ASSERT_NE(module, InvalidResModule); }

    static GSResModule module;
};

GSResModule Catalogue::module = InvalidResModule;

// Stands after two of the texts in list 32500. List 32600 holds the same three labels without it,
// which accounts for the size difference of 36 bytes: two times 18 characters.
const std::string Suffix = "^ES^E3^ED^EM^10001";

// The position in texts is the string's index less one, because the lookups count from 1.
struct StringCase {
    Int32 list;
    std::vector<std::string> texts;
};

const std::vector<StringCase> StringLists = {
    {32000, {"TRIQ Engineer In-Out: Export/Import add-on", "TRIQ Engineer In-Out: Export/Import add-on"}},
    {32300,
     {"OK", "No supported TRIQ Engineer version available.",
      "Please make sure you have installed TRIQ Engineer (version xx or above).", "Could not save SAF file.",
      "Please make sure the SAF add-on is available, and/or that you have permission to save to the selected "
      "folder.",
      "TRIQ Engineer was unable to open the SAF file.",
      "You might not have permission to use TRIQ Engineer. Please check with your administrator.",
      "Select translator",
      "The model could not be opened in TRIQ Engineer. Please check the followings, then try again:",
      "- TRIQ Engineer Export Settings", "TRIQ Engineer Export Settings...", "Cancel"}},
    {32500,
     {"TRIQ Engineer Connection", "Open in TRIQ Engineer..." + Suffix,
      "TRIQ Engineer Export Settings..." + Suffix}},
    {32600, {"TRIQ Engineer Connection", "Open in TRIQ Engineer...", "TRIQ Engineer Export Settings..."}},
};

// Runs both forms of the lookup: one fills a string and returns whether it found the text, the
// other returns the text itself. Each must agree with the table, and both must refuse an index
// outside the list.
TEST_F(Catalogue, EveryStringThroughBothLookupsAndNothingBeyondTheList) {
    for (const StringCase& list : StringLists) {
        for (Int32 index = 1; index <= static_cast<Int32>(list.texts.size()); ++index) {
            SCOPED_TRACE("string " + std::to_string(list.list) + "/" + std::to_string(index));
            // The preset text shows whether the call really wrote something, as no list holds the
            // word "untouched".
            GS::UniString written("untouched");
            EXPECT_TRUE(RSGetIndString_ParamAdapter(__FILE__, __LINE__, &written, list.list, index, module,
                                                    RST_Default));
            EXPECT_EQ(written.ToUtf8(), list.texts[index - 1]);
            EXPECT_EQ(RSGetIndString_ParamAdapter(__FILE__, __LINE__, list.list, index, module, RST_Default)
                          .ToUtf8(),
                      list.texts[index - 1]);
        }
        // The indexes just outside the list on both sides, and a negative one. For list 32000 with
        // its two texts these are 0, -1 and 3.
        for (Int32 outside : {0, -1, static_cast<Int32>(list.texts.size()) + 1}) {
            SCOPED_TRACE("string " + std::to_string(list.list) + "/" + std::to_string(outside));
            GS::UniString written("untouched");
            EXPECT_FALSE(RSGetIndString_ParamAdapter(__FILE__, __LINE__, &written, list.list, outside, module,
                                                     RST_Default));
            // A failed lookup must leave the caller's string as it was, whereas the form that
            // returns a string gives an empty one.
            EXPECT_EQ(written.ToUtf8(), "untouched");
            EXPECT_TRUE(
                RSGetIndString_ParamAdapter(__FILE__, __LINE__, list.list, outside, module, RST_Default)
                    .IsEmpty());
        }
    }
}

TEST_F(Catalogue, ThePlaceholderReadsTheSameOnEveryCall) {
    // The dialog compares the selection with a second lookup of the text it inserted.
    const GS::UniString first =
        RSGetIndString_ParamAdapter(__FILE__, __LINE__, 32300, 8, module, RST_Default);
    // Compares whole strings and not only their visible text, since a caller relies on equality
    // between two separate lookups.
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(RSGetIndString_ParamAdapter(__FILE__, __LINE__, 32300, 8, module, RST_Default), first);
    EXPECT_EQ(first.ToUtf8(), "Select translator");
}

// bytes is the full size of the stored resource, including the four-byte count in front of the
// host's own types.
struct SizeCase {
    ResourceKey type;
    ResourceKey name;
    std::size_t bytes;
};

TEST_F(Catalogue, EveryResourceHasItsStoredSize) {
    const std::vector<SizeCase> inventory = {
        {RS::StringListType(), ResourceKey::Number(32000), 90},
        {RS::StringListType(), ResourceKey::Number(32300), 581},
        {RS::StringListType(), ResourceKey::Number(32500), 123},
        {RS::StringListType(), ResourceKey::Number(32600), 87},
        {RS::DialogLayoutType(), ResourceKey::Number(7000), 330},
        {RS::DialogLayoutType(), ResourceKey::Number(7001), 312},
        {RS::DialogHelpType(), ResourceKey::Number(7000), 101},
        {RS::DialogHelpType(), ResourceKey::Number(7001), 136},
        {RS::ModuleIdType(), ResourceKey::Number(32500), 12},
        {ResourceKey::Number(14), ResourceKey::Name("I10001&96"), 20},
        {ResourceKey::Number(14), ResourceKey::Name("I10001&192"), 20},
        {ResourceKey::Number(14), ResourceKey::Name("I32700&96"), 20},
        {ResourceKey::Number(14), ResourceKey::Name("I32700&192"), 20},
        {ResourceKey::Number(14), ResourceKey::Number(1), 104},
        {ResourceKey::Number(24), ResourceKey::Number(2), 381},
    };
    for (const SizeCase& entry : inventory) {
        SCOPED_TRACE((entry.type.IsName() ? entry.type.name : std::to_string(entry.type.number)) + " " +
                     (entry.name.IsName() ? entry.name.name : std::to_string(entry.name.number)));
        const std::vector<UInt8> data = Load(module, entry.type, entry.name);
        EXPECT_EQ(data.size(), entry.bytes);
        if (entry.type.IsName() && data.size() >= 4) { // the host's types count the bytes after the count
            EXPECT_EQ(Reader(data).U32(), data.size() - 4);
        }
    }
    // The module id shares its number with the menu list, not its type.
    EXPECT_FALSE(Exists(module, RS::StringListType(), ResourceKey::Number(7000)));
    EXPECT_FALSE(Exists(module, RS::DialogLayoutType(), ResourceKey::Number(32500)));
}

TEST_F(Catalogue, ModuleIdIsTheAddOnsOwn) {
    // A count of 8, then two 32-bit numbers with the lowest byte first: 2F 6C 47 33 reads as
    // 0x33476C2F, which is 860318767.
    const std::vector<UInt8> expected = {8, 0, 0, 0, 0x2F, 0x6C, 0x47, 0x33, 0xCB, 0x50, 0x62, 0xF6};
    const std::vector<UInt8> data = Load(module, RS::ModuleIdType(), ResourceKey::Number(32500));
    EXPECT_EQ(data, expected);
    // Starts behind the four-byte count, at the first of the two numbers.
    Reader reader(data, 4);
    EXPECT_EQ(reader.U32(), 860318767u);
    EXPECT_EQ(reader.U32(), 4133638347u);
}

// ---- Dialogs -----------------------------------------------------------------------------------

struct Item {
    // Items are numbered from 1 in stored order, and the help anchors repeat this number to tie an
    // anchor to its item.
    UInt16 number;
    UInt16 type;
    UInt16 attributes;
    UInt16 x, y, width;
    int height; // -1: the kind stores no height (pop-up)
    // How many words there are depends on the type; DecodeDialog holds the table.
    std::vector<UInt16> words;
    std::string text;
    // Stays 0 for every type but 16, the one kind that stores an icon number.
    UInt16 icon;
    // Comes from the help resource and not from the layout, so it is filled in after all items
    // have been read.
    std::string anchor;

    // Compares every member, so a field added to Item becomes part of the dialog test without
    // further work, and the rows of the table then need it too.
    bool operator==(const Item&) const = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print both items when
// a comparison fails, in place of a dump of raw bytes.
std::ostream& operator<<(std::ostream& out, const Item& item) {
    out << "{item " << item.number << " type " << item.type << " attr " << item.attributes << " at " << item.x
        << "," << item.y << " width " << item.width << " height " << item.height << " words";
    for (UInt16 word : item.words)
        out << " " << word;
    return out << " text \"" << item.text << "\" icon " << item.icon << " anchor \"" << item.anchor << "\"}";
}

// The two resources of one dialog put together: the layout gives everything but the anchors, which
// come from the help resource of the same number.
struct Dialog {
    std::vector<UInt8> header;
    UInt16 width = 0, height = 0;
    std::string title;
    std::string anchor;
    std::vector<Item> items;
};

// Decodes GSDG and DLGH as the stored forms are laid out, independently of the compiler.
Dialog DecodeDialog(const std::vector<UInt8>& layout, const std::vector<UInt8>& help) {
    // Works in two passes: the layout first, then the anchors, which are matched to the items
    // already read. The checks are EXPECT and not ASSERT because a function that returns a value
    // cannot use the fatal form.
    Dialog dialog;
    Reader reader(layout);
    EXPECT_EQ(reader.U32(), layout.size() - 4);
    for (int i = 0; i < 8; ++i)
        dialog.header.push_back(reader.U8());
    dialog.width = reader.U16();
    dialog.height = reader.U16();
    dialog.title = reader.Text();
    const UInt16 count = reader.U16();
    // The Overran test ends the loop when the data runs out, so a damaged count does not add
    // thousands of empty items.
    for (UInt16 i = 0; i < count && !reader.Overran(); ++i) {
        Item item{};
        item.number = reader.U16();
        item.type = reader.U16();
        item.attributes = reader.U16();
        item.x = reader.U16();
        item.y = reader.U16();
        item.width = reader.U16();
        // A pop-up goes straight from its width to its words. Reading a height here would take its
        // first word and shift all that follows. -1 cannot be mistaken for a stored height, as
        // those are unsigned.
        item.height = item.type == 5 ? -1 : reader.U16();
        // The words carry no count of their own, so the type alone decides how many to read. An
        // "OK" button thus takes seven fields, two words and three bytes of text: 14 + 4 + 3 = 21
        // bytes. Type 15 has none and falls to the last branch.
        const std::size_t words = item.type == 1    ? 2
                                  : item.type == 2  ? 1
                                  : item.type == 5  ? 4
                                  : item.type == 13 ? 2
                                  : item.type == 16 ? 1
                                                    : 0;
        // An unknown type also gets zero words above. Reporting it here names the real cause,
        // since the items after it may be read from the wrong place.
        if (item.type != 1 && item.type != 2 && item.type != 5 && item.type != 13 && item.type != 15 &&
            item.type != 16)
            ADD_FAILURE() << "item " << item.number << " has the unknown type " << item.type;
        for (std::size_t w = 0; w < words; ++w)
            item.words.push_back(reader.U16());
        // These three types store a text even when it is empty, in which case a single NUL is
        // there to be read.
        if (item.type == 1 || item.type == 2 || item.type == 13)
            item.text = reader.Text();
        if (item.type == 16)
            item.icon = reader.U16();
        dialog.items.push_back(item);
    }
    // Together with the count at the start, this shows that the fields read make up the whole
    // resource.
    EXPECT_EQ(reader.Remaining(), 0u) << "bytes after the last item";

    Reader anchors(help);
    EXPECT_EQ(anchors.U32(), help.size() - 4);
    dialog.anchor = anchors.Text();
    EXPECT_EQ(anchors.U16(), count) << "the help anchors list another number of items";
    // The anchors follow the order of the layout items, each as number, zero byte and text. The
    // loop runs over the decoded items, so a different count in the help resource shows up in the
    // check before it or in the leftover bytes after it.
    for (Item& item : dialog.items) {
        EXPECT_EQ(anchors.U16(), item.number) << "help anchors out of item order";
        EXPECT_EQ(anchors.U8(), 0);
        item.anchor = anchors.Text();
    }
    EXPECT_EQ(anchors.Remaining(), 0u) << "bytes after the last anchor";
    return dialog;
}

// The expected side of the comparison. The header is missing here because both dialogs share one
// value, which the test holds itself.
struct DialogCase {
    Int16 id;
    UInt16 width, height;
    std::string title;
    std::string anchor;
    std::vector<Item> items;
};

// Each row gives an item's members in the order they are declared: number, type, attributes, x, y,
// width, height, words, text, icon, anchor. Item 4 of dialog 7001 is a pop-up, hence the height of
// -1 and the four words.
const std::vector<DialogCase> Dialogs = {
    {7000,
     360,
     165,
     "Information",
     "TRIQExporter_InformationDialog",
     {
         {1, 1, 7, 255, 132, 90, 23, {0, 0}, "OK", 0, "Button_0"},
         {2, 16, 0, 15, 10, 18, 18, {0}, "", 32700, "Icon_0"},
         {3, 13, 0x0400, 40, 5, 305, 23, {0, 0x0010}, "Model is opening in TRIQ Engineer.", 0, "LeftText_0"},
         {4,
          13,
          0,
          40,
          35,
          305,
          53,
          {0, 0},
          "To change export settings: choose a different translator at File > Interoperability > TRIQ "
          "Engineer "
          "Connection > TRIQ Engineer Export Settings.",
          0,
          "LeftText_1"},
         {5, 2, 1, 15, 95, 330, 23, {0}, "Don't show this dialog again.", 0, "CheckBox_0"},
     }},
    {7001,
     360,
     150,
     "TRIQ Engineer Export Settings",
     "TRIQExporter_ExportDialog",
     {
         {1, 1, 7, 255, 117, 90, 23, {0, 0}, "OK", 0, "Button_0"},
         {2, 1, 7, 155, 117, 90, 23, {0, 0}, "Cancel", 0, "Button_1"},
         {3, 13, 0x0400, 15, 5, 330, 23, {0, 0x0010}, "SAF Translator for Export", 0, "LeftText_0"},
         {4, 5, 0, 15, 35, 230, -1, {100, 23, 3, 0}, "", 0, "Popup_0"},
         {5, 1, 7, 255, 35, 90, 23, {0, 0}, "Details...", 0, "Button_2"},
         {6, 16, 0, 15, 68, 18, 18, {0}, "", 32700, "IconItem_0"},
         {7,
          13,
          0x0400,
          40,
          65,
          305,
          33,
          {0, 0},
          "To edit or create Translators, navigate to the SAF Translators dialog box.",
          0,
          "LeftText_1"},
         {8, 15, 0, 15, 105, 330, 2, {}, "", 0, "Separator_0"},
     }},
};

TEST_F(Catalogue, DialogLayoutsAndHelpAnchorsItemByItem) {
    for (const DialogCase& expected : Dialogs) {
        SCOPED_TRACE("dialog " + std::to_string(expected.id));
        const Dialog dialog =
            DecodeDialog(Load(module, RS::DialogLayoutType(), ResourceKey::Number(expected.id)),
                         Load(module, RS::DialogHelpType(), ResourceKey::Number(expected.id)));
        EXPECT_EQ(dialog.header, (std::vector<UInt8>{4, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(dialog.width, expected.width);
        EXPECT_EQ(dialog.height, expected.height);
        EXPECT_EQ(dialog.title, expected.title);
        EXPECT_EQ(dialog.anchor, expected.anchor);
        // Has to be fatal, as the loop below indexes both lists by the expected size.
        ASSERT_EQ(dialog.items.size(), expected.items.size());
        for (std::size_t i = 0; i < expected.items.size(); ++i)
            EXPECT_EQ(dialog.items[i], expected.items[i]);
    }
}

// ---- Icons -------------------------------------------------------------------------------------

struct GroupEntry {
    // Wider than the single byte stored for each, because the decoded value can be 256.
    UInt32 width, height;
    UInt16 planes, bits;
    // Size of the image resource this entry points to, checked against the data loaded for it.
    UInt32 bytes;
    // Number of the image resource, of type 3, in the same module.
    UInt16 id;
};

// Reads the Windows icon group layout: a header of three 16-bit fields, then 14 bytes for each
// image. The group holds no pixels, only the numbers under which CheckImage loads them.
std::vector<GroupEntry> DecodeGroup(const std::vector<UInt8>& data) {
    Reader reader(data);
    EXPECT_EQ(reader.U16(), 0);
    EXPECT_EQ(reader.U16(), 1) << "not an icon group";
    const UInt16 count = reader.U16();
    std::vector<GroupEntry> entries;
    for (UInt16 i = 0; i < count && !reader.Overran(); ++i) {
        GroupEntry entry{};
        entry.width = reader.U8();
        entry.height = reader.U8();
        // The width and height are one byte each, and 0 stands for 256, the value a byte cannot
        // hold.
        entry.width = entry.width == 0 ? 256 : entry.width;
        entry.height = entry.height == 0 ? 256 : entry.height;
        EXPECT_EQ(reader.U8(), 0) << "colour count";
        // The reserved byte is read to step past it, and its value is not checked.
        reader.U8();
        entry.planes = reader.U16();
        entry.bits = reader.U16();
        entry.bytes = reader.U32();
        entry.id = reader.U16();
        entries.push_back(entry);
    }
    EXPECT_EQ(reader.Remaining(), 0u);
    return entries;
}

// PNG stores its numbers with the highest byte first, the reverse of the resource data that Reader
// decodes. The caller must make sure that four bytes are there from the given offset.
UInt32 BigEndian32(const std::vector<UInt8>& bytes, std::size_t at) {
    return static_cast<UInt32>(bytes[at]) << 24 | static_cast<UInt32>(bytes[at + 1]) << 16 |
           static_cast<UInt32>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Checks one image of a group: a PNG of `size` pixels with 8-bit RGBA, or a 32-bit bitmap entry.
void CheckImage(GSResModule module, const GroupEntry& entry, UInt32 size, bool png) {
    // The ASSERT checks below leave this helper alone, not the calling test, which goes on with
    // the next image.
    SCOPED_TRACE("image " + std::to_string(entry.id) + ", " + std::to_string(size) + " pixels");
    EXPECT_EQ(entry.planes, 1);
    EXPECT_EQ(entry.bits, 32);
    // An entry cannot express more than 256, so the image of 512 pixels is listed as 256. Its true
    // size is checked further down in the PNG header.
    EXPECT_EQ(entry.width, std::min<UInt32>(size, 256));
    EXPECT_EQ(entry.height, std::min<UInt32>(size, 256));
    const std::vector<UInt8> image = Load(module, ResourceKey::Number(3), ResourceKey::Number(entry.id));
    ASSERT_EQ(image.size(), entry.bytes);
    // Covers every fixed offset used below: the bitmap header is 40 bytes long, and the PNG checks
    // reach up to byte 25.
    ASSERT_GE(image.size(), 40u);
    if (png) {
        const std::vector<UInt8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        ASSERT_TRUE(std::equal(signature.begin(), signature.end(), image.begin()));
        // The first chunk follows the 8-byte signature: its length at 8, its type at 12, then
        // width at 16, height at 20, bit depth at 24 and colour type at 25.
        EXPECT_EQ(std::string(image.begin() + 12, image.begin() + 16), "IHDR");
        EXPECT_EQ(BigEndian32(image, 16), size);
        EXPECT_EQ(BigEndian32(image, 20), size);
        EXPECT_EQ(image[24], 8) << "bits per channel";
        EXPECT_EQ(image[25], 6) << "colour type: RGBA";
    } else {
        Reader header(image);
        EXPECT_EQ(header.U32(), 40u);
        EXPECT_EQ(header.U32(), size);
        // An icon bitmap counts its colour rows and its mask rows in one height, so an image of 48
        // pixels states 96.
        EXPECT_EQ(header.U32(), 2 * size) << "colour rows and mask rows";
        EXPECT_EQ(header.U16(), 1);
        EXPECT_EQ(header.U16(), 32);
        EXPECT_EQ(header.U32(), 0u) << "compression";
        // The mask has one bit per pixel, each row padded to 32 bits. For 48 pixels that is (48 +
        // 31) / 32 = 2 units of 4 bytes, so 8 bytes a row and 384 in all. The image is then 40 +
        // 9216 + 384 = 9640 bytes.
        const std::size_t mask = (size + 31) / 32 * 4 * size;
        EXPECT_EQ(image.size(), 40 + size * size * 4 + mask);
    }
}

TEST_F(Catalogue, IconGroupsHoldTheirImages) {
    struct NamedGroup {
        std::string name;
        UInt32 size;
    };
    for (const NamedGroup& group : std::vector<NamedGroup>{
             {"I10001&96", 18}, {"I10001&192", 36}, {"I32700&96", 18}, {"I32700&192", 36}}) {
        SCOPED_TRACE(group.name);
        const std::vector<GroupEntry> entries =
            DecodeGroup(Load(module, ResourceKey::Number(14), ResourceKey::Name(group.name)));
        ASSERT_EQ(entries.size(), 1u);
        CheckImage(module, entries[0], group.size, true);
    }
    const std::vector<GroupEntry> entries =
        DecodeGroup(Load(module, ResourceKey::Number(14), ResourceKey::Number(1)));
    const std::vector<UInt32> sizes = {256, 128, 96, 64, 48, 32, 16};
    ASSERT_EQ(entries.size(), sizes.size());
    std::set<UInt16> ids;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        CheckImage(module, entries[i], sizes[i], i < 1);
        ids.insert(entries[i].id);
    }
    EXPECT_EQ(ids.size(), sizes.size()) << "two entries share an image";
}

TEST_F(Catalogue, IconNamesAreFoundWithoutRegardToCase) {
    // As on Windows, where names are kept in upper case.
    EXPECT_TRUE(Exists(module, ResourceKey::Number(14), ResourceKey::Name("i32700&96")));
    // A name that differs just in its last digits must not match, so the lookup compares the whole
    // name.
    EXPECT_FALSE(Exists(module, ResourceKey::Number(14), ResourceKey::Name("I32700&48")));
}

TEST_F(Catalogue, ManifestAsksForTheCallersLevelOnly) {
    const std::vector<UInt8> data = Load(module, ResourceKey::Number(24), ResourceKey::Number(2));
    const std::string manifest(data.begin(), data.end());
    EXPECT_EQ(manifest.size(), 381u);
    // rfind with position 0 can match only at the very start, so nothing may stand before the
    // declaration.
    EXPECT_EQ(manifest.rfind("<?xml", 0), 0u);
    EXPECT_NE(manifest.find("encoding=\"UTF-8\""), std::string::npos);
    // The \s+ parts let the attributes stand on separate lines, but their order is fixed.
    const std::regex level(R"(<requestedExecutionLevel\s+level="asInvoker"\s+uiAccess="false"\s*/>)");
    EXPECT_TRUE(std::regex_search(manifest, level)) << manifest;
    std::set<std::string> elements;
    // Matches opening tags alone: in "</security>" and "<?xml" the character after '<' is not a
    // letter. Comparing the whole set makes the test fail on an added element as well as on a
    // missing one.
    const std::regex element(R"(<([A-Za-z][A-Za-z0-9]*))");
    for (auto match = std::sregex_iterator(manifest.begin(), manifest.end(), element);
         match != std::sregex_iterator(); ++match)
        elements.insert((*match)[1]);
    EXPECT_EQ(elements, (std::set<std::string>{"assembly", "trustInfo", "security", "requestedPrivileges",
                                               "requestedExecutionLevel"}));
}

// ---- The tree as a whole -------------------------------------------------------------------------

TEST_F(Catalogue, ModuleHoldsTheCompiledTreeByteForByte) {
    // On Windows this compares what windres made of the generated script with the compiler's own
    // tree; on Linux it checks the embedding. Both include the icon image numbers.
    const std::vector<UInt8> block = ReadFileBytes(TRIQ_RESOURCE_TREE_FILE);
    std::vector<RS::Impl::DirectoryEntry> tree;
    ASSERT_TRUE(RS::Impl::ParseResourceDirectory(block.data(), block.size(), tree));
    EXPECT_EQ(tree.size(), 26u); // 9 of the host's types, 1 manifest, 5 icon groups, 11 images
    for (const RS::Impl::DirectoryEntry& entry : tree) {
        SCOPED_TRACE((entry.type.IsName() ? entry.type.name : std::to_string(entry.type.number)) + " " +
                     (entry.name.IsName() ? entry.name.name : std::to_string(entry.name.number)));
        EXPECT_EQ(entry.language, 1033);
        EXPECT_EQ(Load(module, entry.type, entry.name),
                  std::vector<UInt8>(entry.data.begin(), entry.data.end()));
    }
}

} // namespace
