// The handles the add-on has given out, each with its own current translator.
#pragma once

#include "SafAddOn/SafCommands.hpp"

#include "GS/UniString.hpp"

#include <cstdint>
#include <map>

namespace Saf {

class HandleTable {
public:
    // A value never given out before, so that a stale handle is always recognised.
    SafHandle Acquire(const GS::UniString& currentTranslator);
    // The handle's current translator; null for a handle that is not acquired.
    GS::UniString* Find(SafHandle handle);
    // False, and counted as a bad release, for a handle that is not acquired.
    bool Release(SafHandle handle);
    void CountBadRelease() { ++badReleases; }

    Int32 LiveCount() const { return static_cast<Int32>(live.size()); }
    Int32 BadReleaseCount() const { return badReleases; }

private:
    std::map<std::uintptr_t, GS::UniString> live;
    // Far from 0 and from small integers, so that a confused caller shows in a trace.
    std::uintptr_t next = 0x5AF00001u;
    Int32 badReleases = 0;
};

} // namespace Saf
