/*
 * Feeds stored dialog layouts and help anchors, whole and deliberately damaged, to the DG parsers
 * and to DG::ModalDialog, and checks the fields, error offsets and messages that come back. Good
 * data comes from LayoutBytes and HelpBytes, and damage is made by patching, cutting or extending
 * those bytes at known offsets. After a change of length FixByteCount has to run, unless the wrong
 * count is itself under test, or parsing stops at the count before it reaches the intended damage.
 * The last tests serve the bytes through ScopedLayouts, which must be in place before the dialog
 * is constructed.
 */
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using DG::ItemKind;

// Offsets in ExportSettingsLayout(): the title starts at 16, item 1 after the title's NUL and the
// item count.
constexpr std::size_t kTitleOffset = 16;
// sizeof counts the title's 29 characters and its NUL, so this is 16 + 30 + 2 = 48, with the item
// count at 46. The literal must stay equal to the title in ExportSettingsLayout(), or the patches
// below hit other bytes.
constexpr std::size_t kFirstItemOffset = kTitleOffset + sizeof("TRIQ Engineer Export Settings") + 2;

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
// After a failed parse the test is marked as failed, but the caller still gets whatever the parser
// left in the layout.
DG::DialogLayout Parse(const std::vector<UInt8>& data) {
    DG::DialogLayout layout;
    DG::LayoutError error;
    EXPECT_TRUE(DG::ParseDialogLayout(data, layout, error)) << error.ToString();
    return layout;
}

TEST(DialogLayout, ReadsEveryFieldOfTheExportSettingsLayout) {
    DG::DialogLayout layout = Parse(ExportSettingsLayout());
    EXPECT_EQ(layout.width, 360);
    EXPECT_EQ(layout.height, 150);
    EXPECT_EQ(layout.title, "TRIQ Engineer Export Settings");

    struct Expected {
        ItemKind kind;
        Int16 x, y;
        UInt16 width, height;
        const char* text;
        UInt16 iconId;
    };
    // Row 0 is item 1, so the rows have to follow the order of calls in ExportSettingsLayout().
    // Kinds stored without a text expect an empty one, and kinds without an icon expect 0.
    const std::vector<Expected> expected = {
        {ItemKind::Button, 255, 117, 90, 23, "OK", 0},
        {ItemKind::Button, 155, 117, 90, 23, "Cancel", 0},
        {ItemKind::StaticText, 15, 5, 330, 23, "SAF Translator for Export", 0},
        {ItemKind::PopUp, 15, 35, 230, 23, "", 0},
        {ItemKind::Button, 255, 35, 90, 23, "Details...", 0},
        {ItemKind::Icon, 15, 68, 18, 18, "", 32700},
        {ItemKind::StaticText, 40, 65, 305, 33,
         "To edit or create Translators, navigate to the SAF Translators dialog box.", 0},
        {ItemKind::Separator, 15, 105, 330, 2, "", 0},
    };
    // Fatal, because the loop indexes layout.items by the expected count.
    ASSERT_EQ(layout.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const DG::LayoutItem& item = layout.items[i];
        SCOPED_TRACE("item " + std::to_string(i + 1));
        EXPECT_EQ(item.number, static_cast<Int16>(i + 1));
        EXPECT_EQ(item.kind, expected[i].kind);
        EXPECT_EQ(item.x, expected[i].x);
        EXPECT_EQ(item.y, expected[i].y);
        EXPECT_EQ(item.width, expected[i].width);
        EXPECT_EQ(item.height, expected[i].height);
        EXPECT_EQ(item.text, expected[i].text);
        EXPECT_EQ(item.iconId, expected[i].iconId);
    }
    // The words are those after the width and before the text. A pop-up stores its list height,
    // 100, ahead of its height, 23, so the height must come from the second word; the static text
    // below has it in the first.
    EXPECT_EQ(layout.items[3].words, (std::vector<UInt16>{100, 23, 3, 0})) << "the pop-up's words as stored";
    EXPECT_EQ(layout.items[2].words, (std::vector<UInt16>{23, 0, 0x0010}));
    EXPECT_EQ(layout.items[0].attributes, 7);

    DG::LayoutError error;
    std::vector<std::string> anchors = {"Button_0", "Button_1",   "LeftText_0", "Popup_0",
                                        "Button_2", "IconItem_0", "LeftText_1", "Separator_0"};
    // The anchors go into the layout parsed above, in item order, so eight items need eight names.
    // Index 5 is item 6, the icon.
    ASSERT_TRUE(DG::ParseDialogHelp(HelpBytes("TRIQExporter_ExportDialog", anchors), layout, error))
        << error.ToString();
    EXPECT_EQ(layout.helpAnchor, "TRIQExporter_ExportDialog");
    EXPECT_EQ(layout.items[5].helpAnchor, "IconItem_0");
}

