#include "ResourceDirectory.hpp"

#include "Triq/ByteOrder.hpp"

#include <algorithm>
#include <cstring>

namespace RS::Impl {

namespace {

bool ReadName(const UInt8* block, std::size_t blockSize, UInt32 key, StoredKey& result) {
    const std::size_t offset = key & ~NamedKeyFlag;
    if (offset >= blockSize)
        return false;
    const void* terminator = std::memchr(block + offset, 0, blockSize - offset);
    if (terminator == nullptr)
        return false;
    const std::size_t length = static_cast<const UInt8*>(terminator) - (block + offset);
    if (length == 0)
        return false;
    result = {0, std::string_view(reinterpret_cast<const char*>(block + offset), length)};
    return true;
}

// Inlined: a tree has many keys, most of them numbers, read once per entry when a cache opens.
[[gnu::always_inline]] inline bool ReadKey(const UInt8* block, std::size_t blockSize, UInt32 key,
                                           StoredKey& result) {
    if ((key & NamedKeyFlag) != 0)
        return ReadName(block, blockSize, key, result);
    if (key == 0 || key > 0xFFFF)
        return false;
    result = {static_cast<UInt16>(key), {}};
    return true;
}

// Calls `visit(entry)` for the entries of one block until it answers true (found).
template <typename Visit>
bool WalkBlock(const UInt8* block, std::size_t available, std::size_t& blockSize, bool& found, Visit& visit) {
    if (available < DirectoryHeaderSize ||
        std::memcmp(block, DirectoryMagic.data(), DirectoryMagic.size()) != 0)
        return false;
    if (Triq::ReadLittleEndian32(block + 8) != DirectoryVersion)
        return false;
    blockSize = Triq::ReadLittleEndian32(block + 12);
    const std::size_t count = Triq::ReadLittleEndian32(block + 16);
    if (blockSize > available || blockSize % 8 != 0 || blockSize < DirectoryHeaderSize)
        return false;
    if (count > (blockSize - DirectoryHeaderSize) / DirectoryEntrySize)
        return false;
    for (std::size_t i = 0; i < count && !found; ++i) {
        const UInt8* entry = block + DirectoryHeaderSize + i * DirectoryEntrySize;
        StoredEntry stored;
        const UInt32 language = Triq::ReadLittleEndian32(entry + 8);
        const std::size_t offset = Triq::ReadLittleEndian32(entry + 12);
        const std::size_t size = Triq::ReadLittleEndian32(entry + 16);
        if (!ReadKey(block, blockSize, Triq::ReadLittleEndian32(entry), stored.type) ||
            !ReadKey(block, blockSize, Triq::ReadLittleEndian32(entry + 4), stored.name) ||
            language > 0xFFFF || offset > blockSize || size > blockSize - offset)
            return false;
        stored.language = static_cast<UInt16>(language);
        stored.data = {block + offset, size};
        found = visit(stored);
    }
    return true;
}

// Every entry of every block, in place; false when anything is out of place (`visit` may have
// seen entries before the fault). Stops early when `visit` answers true.
template <typename Visit>
bool Walk(const UInt8* bytes, std::size_t size, Visit visit) {
    std::size_t position = 0;
    bool any = false;
    bool found = false;
    while (position < size && !found) {
        if (bytes[position] == 0 && any) {
            // Padding before the next block: skip to the next 8-byte boundary that is not zero.
            ++position;
            continue;
        }
        if (position % 8 != 0)
            return false;
        std::size_t blockSize = 0;
        if (!WalkBlock(bytes + position, size - position, blockSize, found, visit))
            return false;
        position += blockSize;
        any = true;
    }
    return any;
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Names compare as Windows compares resource names: ASCII letters without case.
bool SameName(std::string_view left, std::string_view right) {
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (Upper(left[i]) != Upper(right[i]))
            return false;
    return true;
}

bool SameKey(const StoredKey& stored, const ResourceKey& key) {
    return key.IsName() ? !stored.name.empty() && SameName(stored.name, key.name)
                        : stored.name.empty() && stored.number == key.number;
}

ResourceKey Copy(const StoredKey& key) {
    return key.name.empty() ? ResourceKey::Number(key.number) : ResourceKey::Name(std::string(key.name));
}

} // namespace

bool ParseResourceDirectory(const UInt8* bytes, std::size_t size, std::vector<DirectoryEntry>& entries) {
    entries.clear();
    const bool whole = Walk(bytes, size, [&](const StoredEntry& entry) {
        entries.push_back({Copy(entry.type), Copy(entry.name), entry.language, entry.data});
        return false;
    });
    if (!whole)
        entries.clear();
    return whole;
}

bool CheckResourceDirectory(const UInt8* bytes, std::size_t size) {
    return Walk(bytes, size, [](const StoredEntry&) { return false; });
}

bool FindInResourceDirectory(const UInt8* bytes, std::size_t size, const ResourceKey& type,
                             const ResourceKey& name, UInt16 language, std::span<const UInt8>& data) {
    bool found = false;
    Walk(bytes, size, [&](const StoredEntry& entry) {
        found = entry.language == language && SameKey(entry.type, type) && SameKey(entry.name, name);
        if (found)
            data = entry.data;
        return found;
    });
    return found;
}

bool ResourceIndex::Build(const UInt8* bytes, std::size_t size) {
    entries.clear();
    // The first block's count is the usual whole; a damaged count is refused by the walk, so it
    // only bounds the reservation.
    if (size >= DirectoryHeaderSize)
        entries.reserve(std::min<std::size_t>(Triq::ReadLittleEndian32(bytes + 16),
                                              (size - DirectoryHeaderSize) / DirectoryEntrySize));
    const bool whole = Walk(bytes, size, [&](const StoredEntry& entry) {
        entries.push_back(entry);
        return false;
    });
    if (!whole)
        entries.clear();
    return whole;
}

bool ResourceIndex::Find(const ResourceKey& type, const ResourceKey& name, UInt16 language,
                         std::span<const UInt8>& data) const {
    // The name first: it tells most entries apart, where many share a type.
    for (const StoredEntry& entry : entries) {
        if (entry.language == language && SameKey(entry.name, name) && SameKey(entry.type, type)) {
            data = entry.data;
            return true;
        }
    }
    return false;
}

bool SameKey(const ResourceKey& left, const ResourceKey& right) {
    if (left.IsName() != right.IsName())
        return false;
    return left.IsName() ? SameName(left.name, right.name) : left.number == right.number;
}

} // namespace RS::Impl
