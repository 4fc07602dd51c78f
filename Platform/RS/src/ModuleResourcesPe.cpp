// Windows: the module's own PE resources, through the loader.
#include "ModuleResources.hpp"

#include <windows.h>

#include <string>

namespace RS::Impl {

namespace {

// True when the image at `module` has a resource directory at all.
bool HasResourceDirectory(HMODULE module) {
    // Only the base address of a loaded module is a module handle.
    HMODULE owner = nullptr;
    // Asks which module contains the address. An address inside a module yields that module's base
    // as `owner`, which then differs from `module`. The reference count is unchanged, so there is
    // nothing to release.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(module), &owner) ||
        owner != module)
        return false;
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    // An image may declare fewer data directories than the array has room for, so the count is
    // tested before the resource entry is read.
    if (nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_RESOURCE)
        return false;
    const IMAGE_DATA_DIRECTORY& resources = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    return resources.VirtualAddress != 0 && resources.Size != 0;
}

// The loader's form of a key: a number in the low word, or a name.
class KeyArgument {
public:
    // Each byte becomes one wide character. The step through unsigned char stops sign extension:
    // 0xE9 becomes 0x00E9, not 0xFFE9.
    explicit KeyArgument(const ResourceKey& key) : key(key) {
        for (char c : key.name)
            name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    LPCWSTR Get() const { return key.IsName() ? name.c_str() : MAKEINTRESOURCEW(key.number); }

private:
    // Only a reference, so the key must outlive this object; the pointer from Get() into `name`
    // likewise lasts no longer than the object.
    const ResourceKey& key;
    std::wstring name;
};

class PeModuleResources final : public ModuleResources {
public:
    explicit PeModuleResources(HMODULE module) : module(module) {}

    bool Find(const ResourceKey& type, const ResourceKey& name, UInt16 language,
              std::span<const UInt8>& data) const override {
        // Number 0 without a name would become a null pointer in MAKEINTRESOURCEW, so it is
        // refused first.
        if ((!type.IsName() && type.number == 0) || (!name.IsName() && name.number == 0))
            return false;
        const KeyArgument typeArgument(type);
        const KeyArgument nameArgument(name);
        HRSRC info = FindResourceExW(module, typeArgument.Get(), nameArgument.Get(), language);
        if (info == nullptr)
            return false;
        HGLOBAL loaded = LoadResource(module, info);
        const DWORD size = SizeofResource(module, info);
        const auto* bytes = loaded != nullptr ? static_cast<const UInt8*>(LockResource(loaded)) : nullptr;
        // A null pointer is a failure only when bytes were promised; an empty resource is found,
        // with size 0.
        if (bytes == nullptr && size != 0)
            return false;
        data = {bytes, size};
        return true;
    }

private:
    // Holds no reference of its own: the module must stay loaded while this object or data from
    // Find is in use.
    HMODULE module;
};

} // namespace

std::unique_ptr<ModuleResources> OpenModuleResources(GSHModule module) {
    if (module == nullptr || !HasResourceDirectory(static_cast<HMODULE>(module)))
        return nullptr;
    return std::make_unique<PeModuleResources>(static_cast<HMODULE>(module));
}

} // namespace RS::Impl
