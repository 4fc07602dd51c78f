// Linked into every module built for Linux: gives the module's DllMain the process attach and
// detach notifications that the Windows loader would send, from the library's own load and unload.
#include <windows.h>

#include <dlfcn.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

HINSTANCE ThisModule() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ThisModule), &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

__attribute__((constructor)) void ModuleLoaded() {
    DllMain(ThisModule(), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void ModuleUnloaded() {
    DllMain(ThisModule(), DLL_PROCESS_DETACH, nullptr);
}

} // namespace
