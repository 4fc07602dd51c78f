// Helpers of the resource tests: this program's own module handle, and little-endian reads.
#pragma once

#include "RS/RS.hpp"

#include <string>
#include <vector>

namespace ResourceTests {

// The handle of the test program itself (the program carries the resources under test).
GSHModule ThisProgram();
// The handle of a module loaded beside it that has no resources of its own (GSRoot).
GSHModule ModuleWithoutResources();

std::vector<UInt8> Load(GSResModule module, const RS::ResourceKey& type, const RS::ResourceKey& name);
bool Exists(GSResModule module, const RS::ResourceKey& type, const RS::ResourceKey& name);

std::vector<UInt8> ReadFileBytes(const std::string& path);

// Sequential reads from stored resource data; any read past the end fails the current test and
// answers zero, so a short resource cannot crash the decoders.
class Reader {
public:
    explicit Reader(const std::vector<UInt8>& bytes, std::size_t start = 0) : bytes(bytes), position(start) {}
    UInt8 U8();
    UInt16 U16();
    UInt32 U32();
    std::string Text(); // NUL-terminated
    std::size_t Position() const { return position; }
    std::size_t Remaining() const { return position <= bytes.size() ? bytes.size() - position : 0; }
    bool Overran() const { return overran; }

private:
    const std::vector<UInt8>& bytes;
    std::size_t position;
    bool overran = false;
};

} // namespace ResourceTests