TEST(DialogLayout, ADialogWithoutItemsIsValid) {
    const DG::DialogLayout layout = Parse(LayoutBytes(100, 50, "").Bytes());
    EXPECT_EQ(layout.width, 100);
    EXPECT_TRUE(layout.items.empty());
}

// Every prefix of a good layout is damaged: with its byte count left as it was, and with the count
// made to fit the shorter data.
TEST(DialogLayout, EveryTruncationIsRefusedWithinTheData) {
    const std::vector<UInt8> good = ExportSettingsLayout();
    for (std::size_t size = 0; size < good.size(); ++size) {
        std::vector<UInt8> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        DG::DialogLayout layout;
        DG::LayoutError error;
        // Below four bytes the count itself is incomplete; from four on it still gives the full
        // length. Both are expected to fail at offset 0.
        EXPECT_FALSE(DG::ParseDialogLayout(cut, layout, error)) << "cut at " << size;
        EXPECT_EQ(error.offset, 0u) << "a wrong byte count is found first, cut at " << size;
        // FixByteCount subtracts 4 from the size and writes four bytes, so a shorter vector would
        // be written past its end.
        if (size < 4)
            continue;
        FixByteCount(cut);
        // Clears the result of the first parse, so that the offset and text checked below come
        // from the second.
        error = {};
        EXPECT_FALSE(DG::ParseDialogLayout(cut, layout, error)) << "cut at " << size;
        // An offset equal to the size is allowed: it is the point where the data runs out.
        EXPECT_LE(error.offset, size) << "cut at " << size << ": " << error.ToString();
        EXPECT_FALSE(error.what.empty());
    }
}

TEST(DialogLayout, DamageIsReportedWithItsOffset) {
    struct Case {
        const char* description;
        std::function<void(std::vector<UInt8>&)> damage;
        std::size_t offset;
        const char* what;
    };
    // The offset just past the good data, where both a surplus byte and a missing ninth item are
    // noticed.
    const std::size_t end = ExportSettingsLayout().size();
    // The offsets follow from the record sizes. A button has 18 bytes before its text, while a
    // whole separator has 14. With a separator's code in item 1 the parser looks for item 2 at 48
    // + 14 = 62, finds the first of the button's zero words there, and so complains about item
    // number 0 and not about the type.
    const std::vector<Case> cases = {
        {"a byte count larger than the data", [](auto& d) { d[0] += 1; }, 0, "byte count says"},
        {"a changed header", [](auto& d) { d[4] = 5; }, 4, "header"},
        {"an unknown type code", [](auto& d) { d[kFirstItemOffset + 2] = 3; }, kFirstItemOffset + 2,
         "unknown type code 3"},
        {"a separator's code on a button's record", [](auto& d) { d[kFirstItemOffset + 2] = 15; },
         kFirstItemOffset + 14, "item number 0 where 2 is due"},
        {"an item number out of order", [](auto& d) { d[kFirstItemOffset] = 2; }, kFirstItemOffset,
         "item number 2 where 1 is due"},
        {"an extra byte after the last item",
         [](auto& d) {
             d.push_back(0);
             FixByteCount(d);
         },
         end, "1 bytes follow the last item"},
        {"an item count larger than the items", [](auto& d) { d[kFirstItemOffset - 2] = 9; }, end,
         "the data ends inside the number of item 9"},
        {"a title without its end",
         [](auto& d) {
             // Leaves "TRI" without a NUL. The error is due at the title's start, 16, not at the
             // end of the data, 19.
             d.resize(kTitleOffset + 3);
             FixByteCount(d);
         },
         kTitleOffset, "title is not terminated"},
    };
    for (const Case& testCase : cases) {
        std::vector<UInt8> data = ExportSettingsLayout();
        testCase.damage(data);
        DG::DialogLayout layout;
        DG::LayoutError error;
        EXPECT_FALSE(DG::ParseDialogLayout(data, layout, error)) << testCase.description;
        EXPECT_EQ(error.offset, testCase.offset) << testCase.description << ": " << error.ToString();
        EXPECT_NE(error.what.find(testCase.what), std::string::npos)
            << testCase.description << ": " << error.what;
    }
}

