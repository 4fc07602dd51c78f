// The host's side of the resource manager: what the host reads of a module's resources for itself.
// Modules include RS/RS.hpp only.
#pragma once

#include "RS/RS.hpp"

#include <string_view>
#include <vector>

#if defined(TRIQ_ADDON_SOURCE)
#error "RS/HostResources.hpp is the host's header; the add-on uses RS/RS.hpp"
#endif

// Number of resource caches open in this process.
RS_DLL_EXPORT Int32 RSGetOpenModuleCacheCount();

// The strings of string list `resId` as stored (UTF-8, not converted), in order: those that
// RSGetIndString_ParamAdapter answers for index 1, 2, ... They lie in the loaded module (valid while it
// stays loaded). Empty when there is no such list, or it is damaged.
RS_DLL_EXPORT std::vector<std::string_view> RSGetStoredStrings(GSResModule resModule, Int32 resId);

// The stored bytes of a resource in language 1033, as RSLoadResourceData gives them, where they lie
// in the loaded module, without a copy: valid while the module stays loaded, also after its cache
// is removed.
RS_DLL_EXPORT bool RSFindResourceData(GSResModule resModule, const RS::ResourceKey& type,
                                      const RS::ResourceKey& name, const UInt8*& bytes, UInt64& size);
