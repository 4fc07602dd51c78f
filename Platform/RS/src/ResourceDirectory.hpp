// The resource tree that the resource compiler embeds in a Linux module (ELF section
// ".gsresources"). The layout, little-endian throughout:
//
//   header  (24 bytes): magic "GSRESDIR", version 1, total size of the block (a multiple of 8),
//                       entry count, 0
//   entries (24 bytes each): type key, name key, language, data offset, data size, 0
//   names and data
//
// A key below 0x10000 is a resource number; a key with bit 31 set is the offset (from the start of
// the block) of a NUL-terminated name. Several blocks may follow one another, each starting on an
// 8-byte boundary, with zero padding between them (as the linker joins sections).
#pragma once

#include "RS/RS.hpp"

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace RS::Impl {

constexpr std::string_view DirectoryMagic = "GSRESDIR";
constexpr UInt32 DirectoryVersion = 1;
constexpr std::size_t DirectoryHeaderSize = 24;
constexpr std::size_t DirectoryEntrySize = 24;
constexpr UInt32 NamedKeyFlag = 0x80000000u;

struct DirectoryEntry {
    ResourceKey type;
    ResourceKey name;
    UInt16 language = 0;
    std::span<const UInt8> data; // inside the bytes that were parsed
};

// Every entry of every block in `bytes`, whose data stay where they are. False (and `entries` empty) when
// anything is out of place: a damaged tree counts as no resources at all.
bool ParseResourceDirectory(const UInt8* bytes, std::size_t size, std::vector<DirectoryEntry>& entries);

// Whether `bytes` is a whole, undamaged tree (ParseResourceDirectory without keeping anything).
bool CheckResourceDirectory(const UInt8* bytes, std::size_t size);

// The data of the first entry with these keys, where it lies in `bytes`, for a tree that
// CheckResourceDirectory accepted.
bool FindInResourceDirectory(const UInt8* bytes, std::size_t size, const ResourceKey& type,
                             const ResourceKey& name, UInt16 language, std::span<const UInt8>& data);

// Names compare as Windows compares resource names: ASCII letters without case.
bool SameKey(const ResourceKey& left, const ResourceKey& right);

// A key as stored: a number, or a name inside the tree (not copied).
struct StoredKey {
    UInt16 number = 0;
    std::string_view name;
};

struct StoredEntry {
    StoredKey type;
    StoredKey name;
    UInt16 language = 0;
    std::span<const UInt8> data;
};

// The entries of a tree, read once when a cache opens, so that a lookup compares keys without
// walking (and checking) the tree again.
class ResourceIndex {
public:
    // False, and nothing indexed, for a tree that CheckResourceDirectory refuses.
    bool Build(const UInt8* bytes, std::size_t size);
    // As FindInResourceDirectory on the indexed tree.
    bool Find(const ResourceKey& type, const ResourceKey& name, UInt16 language,
              std::span<const UInt8>& data) const;

private:
    std::vector<StoredEntry> entries;
};

} // namespace RS::Impl
