/*
 * Takes apart the menu strings that modules store and the command texts that are matched against
 * them. A stored string is cut at its first '^' into a label and suffix elements, while
 * CommandMatchText reduces both an item's text and a typed command to the same form so that they
 * can be compared. ParseMenuItemNumber recognises the numeric way to name an item, and a text it
 * turns down can still be matched as a label. The functions share no state and work only on their
 * arguments.
 */
#include "MenuText.hpp"

#include "HostText.hpp"

#include "Triq/Utf.hpp"

#include <algorithm>
#include <cstdint>

namespace Host {

namespace {

// Empty text is not a number, so ":1" and "32500:" are no item numbers.
bool AllDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (const char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
    }
    return true;
}

} // namespace

bool ParseMenuItemText(std::string_view text, MenuItemText& result, std::string& error) {
    MenuItemText parsed;
    // Without a '^', find gives npos and the label is the whole text, with no flags and no icon.
    const auto caret = text.find('^');
    parsed.label = std::string(text.substr(0, caret));
    if (caret != std::string_view::npos) {
        parsed.flags.reserve(static_cast<std::size_t>(std::count(text.begin() + caret, text.end(), '^')));
        std::string_view rest = text.substr(caret + 1);
        while (true) {
            const auto next = rest.find('^');
            const std::string_view element = rest.substr(0, next);
            // A '^' at the very end also leads here: "Save^" leaves an empty rest.
            if (element.empty()) {
                error = "empty element in the control suffix";
                return false;
            }
            // Tested before the element is classified, so a second number after the icon id is
            // refused just like a flag.
            if (parsed.iconId) {
                error = "element \"" + std::string(element) + "\" after the icon id";
                return false;
            }
            if (AllDigits(element)) {
                Int32 icon = 0;
                // ParseInt32 turns down what does not fit 32 bits; the second test limits the id
                // to 65535.
                if (!ParseInt32(element, icon) || icon > 0xFFFF) {
                    error = "icon id " + std::string(element) + " is out of range";
                    return false;
                }
                parsed.iconId = static_cast<UInt32>(icon);
            } else {
                parsed.flags.emplace_back(element);
            }
            if (next == std::string_view::npos)
                break;
            rest.remove_prefix(next + 1);
        }
    }
    // Assigned only once the whole suffix has parsed, so a failure leaves the caller's `result` as
    // it was.
    result = std::move(parsed);
    return true;
}

std::string MenuStringFromStored(std::string_view stored) {
    if (Triq::IsValidUtf8(stored))
        return std::string(stored);
    std::string text;
    text.reserve(stored.size() + 2);
    std::uint32_t codePoint = 0;
    std::size_t length = 0;
    // The step is the length ReadUtf8 reports, for ill-formed sequences too; a length of 0 would
    // keep the loop in place.
    for (std::size_t at = 0; at < stored.size(); at += length) {
        if (Triq::ReadUtf8(stored, at, codePoint, length))
            text.append(stored.substr(at, length));
        else
            text.append("\xEF\xBF\xBD");
    }
    return text;
}

std::string CommandMatchText(std::string_view text) {
    // The suffix goes first, because the dots stand before it: "Export...^ES^10001" becomes
    // "Export..." and then "Export".
    text = text.substr(0, text.find('^'));
    if (text.size() >= 3 && text.substr(text.size() - 3) == "...")
        text.remove_suffix(3);
    return std::string(text);
}

std::optional<MenuItemNumber> ParseMenuItemNumber(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    Int32 menu = 0;
    Int32 item = 0;
    // The digit test keeps out signs, blanks and a second colon, as in "1:2:3". The menu id must
    // fit Int16, so "40000:1" is no number and RunCommand looks for it as item text. Item 0 passes
    // here.
    if (!AllDigits(text.substr(0, colon)) || !AllDigits(text.substr(colon + 1)) ||
        !ParseInt32(text.substr(0, colon), menu) || !ParseInt32(text.substr(colon + 1), item) ||
        menu > 0x7FFF)
        return std::nullopt;
    return MenuItemNumber{static_cast<Int16>(menu), item};
}

} // namespace Host
