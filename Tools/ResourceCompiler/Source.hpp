// The resource source language (see Tools/README.md) and its parser.
#pragma once

#include "Resources.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TriqRc {

// Reads the source file at `path` into `resources`; file names in it are relative to its folder.
// Throws SourceError ("file:line: message") for any fault.
void ParseSourceFile(const std::string& path, ResourceSet& resources);

// The same for source text already in memory; `fileName` is the name the messages use.
void ParseSourceText(const std::string& fileName, const std::string& text, const std::string& baseFolder,
                     ResourceSet& resources);

// Reads a whole file; false with the reason ("it is a folder, not a file", ...) in `problem`.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes, std::string& problem);

} // namespace TriqRc
