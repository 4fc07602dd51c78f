// The names of the keys that scenarios and the interactive driver press.
#include "DialogDrivers/DialogDrivers.hpp"

namespace DG {

namespace {

// One table pairs each key with its spelling; the lookups in both directions and the printed list
// walk it in order, so a new row reaches them all.
struct NamedKey {
    Key key;
    const char* name;
};
constexpr NamedKey kKeyNames[] = {
    {Key::Enter, "Enter"}, {Key::Escape, "Escape"}, {Key::Tab, "Tab"},   {Key::ShiftTab, "Shift+Tab"},
    {Key::Space, "Space"}, {Key::Up, "Up"},         {Key::Down, "Down"}, {Key::Left, "Left"},
    {Key::Right, "Right"}, {Key::Home, "Home"},     {Key::End, "End"},
};

} // namespace

// The comparison is exact, so "enter" does not find "Enter"; when nothing matches, `key` keeps the
// value it came with.
bool KeyFromName(const std::string& name, Key& key) {
    for (const NamedKey& named : kKeyNames) {
        if (name == named.name) {
            key = named.key;
            return true;
        }
    }
    return false;
}

std::string KeyName(Key key) {
    for (const NamedKey& named : kKeyNames) {
        if (named.key == key)
            return named.name;
    }
    return "?";
}

std::string KeyNameList() {
    std::string list;
    for (const NamedKey& named : kKeyNames)
        list += (list.empty() ? "" : ", ") + std::string(named.name);
    return list;
}

} // namespace DG
