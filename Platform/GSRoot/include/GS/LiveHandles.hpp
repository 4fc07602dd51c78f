// The memory handles alive in the process, as the host sees them: what a module still holds of the
// host's memory manager, and whether one particular handle (not a later one at the same address)
// is still alive.
//
// Host side only: the add-on never includes this header.
#pragma once

#include "GS/Definitions.hpp"

#if defined(TRIQ_ADDON_SOURCE)
#error "GS/LiveHandles.hpp is for the host and its libraries, not the add-on"
#endif

#include <vector>

namespace GS::LiveHandles {

struct LiveHandle {
    GSConstHandle handle;
    const void* data;
    GSSize size;
    UInt64 serial; // counts the handles made in the process, from 1; never reused
};

// Every handle allocated and not yet freed.
GSROOT_DLL_EXPORT std::vector<LiveHandle> All();

// The serial of `handle` while it is alive; 0 once it is freed (or for what is no handle).
GSROOT_DLL_EXPORT UInt64 SerialOf(GSConstHandle handle);

} // namespace GS::LiveHandles
