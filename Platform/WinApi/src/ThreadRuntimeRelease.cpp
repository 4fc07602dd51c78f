// Linked into every DLL of the Windows build. Each DLL carries its own static copy of MinGW's
// thread library (winpthreads). The first time a thread needs its thread record in that copy (a
// guarded local static, a thread_local, a caught exception), the copy gives the thread a record that
// holds an event and a duplicate of the thread's handle. The copy frees the record when the thread
// ends, but not when the DLL is unloaded while the thread lives on: a host that loads and unloads a
// module on its main thread kept both handles once per load. The object below runs the copy's own
// end-of-thread cleanup for the unloading thread. Constructed first, it is destroyed last, after
// every other static object of the DLL, so nothing that follows makes a new record.
#include <windows.h>

// winpthreads' loader callback for this DLL's copy; it closes the thread's handles on
// DLL_THREAD_DETACH.
extern "C" PIMAGE_TLS_CALLBACK __xl_f;

namespace {

class ThreadRecordRelease {
public:
    ThreadRecordRelease() = default;
    ~ThreadRecordRelease() {
        if (__xl_f != nullptr)
            __xl_f(nullptr, DLL_THREAD_DETACH, nullptr);
    }
    ThreadRecordRelease(const ThreadRecordRelease&) = delete;
    ThreadRecordRelease& operator=(const ThreadRecordRelease&) = delete;
};

__attribute__((init_priority(101))) const ThreadRecordRelease threadRecordRelease;

} // namespace
