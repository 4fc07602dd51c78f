/*
 * Looks up a section by name in an ELF file on disk, in a chain of reads: the file header gives
 * the section table, the table gives the section that holds the names, and the matching entry
 * gives the position of the contents. Each step uses offsets from the one before, so all reads go
 * through ReadAt, which checks them against the file size.
 */
#include "ElfSection.hpp"

#include <cstring>
#include <fstream>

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

// Reads `size` bytes at `offset`; false when the file is shorter, before anything is allocated.
bool ReadAt(std::ifstream& file, UInt64 fileSize, UInt64 offset, UInt64 size, std::vector<UInt8>& bytes) {
    // The order matters: once `offset` is known to be within the file, fileSize - offset cannot
    // wrap, and offset + size is never computed.
    if (offset > fileSize || size > fileSize - offset || size > MaxSectionSize)
        return false;
    bytes.resize(static_cast<std::size_t>(size));
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    if (!file)
        return false;
    // A size of 0 succeeds with an empty vector. After a short read `bytes` is already resized, so
    // its contents mean nothing when the answer is false.
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return file.gcount() == static_cast<std::streamsize>(size);
}

} // namespace

bool ReadElfSection(const std::string& path, std::string_view sectionName, std::vector<UInt8>& contents) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return false;
    const auto end = file.tellg();
    if (end < 0)
        return false;
    const auto fileSize = static_cast<UInt64>(end);
    std::vector<UInt8> header;
    static const UInt8 elfMagic[4] = {0x7F, 'E', 'L', 'F'};
    constexpr UInt8 elf64 = 2;
    constexpr UInt8 littleEndian = 1;
    if (!ReadAt(file, fileSize, 0, 64, header) || std::memcmp(header.data(), elfMagic, 4) != 0 ||
        header[4] != elf64 || header[5] != littleEndian)
        return false;
    const UInt64 sectionTable = ReadU64(&header[0x28]);
    const UInt16 entrySize = ReadU16(&header[0x3A]);
    const UInt16 count = ReadU16(&header[0x3C]);
    const UInt16 namesIndex = ReadU16(&header[0x3E]);
    // Fields are read up to byte 40 of an entry, so 64 bytes are enough; larger entries work
    // because the table is stepped by `entrySize`.
    if (entrySize < 64 || count == 0 || namesIndex >= count)
        return false;
    std::vector<UInt8> sections;
    // Widened before multiplying, since 65535 * 65535 does not fit in an int.
    if (!ReadAt(file, fileSize, sectionTable, static_cast<UInt64>(entrySize) * count, sections))
        return false;
    const auto section = [&](UInt16 index) { return &sections[static_cast<std::size_t>(index) * entrySize]; };
    const UInt64 namesOffset = ReadU64(section(namesIndex) + 24);
    const UInt64 namesSize = ReadU64(section(namesIndex) + 32);
    std::vector<UInt8> names;
    if (!ReadAt(file, fileSize, namesOffset, namesSize, names))
        return false;
    // Entry 0 of an ELF section table is reserved and names no section.
    for (UInt16 index = 1; index < count; ++index) {
        const UInt32 nameOffset = ReadU32(section(index));
        if (nameOffset >= names.size())
            continue;
        const char* name = reinterpret_cast<const char*>(&names[nameOffset]);
        // Bounded by the rest of the table, so a last name without its NUL is not read past the
        // end.
        const std::size_t nameLength = strnlen(name, names.size() - nameOffset);
        if (std::string_view(name, nameLength) != sectionName)
            continue;
        const UInt32 type = ReadU32(section(index) + 4);
        const UInt64 offset = ReadU64(section(index) + 24);
        const UInt64 size = ReadU64(section(index) + 32);
        constexpr UInt32 sectionWithoutFileData = 8; // SHT_NOBITS
        // Such a section (.bss, for example) has a size but no bytes in the file; reading at its
        // offset would return unrelated data.
        if (type == sectionWithoutFileData)
            return false;
        return ReadAt(file, fileSize, offset, size, contents);
    }
    return false;
}

} // namespace RS::Impl
