// Finding the resource tree of a loaded ELF module in its mapped image. Section headers are not
// loaded, so the resource compiler adds a note (in a PT_NOTE segment, which the loader maps) that
// says where the ".gsresources" section lies relative to the note itself.
#pragma once

#include "GS/Definitions.hpp"

#include <link.h>

#include <cstddef>
#include <span>

namespace RS::Impl {

// The note: owner "GSRES", type 1, and a descriptor of two little-endian 32-bit words: the signed
// distance from the descriptor to the tree, and the tree's size.
constexpr char ResourceNoteOwner[] = "GSRES";
constexpr UInt32 ResourceNoteType = 1;

// The tree of the object loaded at `bias` with program headers `headers`. False when it has no
// resource note, or the note is damaged or points outside the object's readable loaded data.
bool FindResourceTree(ElfW(Addr) bias, std::span<const ElfW(Phdr)> headers, std::span<const UInt8>& tree);

// The tree of the module whose image starts at `module` (its handle); false for any address that
// is not the start of a loaded module.
bool FindModuleResourceTree(const void* module, std::span<const UInt8>& tree);

} // namespace RS::Impl
