#include <windows.h>

#include "Triq/LoadedModule.hpp"
#include "Triq/Utf.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// UTF-8 to UTF-16; bytes that are not well-formed UTF-8 become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string result;
    Triq::DecodeUtf8(text, result, false);
    return result;
}

std::u16string FoldCase(LPCWSTR name) {
    std::u16string folded;
    for (; *name != 0; ++name)
        folded.push_back(*name >= u'a' && *name <= u'z' ? static_cast<char16_t>(*name - u'a' + u'A') : *name);
    return folded;
}

// The file mapped at `base`, as /proc/self/maps names it (an absolute path), or empty.
std::string MappedFile(const void* base) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return {};
    std::string found;
    char line[4096 + 256];
    while (found.empty() && std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0;
        int pathOffset = 0;
        if (std::sscanf(line, "%lx-%*x %*s %*x %*s %*u %n", &start, &pathOffset) >= 1 && pathOffset > 0 &&
            start == reinterpret_cast<std::uintptr_t>(base) && line[pathOffset] == '/') {
            found = line + pathOffset;
            while (!found.empty() && (found.back() == '\n' || found.back() == '\r'))
                found.pop_back();
        }
    }
    std::fclose(maps);
    return found;
}

std::mutex messagesLock;
std::map<std::u16string, UINT> registeredMessages;

} // namespace

extern "C" {

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    const link_map* const loaded = Triq::LoadedModuleAt(module);
    if (loaded == nullptr || loaded->l_name == nullptr) {
        lastError = ERROR_MOD_NOT_FOUND;
        return 0;
    }
    // As on Windows, the full path, also for a module loaded by a relative name.
    std::string name = loaded->l_name;
    if (name.empty() || name.front() != '/') {
        if (const std::string mapped = MappedFile(module); !mapped.empty())
            name = mapped;
    }
    const std::u16string path = Utf8ToUtf16(name);
    if (path.size() < size) {
        std::memcpy(fileName, path.data(), path.size() * sizeof(WCHAR));
        fileName[path.size()] = 0;
        lastError = ERROR_SUCCESS;
        return static_cast<DWORD>(path.size());
    }
    // As the Windows loader at its least kind (and Wine): a path that does not fit fills all
    // `size` units with its start, no terminator is written, and the answer is `size`.
    std::memcpy(fileName, path.data(), size * sizeof(WCHAR));
    lastError = ERROR_INSUFFICIENT_BUFFER;
    return size;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (name == nullptr || *name == 0)
        return 0;
    std::lock_guard guard(messagesLock);
    const auto [entry, added] =
        registeredMessages.emplace(FoldCase(name), static_cast<UINT>(0xC000 + registeredMessages.size()));
    (void)added;
    return entry->second;
}

DWORD GetLastError() {
    return lastError;
}
void SetLastError(DWORD error) {
    lastError = error;
}
}
