// The few Windows loader and user-interface calls that add-on modules make, for Linux. A module's
// DllMain is called from the library's own load and unload (see WinApiModuleEntry.cpp, linked
// into each module), with the module's load address as its handle.
#pragma once

#include <cstdint>

using BOOL = int;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using WCHAR = char16_t; // UTF-16, as on Windows
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;
using HINSTANCE = void*;
using HMODULE = void*;

#define WINAPI
#define APIENTRY
#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define TEXT(text) u##text

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define ERROR_SUCCESS 0
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_MOD_NOT_FOUND 126

extern "C" {
// The module's file path and its length. A path of `size` units or more fills all `size` units with
// its start and no terminator, answers `size` and sets ERROR_INSUFFICIENT_BUFFER, as Windows may.
__attribute__((visibility("default"))) DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// The same identifier, from 0xC000 up, for the same name compared without case; 0 for an empty name.
__attribute__((visibility("default"))) UINT RegisterWindowMessageW(LPCWSTR name);
__attribute__((visibility("default"))) DWORD GetLastError();
__attribute__((visibility("default"))) void SetLastError(DWORD error);
}
