/*
 * Turns a text into a service by walking kServiceSlots and comparing either offsets or names;
 * nullopt when no row matches.
 */
#include "ServiceSlots.hpp"

#include "HostText.hpp"

namespace Host {

namespace {

bool EqualIgnoringCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size())
        return false;
    for (USize i = 0; i < left.size(); ++i) {
        auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
        if (lower(left[i]) != lower(right[i]))
            return false;
    }
    return true;
}

} // namespace

std::optional<Service> FindService(std::string_view nameOrOffset) {
    Int32 offset = 0;
    const bool numeric = ParseInt32(nameOrOffset, offset);
    for (const ServiceSlot& slot : kServiceSlots) {
        // A text that parses as a number is never compared with names. Widening to Int64 keeps a
        // negative input negative, so -1 matches no offset, while 648 finds SaveProjectAs.
        if (numeric ? static_cast<Int64>(slot.offset) == offset : EqualIgnoringCase(slot.name, nameOrOffset))
            return slot.service;
    }
    return std::nullopt;
}

} // namespace Host
