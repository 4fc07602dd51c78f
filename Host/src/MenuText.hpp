// Menu strings as add-ons store them: "Open in TRIQ Engineer...^ES^E3^ED^EM^10001" is the item's
// text followed by its control suffix, elements each introduced by '^': flags, then the icon id
// as the last, numeric element.
#pragma once

#include "GS/Definitions.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Host {

struct MenuItemText {
    std::string label;              // the text before the suffix
    std::vector<std::string> flags; // "ES", "E3", ...
    std::optional<UInt32> iconId;
};

// False with a message for an empty element ("^^"), an icon id that is not the last element, or
// an icon id beyond 16 bits.
bool ParseMenuItemText(std::string_view text, MenuItemText& result, std::string& error);

// A stored menu string as the host shows it: the UTF-8 as it is, each ill-formed sequence replaced
// by U+FFFD, as when the string passes through a UniString.
std::string MenuStringFromStored(std::string_view stored);

// The text a command is matched by: without the suffix and without a final "...".
std::string CommandMatchText(std::string_view text);

// "32500:1" names menu 32500, item 1.
struct MenuItemNumber {
    Int16 menuId = 0;
    Int32 item = 0;
};
std::optional<MenuItemNumber> ParseMenuItemNumber(std::string_view text);

} // namespace Host
