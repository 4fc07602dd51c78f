/*
 * Wraps one module opened by the system loader, with a Windows and a Linux branch in each
 * operation. The handle is the only state: Load fills it, Find and ImageHolds give nothing once it
 * is null, and Unload or Keep clears it, after which the destructor has nothing left to release.
 * ImageHolds reads the module's writable static data in memory, so it must run while the module is
 * still mapped. IsLoaded works from the file's path alone and can therefore be asked after the
 * handle is gone.
 */
#include "ModuleLibrary.hpp"

#include "HostText.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace Host {

namespace {

#if defined(_WIN32)
std::string LastWindowsError() {
    return WindowsErrorText(GetLastError());
}
#else
std::string LastLoaderError() {
    // dlerror returns null when no error is pending and clears the message it returns, so it is
    // read once, right after the failing call.
    const char* message = dlerror();
    return message != nullptr ? message : "unknown loader error";
}
#endif

// Reads a whole segment, the gaps between its variables included, a word at a time: AddressSanitizer
// must not take those gaps for overflows.
__attribute__((no_sanitize("address"))) bool RangeHolds(const UInt8* begin, USize size, const void* value) {
    // Compares pointer-sized words at pointer-aligned steps from `begin`. A pointer stored at an
    // unaligned address, or kept in an altered form, is not found. The loop condition keeps the
    // last read inside the range, so a range shorter than a pointer holds nothing.
    const auto wanted = reinterpret_cast<std::uintptr_t>(value);
    for (USize offset = 0; offset + sizeof value <= size; offset += alignof(void*)) {
        std::uintptr_t word;
        // memcpy reads the word without regard to the type of the variable that lies there.
        std::memcpy(&word, begin + offset, sizeof word);
        if (word == wanted)
            return true;
    }
    return false;
}

#if !defined(_WIN32)
struct ImageSearch {
    const void* symbol;
    const void* value;
    bool found;
};

// Callback of dl_iterate_phdr, run once per loaded image. It finds the image whose loaded segments
// contain `symbol` and searches only that one: returning 0 goes on to the next image, returning 1
// ends the walk.
int SearchImage(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<ImageSearch*>(data);
    const auto symbol = reinterpret_cast<ElfW(Addr)>(search->symbol);
    bool ours = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const ElfW(Addr) start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && symbol >= start && symbol < start + segment.p_memsz)
            ours = true;
    }
    if (!ours)
        return 0;
    // The part the loader made read-only after relocating cannot have been written since.
    ElfW(Addr) readOnlyStart = 0;
    ElfW(Addr) readOnlyEnd = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_GNU_RELRO) {
            readOnlyStart = info->dlpi_addr + segment.p_vaddr;
            readOnlyEnd = readOnlyStart + segment.p_memsz;
        }
    }
    // An empty or reversed range counts as not holding the value; the clipping below relies on
    // that.
    const auto holds = [search](ElfW(Addr) from, ElfW(Addr) to) {
        return from < to && RangeHolds(reinterpret_cast<const UInt8*>(from), to - from, search->value);
    };
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0)
            continue;
        const ElfW(Addr) start = info->dlpi_addr + segment.p_vaddr;
        // The size in memory, not in the file, so zero-initialised variables are searched too.
        const ElfW(Addr) end = start + segment.p_memsz;
        // Searches what lies before and after the read-only part. For a segment from 0x3000 to
        // 0x5000 with 0x3000 to 0x4000 read-only, the first range is empty and the second is
        // 0x4000 to 0x5000. Without a read-only part both bounds are 0, so the first range is
        // reversed and the second is the whole segment.
        if (holds(start, std::min(end, readOnlyStart)) || holds(std::max(start, readOnlyEnd), end))
            search->found = true;
    }
    return 1;
}
#endif

} // namespace

ModuleLibrary::~ModuleLibrary() {
    std::string ignored;
    Unload(ignored);
}

// If the path cannot be made absolute, the path as given goes to the loader. On Linux an absolute
// path also keeps dlopen from searching the library folders, which it does for a name without a
// slash.
std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::filesystem::path& file, std::string& error) {
    std::error_code status;
    const std::filesystem::path absolute = std::filesystem::absolute(file, status);
#if defined(_WIN32)
    // Altered search order needs a full path; the loader's error dialogs would block a test run.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module =
        LoadLibraryExW((status ? file : absolute).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // The error text is fetched before SetErrorMode, since a later system call may replace the
    // last error.
    const std::string message = module == nullptr ? LastWindowsError() : std::string();
    SetErrorMode(previousMode);
    if (module == nullptr) {
        error = message;
        return nullptr;
    }
    return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(module));
#else
    void* module = dlopen((status ? file : absolute).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        error = LastLoaderError();
        return nullptr;
    }
    return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(module));
#endif
}

void* ModuleLibrary::Find(const char* name) const {
    if (handle == nullptr)
        return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

GSHModule ModuleLibrary::ResourceHandle(void* exportedSymbol) const {
#if defined(_WIN32)
    (void)exportedSymbol;
    return handle;
#else
    Dl_info info{};
    // dladdr finds the image that contains the symbol; its base address is the handle. A null or
    // unknown symbol gives null.
    if (exportedSymbol == nullptr || dladdr(exportedSymbol, &info) == 0)
        return nullptr;
    return info.dli_fbase;
#endif
}

bool ModuleLibrary::ImageHolds(const void* value, void* exportedSymbol) const {
    if (handle == nullptr || exportedSymbol == nullptr)
        return false;
#if defined(_WIN32)
    // A module handle on Windows is the address the image is mapped at, so its headers and section
    // table can be read from there.
    const auto* base = static_cast<const UInt8*>(handle);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if ((section->Characteristics & IMAGE_SCN_MEM_WRITE) != 0 &&
            RangeHolds(base + section->VirtualAddress, section->Misc.VirtualSize, value))
            return true;
    }
    return false;
#else
    ImageSearch search{exportedSymbol, value, false};
    dl_iterate_phdr(&SearchImage, &search);
    return search.found;
#endif
}

// The handle is cleared before the loader is asked, so the reference is given back at most once: a
// second call, the destructor's included, returns true and does nothing, even after a refusal.
bool ModuleLibrary::Unload(std::string& error) {
    if (handle == nullptr)
        return true;
    void* module = handle;
    handle = nullptr;
#if defined(_WIN32)
    if (FreeLibrary(static_cast<HMODULE>(module)) == 0) {
        error = LastWindowsError();
        return false;
    }
#else
    if (dlclose(module) != 0) {
        error = LastLoaderError();
        return false;
    }
#endif
    return true;
}

bool ModuleLibrary::IsLoaded(const std::filesystem::path& file) {
    std::error_code status;
    const std::filesystem::path absolute = std::filesystem::absolute(file, status);
#if defined(_WIN32)
    // GetModuleHandleW takes no reference, so there is nothing to give back here.
    return GetModuleHandleW((status ? file : absolute).c_str()) != nullptr;
#else
    // RTLD_NOLOAD makes dlopen answer only for a module that is already loaded, so the question
    // does not load it again.
    void* module = dlopen((status ? file : absolute).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr)
        return false;
    dlclose(module); // the look-up took a reference of its own
    return true;
#endif
}

} // namespace Host