TEST(DialogLayout, HelpAnchorsMustMatchTheItems) {
    const DG::DialogLayout layout =
        Parse(LayoutBytes(100, 50, "T").Button(0, 0, 10, 10, "A").Text(0, 0, 1, 1, "B").Bytes());
    std::vector<UInt8> swapped = HelpBytes("D", {"A", "B"});
    // Skips the byte count (4), "D" with its NUL (2) and the anchor count (2), which gives byte 8,
    // the low byte of the first item number.
    swapped[4 + 2 + 2] = 2; // first anchor names item 2
    std::vector<UInt8> trailing = HelpBytes("D", {"A", "B"});
    trailing.push_back('x');
    FixByteCount(trailing);
    const struct {
        const char* description;
        std::vector<UInt8> data;
        const char* what;
    } cases[] = {
        {"one anchor short", HelpBytes("D", {"A"}), "anchors for 1 items, but the layout has 2"},
        {"anchors out of order", swapped, "anchor for item 2 where item 1 is due"},
        {"bytes after the last anchor", trailing, "1 bytes follow"},
        {"cut inside an anchor name",
         [] {
             auto d = HelpBytes("D", {"A", "B"});
             // Removes just the NUL of the last name, "B"; the corrected byte count lets the
             // parser get that far.
             d.resize(d.size() - 1);
             FixByteCount(d);
             return d;
         }(),
         "not terminated"},
    };
    for (const auto& testCase : cases) {
        DG::DialogLayout copy = layout;
        DG::LayoutError error;
        EXPECT_FALSE(DG::ParseDialogHelp(testCase.data, copy, error)) << testCase.description;
        EXPECT_NE(error.what.find(testCase.what), std::string::npos)
            << testCase.description << ": " << error.what;
        // In the trailing and cut cases the anchor of item 1 is readable in itself, so this shows
        // that anchors reach the layout only after the whole resource has passed.
        EXPECT_TRUE(copy.items[0].helpAnchor.empty()) << "a damaged DLGH changes nothing";
    }
}

// A dialog whose resources are damaged or missing is never shown, and says why on stderr.
TEST(DialogLayout, DamagedOrMissingResourcesMakeAnInvalidDialog) {
    std::vector<UInt8> damaged = ExportSettingsLayout();
    // Byte 48 + 2 = 50 is the low byte of item 1's type code, the offset the first message below
    // must name.
    damaged[kFirstItemOffset + 2] = 99;
    const struct {
        const char* description;
        std::map<Int16, std::vector<UInt8>> layouts;
        std::map<Int16, std::vector<UInt8>> helps;
        std::string message;
    } cases[] = {
        {"damaged layout",
         {{kExportDialog, damaged}},
         {},
         "DG: dialog 7001: damaged layout (GSDG 7001) at byte " + std::to_string(kFirstItemOffset + 2) +
             ": item 1 has the unknown type code 99"},
        {"missing layout", {}, {}, "DG: dialog 7001: no layout (GSDG 7001)"},
        {"damaged help anchors",
         {{kExportDialog, ExportSettingsLayout()}},
         {{kExportDialog, HelpBytes("D", {"A"})}},
         "DG: dialog 7001: damaged help anchors (DLGH 7001) at byte"},
    };
    for (const auto& testCase : cases) {
        // Reader, driver and transcript are installed before the dialog is built, and are undone
        // after it is destroyed, since locals go in reverse order.
        ScopedLayouts resources(testCase.layouts, testCase.helps);
        int dialogsRun = 0;
        ScopedDriver driver(DG::CreateProgrammaticDriver(
            [&](DG::DialogSession& session) {
                ++dialogsRun;
                session.CloseByUser();
            },
            nullptr));
        TranscriptCapture transcript;
        // The capture spans the constructor alone, so the reason has to be written while the
        // dialog is built, not at Invoke().
        testing::internal::CaptureStderr();
        DG::ModalDialog dialog(1, kExportDialog, 1);
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_NE(stderrText.find(testCase.message), std::string::npos)
            << testCase.description << ": " << stderrText;
        EXPECT_FALSE(dialog.IsValid()) << testCase.description;
        EXPECT_EQ(dialog.GetItemCount(), 0) << testCase.description;
        EXPECT_FALSE(DG::Button(dialog, 1).IsValid());
        EXPECT_FALSE(dialog.Invoke()) << testCase.description;
        EXPECT_EQ(dialogsRun, 0) << testCase.description << ": nothing is shown";
        // Building and invoking together may leave one line. Its title is empty even with damaged
        // help anchors, where the layout itself is good. rfind from position 0 tests for a prefix.
        ASSERT_EQ(transcript.lines.size(), 1u) << testCase.description;
        EXPECT_EQ(transcript.lines[0].rfind("dialog 7001 \"\" not shown: ", 0), 0u) << transcript.lines[0];
    }
}

TEST(DialogLayout, HelpAnchorsAreOptional) {
    // Without a map of helps the reader answers false for DLGH. Unlike damaged anchors, missing
    // ones leave the dialog valid.
    ScopedLayouts resources({{kExportDialog, ExportSettingsLayout()}});
    DG::ModalDialog dialog(1, kExportDialog, 1);
    EXPECT_TRUE(dialog.IsValid());
    EXPECT_EQ(dialog.GetItemCount(), 8);
    EXPECT_EQ(dialog.GetTitle(), "TRIQ Engineer Export Settings");
}

} // namespace
