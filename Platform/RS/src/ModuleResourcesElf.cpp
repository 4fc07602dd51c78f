// Linux: the resource tree is the ".gsresources" section of the module, used where the loader
// mapped it, as Windows uses a module's resources. The module handle is the module's load address.
#include "ElfImage.hpp"
#include "ModuleResources.hpp"
#include "ResourceDirectory.hpp"

#include <utility>

namespace RS::Impl {

namespace {

// The tree is checked and indexed once when the cache opens; the data stay where they lie.
class ElfModuleResources final : public ModuleResources {
public:
    explicit ElfModuleResources(ResourceIndex index) : index(std::move(index)) {}

    bool Find(const ResourceKey& type, const ResourceKey& name, UInt16 language,
              std::span<const UInt8>& data) const override {
        return index.Find(type, name, language, data);
    }

private:
    ResourceIndex index;
};

} // namespace

std::unique_ptr<ModuleResources> OpenModuleResources(GSHModule module) {
    std::span<const UInt8> tree;
    ResourceIndex index;
    if (!FindModuleResourceTree(module, tree) || !index.Build(tree.data(), tree.size()))
        return nullptr;
    return std::make_unique<ElfModuleResources>(std::move(index));
}

} // namespace RS::Impl
