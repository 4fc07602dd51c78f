// Linked into every module built for Linux, after the module's own objects: gives the module's
// DllMain the process attach and detach notifications that the Windows loader would send.
//
// The notifications come from a static object of this file. Being built last, it attaches after
// the module's own static objects exist; its destructor is registered with the module at that
// point, so it detaches before they are destroyed and before anything the attach step made in
// other libraries goes away, both at dlclose and when the process exits with the module loaded.
#include <windows.h>

#include <link.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// The linker places this at the module's ELF header, the start of its first mapped segment: the
// address the loader reports as the module's base, which stands for its HINSTANCE.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace {

HINSTANCE ThisModule() {
    return const_cast<ElfW(Ehdr)*>(&__ehdr_start);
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
