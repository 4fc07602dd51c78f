// An add-on module loaded through the operating system's loader.
#pragma once

#include "GS/Definitions.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace Host {

class ModuleLibrary {
public:
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;
    ~ModuleLibrary(); // unloads a library still open

    // Linux: dlopen with RTLD_NOW | RTLD_LOCAL, so that a missing symbol shows at once. Windows:
    // LoadLibraryExW with LOAD_WITH_ALTERED_SEARCH_PATH, so that the module's dependencies are
    // found in its own folder. Null with the loader's message in `error`.
    static std::unique_ptr<ModuleLibrary> Load(const std::filesystem::path& file, std::string& error);

    // An exported symbol, or null.
    void* Find(const char* name) const;

    // The handle the resource manager opens the module's resources with: the HMODULE on Windows,
    // the module's load address (found from `exportedSymbol`) on Linux.
    GSHModule ResourceHandle(void* exportedSymbol) const;

    // True when a writable section of the module's image (its static data) holds the pointer
    // `value`: the module kept it. `exportedSymbol` is any symbol of the module.
    bool ImageHolds(const void* value, void* exportedSymbol) const;

    // Gives the loader's reference back. False with a message when the loader refused.
    bool Unload(std::string& error);

    // Leaves the module loaded for the rest of the process: its exit unloads it.
    void Keep() { handle = nullptr; }

    // True while some part of the process still keeps the module at `file` loaded.
    static bool IsLoaded(const std::filesystem::path& file);

private:
    explicit ModuleLibrary(void* handle) : handle(handle) {}
    void* handle;
};

} // namespace Host
