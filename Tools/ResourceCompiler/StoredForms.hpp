// The host's stored resource forms: each starts with the 32-bit count of the bytes that follow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TriqRc {

enum class ItemKind : std::uint16_t {
    Button = 1,
    CheckBox = 2,
    PopUp = 5,
    StaticText = 13,
    Separator = 15,
    Icon = 16,
};

struct DialogItem {
    std::uint16_t number = 0;
    ItemKind kind = ItemKind::Button;
    std::uint16_t attributes = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;         // every kind but the pop-up
    std::vector<std::uint16_t> words; // the kind's further words: 2, 1, 4, 2, 0, 1 of them
    std::string text;                 // button, check box, static text
    std::uint16_t iconId = 0;         // icon
    std::string anchor;
};

struct Dialog {
    std::uint8_t header[8] = {4, 0, 0, 0, 0, 0, 0, 0};
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::string title;
    std::string anchor; // empty: the dialog has no help anchors
    std::vector<DialogItem> items;
};

// The number of further words each kind stores after its height (after its width for a pop-up).
std::size_t ItemWordCount(ItemKind kind);

std::vector<std::uint8_t> StringListForm(const std::vector<std::string>& strings);
std::vector<std::uint8_t> DialogLayoutForm(const Dialog& dialog);
std::vector<std::uint8_t> DialogHelpForm(const Dialog& dialog);
std::vector<std::uint8_t> ModuleIdForm(std::uint32_t developerId, std::uint32_t localId);

} // namespace TriqRc
