#include "ElfImage.hpp"

#include "Triq/ByteOrder.hpp"
#include "Triq/LoadedModule.hpp"

#include <dlfcn.h>

#include <cstring>

namespace RS::Impl {

namespace {

// Exact multiples stay as they are: 18 becomes 20 for alignment 4 and 24 for 8, while 24 stays 24.
std::size_t RoundUp(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// True when [start, start + size) lies in the file-backed part of one readable loaded segment.
bool InReadableData(ElfW(Addr) bias, std::span<const ElfW(Phdr)> headers, ElfW(Addr) start,
                    std::size_t size) {
    for (const ElfW(Phdr) & header : headers) {
        if (header.p_type != PT_LOAD || (header.p_flags & PF_R) == 0)
            continue;
        const ElfW(Addr) begin = bias + header.p_vaddr;
        // Compares by subtraction because start + size could wrap round with damaged values. The
        // earlier conditions keep each difference from going below zero.
        if (start >= begin && start - begin <= header.p_filesz && size <= header.p_filesz - (start - begin))
            return true;
    }
    return false;
}

// The resource note in one note segment; notes are padded to the segment's alignment (4 or 8).
bool FindInNotes(ElfW(Addr) bias, std::span<const ElfW(Phdr)> headers, const ElfW(Phdr) & notes,
                 std::span<const UInt8>& tree) {
    const std::size_t alignment = notes.p_align == 8 ? 8 : 4;
    const auto* bytes = reinterpret_cast<const UInt8*>(bias + notes.p_vaddr);
    const std::size_t size = notes.p_memsz;
    constexpr std::size_t headerSize = 12;
    constexpr std::size_t ownerSize = sizeof ResourceNoteOwner;
    for (std::size_t position = 0; size - position >= headerSize;) {
        const std::size_t nameSize = Triq::ReadLittleEndian32(bytes + position);
        const std::size_t descriptorSize = Triq::ReadLittleEndian32(bytes + position + 4);
        const UInt32 type = Triq::ReadLittleEndian32(bytes + position + 8);
        const std::size_t nameAt = position + headerSize;
        if (nameSize > size - nameAt)
            return false;
        const std::size_t descriptorAt = RoundUp(nameAt + nameSize, alignment);
        if (descriptorAt > size || descriptorSize > size - descriptorAt)
            return false;
        if (nameSize == ownerSize && type == ResourceNoteType &&
            std::memcmp(bytes + nameAt, ResourceNoteOwner, ownerSize) == 0) {
            if (descriptorSize != 8)
                return false;
            const auto distance = static_cast<Int32>(Triq::ReadLittleEndian32(bytes + descriptorAt));
            const std::size_t treeSize = Triq::ReadLittleEndian32(bytes + descriptorAt + 4);
            const ElfW(Addr) start =
                reinterpret_cast<ElfW(Addr)>(bytes + descriptorAt) + static_cast<ElfW(Sxword)>(distance);
            if (treeSize == 0 || !InReadableData(bias, headers, start, treeSize))
                return false;
            tree = {reinterpret_cast<const UInt8*>(start), treeSize};
            return true;
        }
        position = RoundUp(descriptorAt + descriptorSize, alignment);
        if (position > size)
            return false;
    }
    return false;
}

} // namespace

bool FindResourceTree(ElfW(Addr) bias, std::span<const ElfW(Phdr)> headers, std::span<const UInt8>& tree) {
    for (const ElfW(Phdr) & header : headers) {
        // A segment without a usable note does not end the search; the next note segment is tried.
        if (header.p_type == PT_NOTE && FindInNotes(bias, headers, header, tree))
            return true;
    }
    return false;
}

bool FindModuleResourceTree(const void* module, std::span<const UInt8>& tree) {
    link_map* const loaded = const_cast<link_map*>(Triq::LoadedModuleAt(module));
    if (loaded == nullptr)
        return false;
    const ElfW(Phdr)* headers = nullptr;
    // For this request dlinfo returns the number of program headers, or -1 on failure.
    const int count = dlinfo(loaded, RTLD_DI_PHDR, &headers);
    if (count <= 0 || headers == nullptr)
        return false;
    return FindResourceTree(loaded->l_addr,
                            std::span<const ElfW(Phdr)>(headers, static_cast<std::size_t>(count)), tree);
}

} // namespace RS::Impl
