#include "ModuleLibrary.hpp"

#include "HostText.hpp"

#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace Host {

namespace {

#if defined(_WIN32)
std::string LastWindowsError() {
    return WindowsErrorText(GetLastError());
}
#else
std::string LastLoaderError() {
    const char* message = dlerror();
    return message != nullptr ? message : "unknown loader error";
}
#endif

} // namespace

ModuleLibrary::~ModuleLibrary() {
    std::string ignored;
    Unload(ignored);
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::filesystem::path& file, std::string& error) {
    std::error_code status;
    const std::filesystem::path absolute = std::filesystem::absolute(file, status);
#if defined(_WIN32)
    // Altered search order needs a full path; the loader's error dialogs would block a test run.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module =
        LoadLibraryExW((status ? file : absolute).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const std::string message = module == nullptr ? LastWindowsError() : std::string();
    SetErrorMode(previousMode);
    if (module == nullptr) {
        error = message;
        return nullptr;
    }
    return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(module));
#else
    void* module = dlopen((status ? file : absolute).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        error = LastLoaderError();
        return nullptr;
    }
    return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(module));
#endif
}

void* ModuleLibrary::Find(const char* name) const {
    if (handle == nullptr)
        return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

GSHModule ModuleLibrary::ResourceHandle(void* exportedSymbol) const {
#if defined(_WIN32)
    (void)exportedSymbol;
    return handle;
#else
    Dl_info info{};
    if (exportedSymbol == nullptr || dladdr(exportedSymbol, &info) == 0)
        return nullptr;
    return info.dli_fbase;
#endif
}

bool ModuleLibrary::Unload(std::string& error) {
    if (handle == nullptr)
        return true;
    void* module = handle;
    handle = nullptr;
#if defined(_WIN32)
    if (FreeLibrary(static_cast<HMODULE>(module)) == 0) {
        error = LastWindowsError();
        return false;
    }
#else
    if (dlclose(module) != 0) {
        error = LastLoaderError();
        return false;
    }
#endif
    return true;
}

bool ModuleLibrary::IsLoaded(const std::filesystem::path& file) {
    std::error_code status;
    const std::filesystem::path absolute = std::filesystem::absolute(file, status);
#if defined(_WIN32)
    return GetModuleHandleW((status ? file : absolute).c_str()) != nullptr;
#else
    void* module = dlopen((status ? file : absolute).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr)
        return false;
    dlclose(module); // the look-up took a reference of its own
    return true;
#endif
}

} // namespace Host
