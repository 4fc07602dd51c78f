// Linux: the loader's record of a module from its handle, for the stand-ins that take one.
#pragma once

#if !defined(_WIN32)
#include <dlfcn.h>
#include <link.h>

namespace Triq {

// The record of the loaded object whose first segment is mapped at `module` (what dladdr calls its
// base, and what stands for a module handle); null for any other address, inside an object or not.
inline const link_map* LoadedModuleAt(const void* module) {
    dl_find_object object;
    if (module == nullptr || _dl_find_object(const_cast<void*>(module), &object) != 0 ||
        object.dlfo_map_start != module)
        return nullptr;
    return object.dlfo_link_map;
}

} // namespace Triq
#endif
