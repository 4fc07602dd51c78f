// An add-on module loaded through the operating system's loader.
#pragma once

#include "GS/Definitions.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Host {

// What a module exports: the names, the exports without a name (Windows: by ordinal only), and on
// Windows the module name its export directory gives.
struct ExportList {
    std::vector<std::string> names;
    USize unnamed = 0;
    std::optional<std::string> directoryName;
    std::string error; // set when the list could not be read
};

// True when a word of the `size` bytes at `begin`, at any pointer-aligned offset, is `value`.
bool WordsHold(const void* begin, USize size, const void* value);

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

    // The module's exports. On Linux the global symbols its dynamic symbol table defines; the weak
    // and unique ones the compiler makes for templates and type information are left out: a
    // Windows module exports none of them.
    ExportList Exports() const;

    // Gives the loader's reference back. False with a message when the loader refused.
    bool Unload(std::string& error);

    // Leaves the module loaded for the rest of the process: its exit unloads it.
    void Keep() { handle = nullptr; }

    // True while some part of the process still keeps the module at `file` loaded.
    static bool IsLoaded(const std::filesystem::path& file);

private:
    ModuleLibrary(void* handle, std::filesystem::path file) : handle(handle), file(std::move(file)) {}
    void* handle;
    std::filesystem::path file;
};

} // namespace Host
