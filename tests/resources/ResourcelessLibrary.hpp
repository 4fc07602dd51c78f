#pragma once

#if defined(_WIN32) && defined(RESOURCELESS_LIBRARY_BUILD)
#define RESOURCELESS_API __declspec(dllexport)
#elif defined(_WIN32)
// Imported, so that the function's address is the one inside the library, not a thunk of the caller.
#define RESOURCELESS_API __declspec(dllimport)
#else
#define RESOURCELESS_API __attribute__((visibility("default")))
#endif

extern "C" RESOURCELESS_API int ResourcelessLibraryMarker();
