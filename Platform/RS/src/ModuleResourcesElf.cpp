// Linux: the resource tree is the ".gsresources" section of the module, used where the loader
// mapped it, as Windows uses a module's resources. The module handle is the module's load address.
#include "ElfImage.hpp"
#include "ModuleResources.hpp"
#include "ResourceDirectory.hpp"

#include <vector>

namespace RS::Impl {

namespace {

class ElfModuleResources final : public ModuleResources {
public:
    explicit ElfModuleResources(std::vector<DirectoryEntry> entries) : entries(std::move(entries)) {}

    bool Find(const ResourceKey& type, const ResourceKey& name, UInt16 language,
              std::span<const UInt8>& data) const override {
        for (const DirectoryEntry& entry : entries) {
            if (entry.language == language && SameKey(entry.type, type) && SameKey(entry.name, name)) {
                data = entry.data;
                return true;
            }
        }
        return false;
    }

private:
    std::vector<DirectoryEntry> entries;
};

} // namespace

std::unique_ptr<ModuleResources> OpenModuleResources(GSHModule module) {
    std::span<const UInt8> tree;
    std::vector<DirectoryEntry> entries;
    if (!FindModuleResourceTree(module, tree) || !ParseResourceDirectory(tree.data(), tree.size(), entries))
        return nullptr;
    return std::make_unique<ElfModuleResources>(std::move(entries));
}

} // namespace RS::Impl
