#include "GS/MemoryManager.hpp"

#include "GS/LiveHandles.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// A handle points at this header's `data` pointer; the block follows the header.
struct HandleBlock {
    // Must stay the first field, or the casts from handle to header would miss the start of the
    // block.
    char* data;
    GSSize size;
};

std::atomic<Int64> liveHandles{0};

// Each live handle with its serial, so that the host can tell what a module still holds and whether
// a handle it saw is still the same one.
std::mutex registryLock;
std::unordered_map<const void*, UInt64>& Registry() {
    static auto* registry = new std::unordered_map<const void*, UInt64>(); // outlives every module
    return *registry;
}
UInt64 lastSerial = 0;

void Register(const void* handle) {
    std::lock_guard guard(registryLock);
    Registry()[handle] = ++lastSerial;
}

void Unregister(const void* handle) {
    std::lock_guard guard(registryLock);
    Registry().erase(handle);
}

} // namespace

namespace GS::LiveHandles {

std::vector<LiveHandle> All() {
    std::lock_guard guard(registryLock);
    std::vector<LiveHandle> handles;
    handles.reserve(Registry().size());
    for (const auto& [handle, serial] : Registry()) {
        const auto* block = static_cast<const HandleBlock*>(handle);
        handles.push_back({static_cast<GSConstHandle>(handle), block->data, block->size, serial});
    }
    return handles;
}

UInt64 SerialOf(GSConstHandle handle) {
    std::lock_guard guard(registryLock);
    const auto found = Registry().find(handle);
    return found != Registry().end() ? found->second : 0;
}

} // namespace GS::LiveHandles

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
    Register(block);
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

GSErrCode BMKillHandle(GSHandle* handle) {
    if (handle == nullptr)
        return ErrParam;
    if (*handle != nullptr) {
        Unregister(*handle);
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
