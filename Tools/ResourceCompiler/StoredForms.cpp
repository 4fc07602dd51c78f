/*
 * Turns resource data in memory into byte blocks that open with a 32-bit count. Each form function
 * fills its own Writer field by field and ends with Finish, which sets the count. Numbers go out
 * low byte first, strings end in a zero byte and nothing is padded, so the order of the calls is
 * the stored format.
 */
#include "StoredForms.hpp"

#include <stdexcept>

namespace TriqRc {

namespace {

class Writer {
public:
    // Holds four bytes free for the count, so that nothing has to be shifted later.
    Writer() { bytes.resize(4); }
    void U8(std::uint8_t value) { bytes.push_back(value); }
    void U16(std::uint16_t value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void U32(std::uint32_t value) {
        U16(static_cast<std::uint16_t>(value));
        U16(static_cast<std::uint16_t>(value >> 16));
    }
    void Text(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    // The leading byte count goes in last, once the size is known.
    std::vector<std::uint8_t> Finish() {
        // The count leaves out its own four bytes: ModuleIdForm writes 8 bytes of data, so its
        // block of 12 begins 08 00 00 00. The bytes are moved out below, so call this once per
        // Writer.
        const auto count = static_cast<std::uint32_t>(bytes.size() - 4);
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<std::uint8_t>(count >> (8 * i));
        return std::move(bytes);
    }

private:
    std::vector<std::uint8_t> bytes;
};

} // namespace

std::size_t ItemWordCount(ItemKind kind) {
    switch (kind) {
    case ItemKind::Button:
        return 2;
    case ItemKind::CheckBox:
        return 1;
    case ItemKind::PopUp:
        return 4;
    case ItemKind::StaticText:
        return 2;
    case ItemKind::Separator:
        return 0;
    case ItemKind::Icon:
        return 1;
    }
    return 0;
}

// The number of strings is not stored: "A" and "BC" become 05 00 00 00 41 00 42 43 00.
std::vector<std::uint8_t> StringListForm(const std::vector<std::string>& strings) {
    Writer writer;
    for (const std::string& text : strings)
        writer.Text(text);
    return writer.Finish();
}

std::vector<std::uint8_t> DialogLayoutForm(const Dialog& dialog) {
    Writer writer;
    for (std::uint8_t byte : dialog.header)
        writer.U8(byte);
    writer.U16(dialog.width);
    writer.U16(dialog.height);
    writer.Text(dialog.title);
    writer.U16(static_cast<std::uint16_t>(dialog.items.size()));
    for (const DialogItem& item : dialog.items) {
        // A wrong number of words would shift the fields after it.
        if (item.words.size() != ItemWordCount(item.kind))
            throw std::logic_error("dialog item with the wrong number of words");
        writer.U16(item.number);
        writer.U16(static_cast<std::uint16_t>(item.kind));
        writer.U16(item.attributes);
        writer.U16(item.x);
        writer.U16(item.y);
        writer.U16(item.width);
        // A pop-up takes 6 + 4 words, 20 bytes; a separator, which does store a height, takes 7 +
        // 0, 14 bytes.
        if (item.kind != ItemKind::PopUp)
            writer.U16(item.height);
        for (std::uint16_t word : item.words)
            writer.U16(word);
        switch (item.kind) {
        case ItemKind::Button:
        case ItemKind::CheckBox:
        case ItemKind::StaticText:
            writer.Text(item.text);
            break;
        case ItemKind::Icon:
            writer.U16(item.iconId);
            break;
        case ItemKind::PopUp:
        case ItemKind::Separator:
            break;
        }
    }
    return writer.Finish();
}

// An item with an empty anchor still gets an entry, 4 bytes long: number, zero byte, terminator.
std::vector<std::uint8_t> DialogHelpForm(const Dialog& dialog) {
    Writer writer;
    writer.Text(dialog.anchor);
    writer.U16(static_cast<std::uint16_t>(dialog.items.size()));
    for (const DialogItem& item : dialog.items) {
        writer.U16(item.number);
        writer.U8(0);
        writer.Text(item.anchor);
    }
    return writer.Finish();
}

std::vector<std::uint8_t> ModuleIdForm(std::uint32_t developerId, std::uint32_t localId) {
    Writer writer;
    writer.U32(developerId);
    writer.U32(localId);
    return writer.Finish();
}

} // namespace TriqRc
