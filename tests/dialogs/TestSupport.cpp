/*
 * Builds dialog resources as little-endian byte vectors and puts the tests' own reader, driver and
 * transcript sink into the dialog manager. LayoutBytes collects header and item records
 * separately; Bytes() joins them with the item count in between and sets the byte count last. The
 * scoped classes install their hook in the constructor and set it to null in the destructor. They
 * do not restore an earlier hook, so when two of a kind are nested, the outer one's is gone once
 * the inner one ends.
 */
#include "TestSupport.hpp"

#include <gtest/gtest.h>

// Low byte first: 360 is 0x0168 and is stored as 68 01.
void PutWord(std::vector<UInt8>& data, UInt16 value) {
    data.push_back(static_cast<UInt8>(value & 0xFF));
    data.push_back(static_cast<UInt8>(value >> 8));
}

void PutText(std::vector<UInt8>& data, const std::string& text) {
    data.insert(data.end(), text.begin(), text.end());
    data.push_back(0);
}

// The count leaves out its own four bytes: data of 304 bytes stores 300, as 2C 01 00 00. Those
// four bytes must already exist, because a shorter vector makes the subtraction wrap and the loop
// write out of bounds.
void FixByteCount(std::vector<UInt8>& data) {
    const auto count = static_cast<UInt32>(data.size() - 4);
    for (int i = 0; i < 4; ++i)
        data[static_cast<std::size_t>(i)] = static_cast<UInt8>(count >> (8 * i));
}

