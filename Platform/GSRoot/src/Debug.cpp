/*
 * Formats a message into a buffer measured beforehand, so its length is not cut to a fixed limit.
 */
#include "GS/Debug.hpp"

#include <cstdarg>
#include <cstdio>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

extern "C" void DBPrintf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // A vsnprintf pass uses up its argument list, so measuring takes the copy and formatting the
    // original.
    va_list copy;
    va_copy(copy, arguments);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed >= 0) {
        std::vector<char> text(static_cast<USize>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, arguments);
        std::fputs(text.data(), stderr);
        std::fflush(stderr);
#if defined(_WIN32)
        OutputDebugStringA(text.data());
#endif
    }
    va_end(arguments);
}
