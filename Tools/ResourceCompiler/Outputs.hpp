// What the compiler writes: the resource tree for Linux modules (a block for the ".gsresources"
// section, and a C++ file that places it there), and a windres script with its data files.
#pragma once

#include "Resources.hpp"

#include <string>

namespace TriqRc {

// The tree in the ".gsresources" block layout (see Platform/RS/src/ResourceDirectory.hpp).
std::vector<std::uint8_t> DirectoryBlock(const std::vector<Resource>& tree);

// A C++ source whose top-level assembly puts the file `blockPath` into section ".gsresources".
std::string EmbeddingSource(const std::string& blockPath);

// Writes the windres script `rcPath` and the data files it names into `dataFolder`; everything is
// in language 1033 and all icons are in this one script, so that the icon images are numbered
// from 1 in source order.
void WriteWindresScript(const ResourceSet& resources, const std::string& rcPath,
                        const std::string& dataFolder);

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteFile(const std::string& path, const std::string& text);

} // namespace TriqRc
