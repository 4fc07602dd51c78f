// The resources of one loaded module, as the cache reads them.
#pragma once

#include "RS/RS.hpp"

#include <memory>
#include <span>

namespace RS::Impl {

class ModuleResources {
public:
    virtual ~ModuleResources() = default;
    // Where the resource lies in the loaded module: nothing is copied.
    virtual bool Find(const ResourceKey& type, const ResourceKey& name, UInt16 language,
                      std::span<const UInt8>& data) const = 0;
};

// Null when the module is not loaded or holds no resources.
std::unique_ptr<ModuleResources> OpenModuleResources(GSHModule module);

} // namespace RS::Impl
