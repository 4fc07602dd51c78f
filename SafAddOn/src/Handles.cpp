/*
 * Issues handles as counter values cast to pointers, each keyed to its own translator name, so an
 * unknown handle is a failed lookup and is never dereferenced.
 */
#include "Handles.hpp"

namespace Saf {

namespace {
std::uintptr_t Key(SafHandle handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}
} // namespace

SafHandle HandleTable::Acquire(const GS::UniString& currentTranslator) {
    const std::uintptr_t value = next++;
    live.emplace(value, currentTranslator);
    return reinterpret_cast<SafHandle>(value);
}

GS::UniString* HandleTable::Find(SafHandle handle) {
    const auto found = live.find(Key(handle));
    return found == live.end() ? nullptr : &found->second;
}

bool HandleTable::Release(SafHandle handle) {
    if (live.erase(Key(handle)) == 1)
        return true;
    // A second release of one handle also lands here, since the first erased it.
    ++badReleases;
    return false;
}

} // namespace Saf
