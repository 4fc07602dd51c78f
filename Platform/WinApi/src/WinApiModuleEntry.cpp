// Linked into every module built for Linux, after the module's own objects: gives the module's
// DllMain the process attach and detach notifications that the Windows loader would send.
//
// The notifications come from a static object of this file. Being built last, it attaches after
// the module's own static objects exist; its destructor is registered with the module at that
// point, so it detaches before they are destroyed and before anything the attach step made in
// other libraries goes away, both at dlclose and when the process exits with the module loaded.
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

class LoaderNotifications {
public:
    LoaderNotifications() { DllMain(ThisModule(), DLL_PROCESS_ATTACH, nullptr); }
    ~LoaderNotifications() { DllMain(ThisModule(), DLL_PROCESS_DETACH, nullptr); }
    LoaderNotifications(const LoaderNotifications&) = delete;
    LoaderNotifications& operator=(const LoaderNotifications&) = delete;
};

const LoaderNotifications loaderNotifications;

} // namespace
