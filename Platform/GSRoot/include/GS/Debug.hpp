#pragma once

#include "GS/Definitions.hpp"

extern "C" {
// Writes a formatted debug message (printf format) to standard error, and on Windows to the
// debugger output as well.
GSROOT_DLL_EXPORT void DBPrintf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
}
