#include "ModuleLibrary.hpp"

#include <cstdint>
#include <cstring>

namespace Host {

namespace {

// Reads a whole segment, the gaps between its variables included, a word at a time: AddressSanitizer
// must not take those gaps for overflows.
__attribute__((no_sanitize("address"))) bool RangeHolds(const UInt8* begin, USize size, const void* value) {
    const auto wanted = reinterpret_cast<std::uintptr_t>(value);
    for (USize offset = 0; offset + sizeof value <= size; offset += alignof(void*)) {
        std::uintptr_t word;
        std::memcpy(&word, begin + offset, sizeof word);
        if (word == wanted)
            return true;
    }
    return false;
}

} // namespace

bool WordsHold(const void* begin, USize size, const void* value) {
    return RangeHolds(static_cast<const UInt8*>(begin), size, value);
}

ModuleLibrary::~ModuleLibrary() {
    std::string ignored;
    Unload(ignored);
}

} // namespace Host
