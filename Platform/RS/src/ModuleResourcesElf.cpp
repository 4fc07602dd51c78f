// Linux: the resource tree is the ".gsresources" section of the module's file. The module handle
// is the module's load address; the file is found through the dynamic linker.
#include "ModuleResources.hpp"
#include "ResourceDirectory.hpp"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <string>

namespace RS::Impl {

namespace {

// More than any module holds; keeps a damaged header from asking for gigabytes.
constexpr UInt64 MaxSectionSize = 256u * 1024u * 1024u;

UInt16 ReadU16(const UInt8* bytes) {
    return static_cast<UInt16>(bytes[0] | bytes[1] << 8);
}
UInt32 ReadU32(const UInt8* bytes) {
    return static_cast<UInt32>(bytes[0]) | static_cast<UInt32>(bytes[1]) << 8 |
           static_cast<UInt32>(bytes[2]) << 16 | static_cast<UInt32>(bytes[3]) << 24;
}
UInt64 ReadU64(const UInt8* bytes) {
    return ReadU32(bytes) | static_cast<UInt64>(ReadU32(bytes + 4)) << 32;
}

bool ReadAt(std::ifstream& file, UInt64 offset, std::size_t size, std::vector<UInt8>& bytes) {
    bytes.resize(size);
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    if (!file)
        return false;
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return file.gcount() == static_cast<std::streamsize>(size);
}

// The contents of section `sectionName` of the ELF64 little-endian file at `path`.
bool ReadElfSection(const std::string& path, std::string_view sectionName, std::vector<UInt8>& contents) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::vector<UInt8> header;
    if (!ReadAt(file, 0, 64, header) ||
        std::memcmp(header.data(),
                    "\x7F"
                    "ELF",
                    4) != 0 ||
        header[4] != 2 || header[5] != 1)
        return false;
    const UInt64 sectionTable = ReadU64(&header[0x28]);
    const UInt16 entrySize = ReadU16(&header[0x3A]);
    const UInt16 count = ReadU16(&header[0x3C]);
    const UInt16 namesIndex = ReadU16(&header[0x3E]);
    if (entrySize < 64 || count == 0 || namesIndex >= count)
        return false;
    std::vector<UInt8> sections;
    if (!ReadAt(file, sectionTable, static_cast<std::size_t>(entrySize) * count, sections))
        return false;
    const auto section = [&](UInt16 index) { return &sections[static_cast<std::size_t>(index) * entrySize]; };
    const UInt64 namesOffset = ReadU64(section(namesIndex) + 24);
    const UInt64 namesSize = ReadU64(section(namesIndex) + 32);
    std::vector<UInt8> names;
    if (namesSize > MaxSectionSize || !ReadAt(file, namesOffset, static_cast<std::size_t>(namesSize), names))
        return false;
    for (UInt16 index = 1; index < count; ++index) {
        const UInt32 nameOffset = ReadU32(section(index));
        if (nameOffset >= names.size())
            continue;
        const char* name = reinterpret_cast<const char*>(&names[nameOffset]);
        const std::size_t nameLength = strnlen(name, names.size() - nameOffset);
        if (std::string_view(name, nameLength) != sectionName)
            continue;
        const UInt32 type = ReadU32(section(index) + 4);
        const UInt64 offset = ReadU64(section(index) + 24);
        const UInt64 size = ReadU64(section(index) + 32);
        constexpr UInt32 sectionWithoutFileData = 8; // SHT_NOBITS
        if (type == sectionWithoutFileData || size > MaxSectionSize)
            return false;
        return ReadAt(file, offset, static_cast<std::size_t>(size), contents);
    }
    return false;
}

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
