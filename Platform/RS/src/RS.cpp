#include "RS/HostResources.hpp"

#include "ModuleResources.hpp"

#include "Triq/ByteOrder.hpp"

#include "GS/BoundaryFaults.hpp"

#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace {

// Process-wide table of open caches; a handle is an index into it. Slots are never reused, so a
// stale handle finds nothing rather than another module's resources.
std::mutex cachesLock;
std::vector<std::unique_ptr<const RS::Impl::ModuleResources>>& Caches() {
    static std::vector<std::unique_ptr<const RS::Impl::ModuleResources>> caches;
    return caches;
}

// The bytes lie in the module's image, so they outlive the lock (and the cache) while it is loaded.
bool FindData(GSResModule resModule, const RS::ResourceKey& type, const RS::ResourceKey& name,
              std::span<const UInt8>& data) {
    std::lock_guard guard(cachesLock);
    auto& caches = Caches();
    if (resModule < 0 || static_cast<UInt64>(resModule) >= caches.size() || caches[resModule] == nullptr)
        return false;
    return caches[resModule]->Find(type, name, RS::LanguageEnglishUS, data);
}

// The strings of a stored string list, in order: a byte count, then NUL-terminated strings. A list
// whose count does not match its size is damaged and holds nothing; the strings end before one
// without its NUL. `visit` answers true to stop.
template <typename Visit>
void VisitStrings(std::span<const UInt8> list, Visit visit) {
    if (list.size() < 4 || Triq::ReadLittleEndian32(list.data()) != list.size() - 4)
        return;
    const char* position = reinterpret_cast<const char*>(list.data()) + 4;
    const char* end = reinterpret_cast<const char*>(list.data()) + list.size();
    while (position < end) {
        const void* terminator = std::memchr(position, 0, end - position);
        if (terminator == nullptr)
            return;
        if (visit(std::string_view(position, static_cast<const char*>(terminator) - position)))
            return;
        position = static_cast<const char*>(terminator) + 1;
    }
}

bool FindString(std::span<const UInt8> list, Int32 index, std::string_view& text) {
    if (index < 1)
        return false;
    Int32 current = 0;
    bool found = false;
    VisitStrings(list, [&](std::string_view string) {
        found = ++current == index;
        if (found)
            text = string;
        return found;
    });
    return found;
}

bool FindStringList(Int32 resId, GSResModule resModule, std::span<const UInt8>& list) {
    return resId >= 1 && resId <= 0xFFFF &&
           FindData(resModule, RS::StringListType(), RS::ResourceKey::Number(static_cast<UInt16>(resId)),
                    list);
}

bool GetIndString(Int32 resId, Int32 index, GSResModule resModule, GS::UniString& result) {
    std::span<const UInt8> list;
    std::string_view text;
    if (!FindStringList(resId, resModule, list) || !FindString(list, index, text))
        return false;
    result = GS::UniString::FromUtf8(text);
    return true;
}

} // namespace

GSResModule RSInitModuleImageCache(GSHModule module) {
    std::unique_ptr<const RS::Impl::ModuleResources> resources = RS::Impl::OpenModuleResources(module);
    if (resources == nullptr)
        return InvalidResModule;
    std::lock_guard guard(cachesLock);
    Caches().push_back(std::move(resources));
    return static_cast<GSResModule>(Caches().size() - 1);
}

// Removing a cache that is not open (never opened, -1, or removed already) is the caller's fault:
// the real resource manager would free what it does not own.
void RSRemoveModuleImageCache(GSResModule resModule) {
    {
        std::lock_guard guard(cachesLock);
        auto& caches = Caches();
        if (resModule >= 0 && static_cast<UInt64>(resModule) < caches.size() &&
            caches[resModule] != nullptr) {
            caches[resModule].reset();
            return;
        }
    }
    GS::BoundaryFaults::Report("RSRemoveModuleImageCache: resource module " + std::to_string(resModule) +
                               " is not open (never opened, or removed already)");
}

Int32 RSGetOpenModuleCacheCount() {
    std::lock_guard guard(cachesLock);
    Int32 count = 0;
    for (const auto& cache : Caches())
        count += cache != nullptr ? 1 : 0;
    return count;
}

bool RSGetIndString_ParamAdapter(const char* /*sourceFile*/, UInt32 /*sourceLine*/, GS::UniString* result,
                                 Int32 resId, Int32 index, GSResModule resModule, ResStringType /*type*/) {
    GS::UniString text;
    if (!GetIndString(resId, index, resModule, text))
        return false;
    if (result != nullptr)
        *result = std::move(text);
    return true;
}

GS::UniString RSGetIndString_ParamAdapter(const char* /*sourceFile*/, UInt32 /*sourceLine*/, Int32 resId,
                                          Int32 index, GSResModule resModule, ResStringType /*type*/) {
    GS::UniString text;
    GetIndString(resId, index, resModule, text);
    return text;
}

std::vector<std::string_view> RSGetStoredStrings(GSResModule resModule, Int32 resId) {
    std::vector<std::string_view> strings;
    std::span<const UInt8> list;
    if (!FindStringList(resId, resModule, list))
        return strings;
    std::size_t count = 0;
    VisitStrings(list, [&](std::string_view) {
        ++count;
        return false;
    });
    strings.reserve(count);
    VisitStrings(list, [&](std::string_view string) {
        strings.push_back(string);
        return false;
    });
    return strings;
}

bool RSLoadResourceData(GSResModule resModule, const RS::ResourceKey& type, const RS::ResourceKey& name,
                        std::vector<UInt8>& data) {
    std::span<const UInt8> found;
    if (!FindData(resModule, type, name, found))
        return false;
    data.assign(found.begin(), found.end());
    return true;
}

bool RSFindResourceData(GSResModule resModule, const RS::ResourceKey& type, const RS::ResourceKey& name,
                        const UInt8*& bytes, UInt64& size) {
    std::span<const UInt8> found;
    if (!FindData(resModule, type, name, found))
        return false;
    bytes = found.data();
    size = found.size();
    return true;
}
