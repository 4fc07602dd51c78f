// Linux: the resource tree is the ".gsresources" section of the module's file. The module handle
// is the module's load address; the file is found through the dynamic linker.
#include "ElfSection.hpp"
#include "ModuleResources.hpp"
#include "ResourceDirectory.hpp"

#include <dlfcn.h>
#include <link.h>

#include <string>

namespace RS::Impl {

namespace {

// The file of the module loaded at `module`; /proc/self/exe for the program itself, whose name the
// dynamic linker does not keep.
bool ModuleFile(GSHModule module, std::string& path) {
    Dl_info info{};
    link_map* map = nullptr;
    if (module == nullptr || dladdr1(module, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        info.dli_fbase != module || map == nullptr)
        return false;
    path = map->l_name != nullptr && map->l_name[0] != '\0' ? std::string(map->l_name) : "/proc/self/exe";
    return true;
}

class ElfModuleResources final : public ModuleResources {
public:
    explicit ElfModuleResources(std::vector<DirectoryEntry> entries) : entries(std::move(entries)) {}

    bool Load(const ResourceKey& type, const ResourceKey& name, UInt16 language,
              std::vector<UInt8>& data) const override {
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
    std::string path;
    std::vector<UInt8> section;
    std::vector<DirectoryEntry> entries;
    if (!ModuleFile(module, path) || !ReadElfSection(path, ".gsresources", section) ||
        !ParseResourceDirectory(section.data(), section.size(), entries))
        return nullptr;
    return std::make_unique<ElfModuleResources>(std::move(entries));
}

} // namespace RS::Impl
