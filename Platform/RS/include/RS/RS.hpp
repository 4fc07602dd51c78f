// The host's resource manager: the resources of a loaded module, reached through a cache handle.
// On Windows they are the module's PE resources; on Linux the resource compiler embeds the same
// resource tree in the module (section ".gsresources", loaded with it), found from the module
// handle alone. Either way they are read where the loader mapped them.
#pragma once

#include "GS/UniString.hpp"

#include <string>
#include <string_view>
#include <vector>

#if defined(RS_EXPORTS)
#define RS_DLL_EXPORT GS_DLL_EXPORT
#else
#define RS_DLL_EXPORT GS_DLL_IMPORT
#endif

enum ResStringType : Int32 { RST_Default = 0 };

namespace RS {

// A resource type or name: a number, or a name when `name` is not empty (as in the Windows
// resource tree).
struct ResourceKey {
    UInt16 number = 0;
    std::string name;

    static ResourceKey Number(UInt16 value) { return {value, {}}; }
    static ResourceKey Name(std::string value) { return {0, std::move(value)}; }
    bool IsName() const { return !name.empty(); }
};

constexpr UInt16 LanguageEnglishUS = 1033;

// The types the host's libraries read.
inline ResourceKey StringListType() {
    return ResourceKey::Name("STRS");
}
inline ResourceKey DialogLayoutType() {
    return ResourceKey::Name("GSDG");
}
inline ResourceKey DialogHelpType() {
    return ResourceKey::Name("DLGH");
}
inline ResourceKey ModuleIdType() {
    return ResourceKey::Name("MDID");
}
inline ResourceKey IconGroupType() {
    return ResourceKey::Number(14);
}

} // namespace RS

// Opens the resource cache of a loaded module; InvalidResModule when the module has no readable
// resources.
RS_DLL_EXPORT GSResModule RSInitModuleImageCache(GSHModule module);
// Closes a cache opened by RSInitModuleImageCache; one that is not open is a fault of the caller.
RS_DLL_EXPORT void RSRemoveModuleImageCache(GSResModule resModule);

// String `index` (from 1) of string list `resId`. The first form writes into `result` and answers
// whether the string exists (`result` is left alone when not); the second answers the string, or
// an empty one. `sourceFile` and `sourceLine` name the caller, for the diagnostics.
RS_DLL_EXPORT bool RSGetIndString_ParamAdapter(const char* sourceFile, UInt32 sourceLine,
                                               GS::UniString* result, Int32 resId, Int32 index,
                                               GSResModule resModule, ResStringType type);
RS_DLL_EXPORT GS::UniString RSGetIndString_ParamAdapter(const char* sourceFile, UInt32 sourceLine,
                                                        Int32 resId, Int32 index, GSResModule resModule,
                                                        ResStringType type);

// The stored bytes of a resource in language 1033, as kept in the module (for the host's own
// types, including the leading byte count). False when there is no such resource.
RS_DLL_EXPORT bool RSLoadResourceData(GSResModule resModule, const RS::ResourceKey& type,
                                      const RS::ResourceKey& name, std::vector<UInt8>& data);
