// The host's memory handles and memory helpers.
#pragma once

#include "GS/Definitions.hpp"

extern "C" {

// Copies `size` bytes from `source` into a new handle written to `*handle`. `source` may be null
// only when `size` is 0.
GSROOT_DLL_EXPORT GSErrCode BMPtrToHandle(const void* source, GSHandle* handle, GSSize size);
// A new handle of `size` zero bytes, or null when out of memory.
GSROOT_DLL_EXPORT GSHandle BMAllocateHandle(GSSize size);
// Frees the handle and sets `*handle` to null. Freeing a null handle is allowed and does nothing.
GSROOT_DLL_EXPORT GSErrCode BMKillHandle(GSHandle* handle);
// Size of the handle's block in bytes; 0 for a null handle.
GSROOT_DLL_EXPORT GSSize BMGetHandleSize(GSConstHandle handle);
// Number of handles allocated and not yet freed in this process.
GSROOT_DLL_EXPORT Int64 BMGetLiveHandleCount();

GSROOT_DLL_EXPORT void BNFillMemory(void* destination, GSSize size, UInt8 value);
}
