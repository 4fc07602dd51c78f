// Linux: the resource tree is the ".gsresources" section of the module, used where the loader
// mapped it, as Windows uses a module's resources. The module handle is the module's load address.
#include "ElfImage.hpp"
#include "ModuleResources.hpp"
#include "ResourceDirectory.hpp"

namespace RS::Impl {

namespace {

// Nothing is parsed ahead: a lookup walks the tree where it lies, checked once when the cache opens.
class ElfModuleResources final : public ModuleResources {
public:
    explicit ElfModuleResources(std::span<const UInt8> tree) : tree(tree) {}

    bool Find(const ResourceKey& type, const ResourceKey& name, UInt16 language,
              std::span<const UInt8>& data) const override {
        return FindInResourceDirectory(tree.data(), tree.size(), type, name, language, data);
    }

private:
    std::span<const UInt8> tree;
};

} // namespace

std::unique_ptr<ModuleResources> OpenModuleResources(GSHModule module) {
    std::span<const UInt8> tree;
    if (!FindModuleResourceTree(module, tree) || !CheckResourceDirectory(tree.data(), tree.size()))
        return nullptr;
    return std::make_unique<ElfModuleResources>(tree);
}

} // namespace RS::Impl
