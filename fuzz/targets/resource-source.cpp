// Resource sources as triq-rc reads them, through to the tree and its stored block. Files that a
// source names are looked up in an empty folder.
#include "Outputs.hpp"
#include "Source.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        TriqRc::ResourceSet resources;
        TriqRc::ParseSourceText("fuzz.grc", text, "/nonexistent-fuzz-folder", resources);
        TriqRc::DirectoryBlock(resources.Tree());
    } catch (const std::runtime_error&) {
        // Every fault in a source is a runtime_error with its message; anything else escapes.
    }
    return 0;
}
