#include "ResourceDirectory.hpp"

#include <cstring>

namespace RS::Impl {

namespace {

UInt32 ReadU32(const UInt8* bytes) {
    return static_cast<UInt32>(bytes[0]) | static_cast<UInt32>(bytes[1]) << 8 |
           static_cast<UInt32>(bytes[2]) << 16 | static_cast<UInt32>(bytes[3]) << 24;
}

bool ReadKey(const UInt8* block, std::size_t blockSize, UInt32 key, ResourceKey& result) {
    if ((key & NamedKeyFlag) == 0) {
        if (key == 0 || key > 0xFFFF)
            return false;
        result = ResourceKey::Number(static_cast<UInt16>(key));
        return true;
    }
    const std::size_t offset = key & ~NamedKeyFlag;
    if (offset >= blockSize)
        return false;
    const void* terminator = std::memchr(block + offset, 0, blockSize - offset);
    if (terminator == nullptr)
        return false;
    const std::size_t length = static_cast<const UInt8*>(terminator) - (block + offset);
    if (length == 0)
        return false;
    result = ResourceKey::Name(std::string(reinterpret_cast<const char*>(block + offset), length));
    return true;
}

bool ParseBlock(const UInt8* block, std::size_t available, std::size_t& blockSize,
                std::vector<DirectoryEntry>& entries) {
    if (available < DirectoryHeaderSize ||
        std::memcmp(block, DirectoryMagic.data(), DirectoryMagic.size()) != 0)
        return false;
    if (ReadU32(block + 8) != DirectoryVersion)
        return false;
    blockSize = ReadU32(block + 12);
    const std::size_t count = ReadU32(block + 16);
    if (blockSize > available || blockSize % 8 != 0 || blockSize < DirectoryHeaderSize)
        return false;
    if (count > (blockSize - DirectoryHeaderSize) / DirectoryEntrySize)
        return false;
    entries.reserve(entries.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        const UInt8* entry = block + DirectoryHeaderSize + i * DirectoryEntrySize;
        DirectoryEntry parsed;
        const UInt32 language = ReadU32(entry + 8);
        const std::size_t offset = ReadU32(entry + 12);
        const std::size_t size = ReadU32(entry + 16);
        if (!ReadKey(block, blockSize, ReadU32(entry), parsed.type) ||
            !ReadKey(block, blockSize, ReadU32(entry + 4), parsed.name) || language > 0xFFFF ||
            offset > blockSize || size > blockSize - offset)
            return false;
        parsed.language = static_cast<UInt16>(language);
        parsed.data = {block + offset, size};
        entries.push_back(std::move(parsed));
    }
    return true;
}

} // namespace

bool ParseResourceDirectory(const UInt8* bytes, std::size_t size, std::vector<DirectoryEntry>& entries) {
    entries.clear();
    std::size_t position = 0;
    bool any = false;
    while (position < size) {
        if (bytes[position] == 0 && any) {
            // Padding before the next block: skip to the next 8-byte boundary that is not zero.
            ++position;
            continue;
        }
        if (position % 8 != 0) {
            entries.clear();
            return false;
        }
        std::size_t blockSize = 0;
        if (!ParseBlock(bytes + position, size - position, blockSize, entries)) {
            entries.clear();
            return false;
        }
        position += blockSize;
        any = true;
    }
    return any;
}

bool SameKey(const ResourceKey& left, const ResourceKey& right) {
    if (left.IsName() != right.IsName())
        return false;
    if (!left.IsName())
        return left.number == right.number;
    if (left.name.size() != right.name.size())
        return false;
    for (std::size_t i = 0; i < left.name.size(); ++i) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(left.name[i]) != upper(right.name[i]))
            return false;
    }
    return true;
}

} // namespace RS::Impl
