/*
 * Hands out zero-filled memory blocks through a double pointer and counts those still alive.
 * Header and bytes share one malloc, and the handle is the address of the header's first field, so
 * it can be cast straight back to the header. Only handles made here may be freed or measured
 * here.
 */
#include "GS/MemoryManager.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// A handle points at this header's `data` pointer; the block follows the header.
struct HandleBlock {
    // Must stay the first field, or the casts from handle to header would miss the start of the
    // block.
    char* data;
    GSSize size;
};

std::atomic<Int64> liveHandles{0};

} // namespace

extern "C" {

GSHandle BMAllocateHandle(GSSize size) {
    if (size < 0)
        return nullptr;
    auto* block = static_cast<HandleBlock*>(std::malloc(sizeof(HandleBlock) + static_cast<USize>(size)));
    if (block == nullptr)
        return nullptr;
    block->data = reinterpret_cast<char*>(block + 1);
    block->size = size;
    std::memset(block->data, 0, static_cast<USize>(size));
    ++liveHandles;
    return &block->data;
}

// A null source is accepted only for size 0. On failure the caller's handle is left untouched.
GSErrCode BMPtrToHandle(const void* source, GSHandle* handle, GSSize size) {
    if (handle == nullptr || size < 0 || (source == nullptr && size > 0))
        return ErrParam;
    GSHandle made = BMAllocateHandle(size);
    if (made == nullptr)
        return ErrMemoryFull;
    if (size > 0)
        std::memcpy(*made, source, static_cast<USize>(size));
    *handle = made;
    return NoError;
}

// Clearing the caller's handle makes a second call through the same variable do nothing and still
// succeed.
GSErrCode BMKillHandle(GSHandle* handle) {
    if (handle == nullptr)
        return ErrParam;
    if (*handle != nullptr) {
        std::free(reinterpret_cast<HandleBlock*>(*handle));
        --liveHandles;
        *handle = nullptr;
    }
    return NoError;
}

GSSize BMGetHandleSize(GSConstHandle handle) {
    if (handle == nullptr)
        return 0;
    return reinterpret_cast<const HandleBlock*>(handle)->size;
}

Int64 BMGetLiveHandleCount() {
    return liveHandles.load();
}

void BNFillMemory(void* destination, GSSize size, UInt8 value) {
    if (destination != nullptr && size > 0)
        std::memset(destination, value, static_cast<USize>(size));
}
}
