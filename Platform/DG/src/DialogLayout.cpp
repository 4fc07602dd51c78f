/*
 * Decodes the little-endian bytes of a dialog's layout, and of the help anchors that go with it,
 * into a DialogLayout. One Reader walks each block from front to back, and the first read or check
 * that fails writes its offset and reason into the caller's LayoutError and ends the parse with
 * false. The layout has to be parsed first, because the anchors are checked against its item
 * count. Both parsers collect into locals and touch the caller's layout only once the whole block
 * has been accepted.
 */
#include "DG/DialogLayout.hpp"

#include <cstring>

namespace DG {

std::string LayoutError::ToString() const {
    return "at byte " + std::to_string(offset) + ": " + what;
}

namespace {

// Bounds-checked little-endian reading; every read names what it was reading when data runs out.
class Reader {
public:
    Reader(const std::vector<UInt8>& data, LayoutError& error) : data(data), error(error) {}

    std::size_t Position() const { return position; }
    // Relies on position never passing data.size(); the subtraction is unsigned and would
    // otherwise wrap to a huge count.
    std::size_t Remaining() const { return data.size() - position; }

    bool Fail(std::size_t at, std::string what) {
        error.offset = at;
        error.what = std::move(what);
        return false;
    }

    bool Word(UInt16& value, const std::string& what) {
        if (Remaining() < 2)
            return Fail(position, "the data ends inside " + what);
        // The low byte comes first: 0x59 0x1B gives 0x1B59, which is 7001.
        value = static_cast<UInt16>(data[position] | (data[position + 1] << 8));
        position += 2;
        return true;
    }

    bool SignedWord(Int16& value, const std::string& what) {
        UInt16 raw = 0;
        if (!Word(raw, what))
            return false;
        value = static_cast<Int16>(raw);
        return true;
    }

    bool Byte(UInt8& value, const std::string& what) {
        if (Remaining() < 1)
            return Fail(position, "the data ends inside " + what);
        value = data[position++];
        return true;
    }

    // Takes the bytes up to the next zero byte and steps over that byte as well, so an empty text
    // still uses up one. A missing terminator is reported at the text's first byte, and position
    // stays there.
    bool Text(std::string& value, const std::string& what) {
        const auto begin = data.begin() + static_cast<std::ptrdiff_t>(position);
        std::size_t length = 0;
        while (position + length < data.size() && data[position + length] != 0)
            ++length;
        if (position + length >= data.size())
            return Fail(position, what + " is not terminated before the end of the data");
        value.assign(begin, begin + static_cast<std::ptrdiff_t>(length));
        position += length + 1;
        return true;
    }

    // Does no bounds check of its own; the caller compares Remaining() with count first.
    void Skip(std::size_t count) { position += count; }