LayoutBytes::LayoutBytes(UInt16 width, UInt16 height, const std::string& title) {
    // The first four bytes are a placeholder for the byte count. These twelve bytes and the two
    // size words put the title at offset 16.
    head = {0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    PutWord(head, width);
    PutWord(head, height);
    PutText(head, title);
}

void LayoutBytes::ItemHead(DG::ItemKind kind, UInt16 attributes, Int16 x, Int16 y, UInt16 width) {
    // The count is raised before it is written, so items are numbered from 1 in the order of the
    // calls. Tests click items by these numbers, so moving a call renumbers what follows.
    PutWord(body, ++count);
    PutWord(body, static_cast<UInt16>(kind));
    PutWord(body, attributes);
    PutWord(body, static_cast<UInt16>(x));
    PutWord(body, static_cast<UInt16>(y));
    PutWord(body, width);
}

LayoutBytes& LayoutBytes::Button(Int16 x, Int16 y, UInt16 width, UInt16 height, const std::string& text) {
    ItemHead(DG::ItemKind::Button, 7, x, y, width);
    PutWord(body, height);
    PutWord(body, 0);
    PutWord(body, 0);
    PutText(body, text);
    return *this;
}

LayoutBytes& LayoutBytes::CheckBox(Int16 x, Int16 y, UInt16 width, UInt16 height, const std::string& text) {
    ItemHead(DG::ItemKind::CheckBox, 1, x, y, width);
    PutWord(body, height);
    PutWord(body, 0);
    PutText(body, text);
    return *this;
}

LayoutBytes& LayoutBytes::PopUp(Int16 x, Int16 y, UInt16 width, UInt16 listHeight, UInt16 height) {
    ItemHead(DG::ItemKind::PopUp, 0, x, y, width);
    // Here the list height comes before the height, while the other kinds store the height right
    // after the width. No text follows.
    PutWord(body, listHeight);
    PutWord(body, height);
    PutWord(body, 3);
    PutWord(body, 0);
    return *this;
}

LayoutBytes& LayoutBytes::Text(Int16 x, Int16 y, UInt16 width, UInt16 height, const std::string& text) {
    ItemHead(DG::ItemKind::StaticText, 0x0400, x, y, width);
    PutWord(body, height);
    PutWord(body, 0);
    PutWord(body, 0x0010);
    PutText(body, text);
    return *this;
}

LayoutBytes& LayoutBytes::Separator(Int16 x, Int16 y, UInt16 width, UInt16 height) {
    ItemHead(DG::ItemKind::Separator, 0, x, y, width);
    PutWord(body, height);
    return *this;
}

LayoutBytes& LayoutBytes::Icon(Int16 x, Int16 y, UInt16 width, UInt16 height, UInt16 iconId) {
    ItemHead(DG::ItemKind::Icon, 0, x, y, width);
    PutWord(body, height);
    PutWord(body, 0);
    PutWord(body, iconId);
    return *this;
}

std::vector<UInt8> LayoutBytes::Bytes() const {
    // Works on a copy of the header, so the builder stays unchanged and Bytes() can be called
    // again.
    std::vector<UInt8> data = head;
    PutWord(data, count);
    data.insert(data.end(), body.begin(), body.end());
    FixByteCount(data);
    return data;
}

std::vector<UInt8> HelpBytes(const std::string& dialogAnchor, const std::vector<std::string>& itemAnchors) {
    std::vector<UInt8> data = {0, 0, 0, 0};
    PutText(data, dialogAnchor);
    PutWord(data, static_cast<UInt16>(itemAnchors.size()));
    for (std::size_t i = 0; i < itemAnchors.size(); ++i) {
        PutWord(data, static_cast<UInt16>(i + 1));
        // A zero byte separates the item number from the name, so an entry named "A" takes 2 + 1 +
        // 2 = 5 bytes.
        data.push_back(0);
        PutText(data, itemAnchors[i]);
    }
    FixByteCount(data);
    return data;
}

std::vector<UInt8> ExportSettingsLayout() {
    return LayoutBytes(360, 150, "TRIQ Engineer Export Settings")
        .Button(255, 117, 90, 23, "OK")
        .Button(155, 117, 90, 23, "Cancel")
        .Text(15, 5, 330, 23, "SAF Translator for Export")
        .PopUp(15, 35, 230, 100, 23)
        .Button(255, 35, 90, 23, "Details...")
        .Icon(15, 68, 18, 18, 32700)
        .Text(40, 65, 305, 33, "To edit or create Translators, navigate to the SAF Translators dialog box.")
        .Separator(15, 105, 330, 2)
        .Bytes();
}

std::vector<UInt8> InformationLayout() {
    return LayoutBytes(360, 165, "Information")
        .Button(255, 132, 90, 23, "OK")
        .Icon(15, 10, 18, 18, 32700)
        .Text(40, 5, 305, 23, "Model is opening in TRIQ Engineer.")
        .Text(40, 35, 305, 53, "To change export settings: ...")
        .CheckBox(15, 95, 330, 23, "Don't show this dialog again.")
        .Bytes();
}

ScopedLayouts::ScopedLayouts(std::map<Int16, std::vector<UInt8>> layoutsIn,
                             std::map<Int16, std::vector<UInt8>> helpsIn)
    : layouts(std::move(layoutsIn)), helps(std::move(helpsIn)) {
    // The reader refers to this object's maps, so it must be removed before they are destroyed;
    // the destructor's body does that.
    DG::SetResourceReader(
        [this](GSResModule resModule, const RS::ResourceKey& type, Int16 resId, std::vector<UInt8>& data) {
            if (!type.IsName() && type.number == RS::IconGroupType().number)
                return resModule == kIconModule; // every icon, there only
            // Types other than GSDG are looked up in helps. An id that is not in the map answers
            // false, which is how a test presents a missing resource.
            const auto& source = type.name == "GSDG" ? layouts : helps;
            const auto found = source.find(resId);
            if (found == source.end())
                return false;
            data = found->second;
            return true;
        });
}

ScopedLayouts::~ScopedLayouts() {
    DG::SetResourceReader(nullptr);
}

ScopedDriver::ScopedDriver(std::unique_ptr<DG::DialogDriver> driver) {
    DG::SetDialogDriver(std::move(driver));
}
ScopedDriver::~ScopedDriver() {
    DG::SetDialogDriver(nullptr);
}

TranscriptCapture::TranscriptCapture() {
    // The sink appends to this object's lines, so it must not outlive them.
    DG::SetTranscriptSink([this](const std::string& line) { lines.push_back(line); });
}
TranscriptCapture::~TranscriptCapture() {
    DG::SetTranscriptSink(nullptr);
}

std::string TranscriptCapture::Text() const {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::unique_ptr<DG::DialogDriver> Script(const std::string& text) {
    std::string error;
    std::unique_ptr<DG::DialogDriver> driver = DG::CreateScriptedDriver(text, "scenario.txt", error);
    // Neither check is fatal: after a parse failure the test is marked as failed, but the caller
    // still receives the returned pointer, which may be null.
    EXPECT_NE(driver, nullptr) << error;
    EXPECT_EQ(error, "");
    return driver;
}
