/*
 * Finds the module handles the resource tests work on and turns stored resource bytes into values.
 * Handles come from the address of a function known to live in the wanted module, resolved by the
 * system's loader. Tests fetch bytes with Load or Exists and decode them with a Reader, whose
 * wider reads all go through its single-byte read, where the bounds are checked.
 */
#include "ResourceTestSupport.hpp"

#include "ResourcelessLibrary.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace ResourceTests {

namespace {

GSHModule ModuleOf(const void* address) {
#if defined(_WIN32)
    HMODULE module = nullptr;
    // The flag leaves the module's reference count alone, so the handle needs no release.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
#else
    Dl_info info{};
    return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
#endif
}

} // namespace

GSHModule ThisProgram() {
    return ModuleOf(reinterpret_cast<const void*>(&ThisProgram));
}

GSHModule ModuleWithoutResources() {
    return ModuleOf(reinterpret_cast<const void*>(&ResourcelessLibraryMarker));
}

std::vector<UInt8> Load(GSResModule module, const RS::ResourceKey& type, const RS::ResourceKey& name) {
    std::vector<UInt8> data;
    // A missing resource fails the test but does not stop it; the caller then gets an empty
    // vector.
    EXPECT_TRUE(RSLoadResourceData(module, type, name, data))
        << "missing resource " << (type.IsName() ? type.name : std::to_string(type.number)) << " "
        << (name.IsName() ? name.name : std::to_string(name.number));
    return data;
}

bool Exists(GSResModule module, const RS::ResourceKey& type, const RS::ResourceKey& name) {
    std::vector<UInt8> data;
    return RSLoadResourceData(module, type, name, data);
}

std::vector<UInt8> ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << "cannot read " << path;
    return std::vector<UInt8>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

UInt8 Reader::U8() {
    if (position >= bytes.size()) {
        // Reports the first overrun only, so one short resource gives one failure.
        if (!overran)
            ADD_FAILURE() << "read past the end of the resource at offset " << position;
        overran = true;
        return 0;
    }
    return bytes[position++];
}

UInt16 Reader::U16() {
    // Read in its own statement because C++ does not fix the order in which the operands of | are
    // evaluated.
    const UInt16 low = U8();
    return static_cast<UInt16>(low | U8() << 8);
}

UInt32 Reader::U32() {
    const UInt32 low = U16();
    return low | static_cast<UInt32>(U16()) << 16;
}

std::string Reader::Text() {
    std::string text;
    for (UInt8 c = U8(); c != 0 && !overran; c = U8())
        text.push_back(static_cast<char>(c));
    return text;
}

} // namespace ResourceTests