    // The leading byte count must describe exactly the bytes that follow it.
    bool ByteCount() {
        if (data.size() < 4)
            return Fail(0, "the data ends inside its byte count (" + std::to_string(data.size()) + " bytes)");
        // Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24
        // would not fit a signed int.
        const UInt32 count = static_cast<UInt32>(data[0]) | (static_cast<UInt32>(data[1]) << 8) |
                             (static_cast<UInt32>(data[2]) << 16) | (static_cast<UInt32>(data[3]) << 24);
        // The size check above keeps this subtraction from wrapping. The smallest layout, with an
        // empty title and no items, is 4 + 8 + 2 + 2 + 1 + 2 = 19 bytes and must say 15.
        if (count != data.size() - 4)
            return Fail(0, "the byte count says " + std::to_string(count) + " bytes follow, but " +
                               std::to_string(data.size() - 4) + " do");
        position = 4;
        return true;
    }

private:
    const std::vector<UInt8>& data;
    LayoutError& error;
    std::size_t position = 0;
};

bool IsKnownKind(UInt16 code) {
    switch (static_cast<ItemKind>(code)) {
    case ItemKind::Button:
    case ItemKind::CheckBox:
    case ItemKind::PopUp:
    case ItemKind::StaticText:
    case ItemKind::Separator:
    case ItemKind::Icon:
        return true;
    }
    return false;
}

// Reads `count` further words of an item into its word list.
bool Words(Reader& reader, LayoutItem& item, int count, const std::string& what) {
    for (int i = 0; i < count; ++i) {
        UInt16 word = 0;
        if (!reader.Word(word, what))
            return false;
        item.words.push_back(word);
    }
    return true;
}

// Records carry no length, so the fields have to be read in this order and with exactly these
// sizes, or everything after them is misread. A button labelled OK takes 12 bytes up to and
// including its width, 6 for three words and 3 for the text, 21 in all.
bool ItemRecord(Reader& reader, Int16 expectedNumber, LayoutItem& item) {
    const std::size_t start = reader.Position();
    const std::string name = "item " + std::to_string(expectedNumber);
    UInt16 type = 0;
    if (!reader.SignedWord(item.number, "the number of " + name))
        return false;
    // Numbers must run 1, 2, 3 without gaps, which is what allows DialogModel::Find to use number
    // - 1 as an index.
    if (item.number != expectedNumber)
        return reader.Fail(start, "item number " + std::to_string(item.number) + " where " +
                                      std::to_string(expectedNumber) + " is due");
    if (!reader.Word(type, "the type code of " + name))
        return false;
    // The type code lies two bytes into the record, after the item number, hence start + 2.
    // Unknown codes have to stop here, because nothing tells how long their records are.
    if (!IsKnownKind(type))
        return reader.Fail(start + 2, name + " has the unknown type code " + std::to_string(type));
    item.kind = static_cast<ItemKind>(type);
    if (!reader.Word(item.attributes, "the attribute word of " + name) ||
        !reader.SignedWord(item.x, "the position of " + name) ||
        !reader.SignedWord(item.y, "the position of " + name) ||
        !reader.Word(item.width, "the width of " + name))
        return false;

    const std::string rest = "the record of " + name;
    switch (item.kind) {
    case ItemKind::Button: // height, 0, 0, text
        if (!Words(reader, item, 3, rest) || !reader.Text(item.text, "the text of " + name))
            return false;
        break;
    case ItemKind::CheckBox: // height, 0, text
        if (!Words(reader, item, 2, rest) || !reader.Text(item.text, "the text of " + name))
            return false;
        break;
    case ItemKind::PopUp: // list height, height, two more words; no text
        if (!Words(reader, item, 4, rest))
            return false;
        break;
    case ItemKind::StaticText: // height, 0, second attribute word, text
        if (!Words(reader, item, 3, rest) || !reader.Text(item.text, "the text of " + name))
            return false;
        break;
    case ItemKind::Separator: // height
        if (!Words(reader, item, 1, rest))
            return false;
        break;
    case ItemKind::Icon: // height, 0, icon id
        if (!Words(reader, item, 3, rest))
            return false;
        item.iconId = item.words[2];
        break;
    }
    // A pop-up's first word is the height of its list, so its own height is the second: words 120,
    // 20, 0, 0 give 20. Each kind has read at least one word by now, so the index exists.
    item.height = item.kind == ItemKind::PopUp ? item.words[1] : item.words[0];
    return true;
}

} // namespace

bool ParseDialogLayout(const std::vector<UInt8>& data, DialogLayout& layout, LayoutError& error) {
    static const UInt8 header[8] = {4, 0, 0, 0, 0, 0, 0, 0};
    Reader reader(data, error);
    DialogLayout result;
    if (!reader.ByteCount())
        return false;
    if (reader.Remaining() < sizeof header)
        return reader.Fail(reader.Position(), "the data ends inside the layout header");
    if (std::memcmp(data.data() + 4, header, sizeof header) != 0)
        return reader.Fail(4, "the layout header is not 04 00 00 00 00 00 00 00");
    reader.Skip(sizeof header);
    UInt16 itemCount = 0;
    if (!reader.Word(result.width, "the dialog's width") ||
        !reader.Word(result.height, "the dialog's height") || !reader.Text(result.title, "the title") ||
        !reader.Word(itemCount, "the item count"))
        return false;
    for (UInt16 i = 0; i < itemCount; ++i) {
        LayoutItem item;
        if (!ItemRecord(reader, static_cast<Int16>(i + 1), item))
            return false;
        result.items.push_back(std::move(item));
    }
    if (reader.Remaining() != 0)
        return reader.Fail(reader.Position(),
                           std::to_string(reader.Remaining()) + " bytes follow the last item's record");
    layout = std::move(result);
    return true;
}

bool ParseDialogHelp(const std::vector<UInt8>& data, DialogLayout& layout, LayoutError& error) {
    Reader reader(data, error);
    std::string dialogAnchor;
    UInt16 itemCount = 0;
    if (!reader.ByteCount() || !reader.Text(dialogAnchor, "the dialog's anchor name"))
        return false;
    const std::size_t countAt = reader.Position();
    if (!reader.Word(itemCount, "the item count"))
        return false;
    // Equal counts also keep the index into layout.items in range when the anchors are stored
    // below.
    if (itemCount != layout.items.size())
        return reader.Fail(countAt, "anchors for " + std::to_string(itemCount) +
                                        " items, but the layout has " + std::to_string(layout.items.size()));
    // Held back until the end, so that damage in a later anchor does not leave the layout with
    // only some anchors set.
    std::vector<std::string> anchors;
    for (UInt16 i = 0; i < itemCount; ++i) {
        const std::size_t start = reader.Position();
        const std::string name = "the anchor of item " + std::to_string(i + 1);
        Int16 number = 0;
        UInt8 separator = 0;
        std::string anchor;
        if (!reader.SignedWord(number, name))
            return false;
        if (number != i + 1)
            return reader.Fail(start, "anchor for item " + std::to_string(number) + " where item " +
                                          std::to_string(i + 1) + " is due");
        // One byte stands between number and name; consuming it puts the reader at the start of
        // the anchor text.
        if (!reader.Byte(separator, name) || !reader.Text(anchor, name))
            return false;
        anchors.push_back(std::move(anchor));
    }
    if (reader.Remaining() != 0)
        return reader.Fail(reader.Position(),
                           std::to_string(reader.Remaining()) + " bytes follow the last item's anchor");
    layout.helpAnchor = std::move(dialogAnchor);
    for (std::size_t i = 0; i < anchors.size(); ++i)
        layout.items[i].helpAnchor = std::move(anchors[i]);
    return true;
}

} // namespace DG
