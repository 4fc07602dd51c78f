#include "ModuleLibrary.hpp"

#include "HostText.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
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
    const char* message = dlerror();
    return message != nullptr ? message : "unknown loader error";
}
#endif

// Reads a whole segment, the gaps between its variables included, a word at a time: AddressSanitizer
// must not take those gaps for overflows.
__attribute__((no_sanitize("address"))) bool RangeHolds(const UInt8* begin, USize size, const void* value) {
    const auto wanted = reinterpret_cast<std::uintptr_t>(value);
    for (USize offset = 0; offset + sizeof value <= size; offset += alignof(void*)) {
        std::uintptr_t word;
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
    const auto holds = [search](ElfW(Addr) from, ElfW(Addr) to) {
        return from < to && RangeHolds(reinterpret_cast<const UInt8*>(from), to - from, search->value);
    };
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0)
            continue;
        const ElfW(Addr) start = info->dlpi_addr + segment.p_vaddr;
        const ElfW(Addr) end = start + segment.p_memsz;
        if (holds(start, std::min(end, readOnlyStart)) || holds(std::max(start, readOnlyEnd), end))
            search->found = true;
    }
    return 1;
}
#endif

#if !defined(_WIN32)
// The defined global symbols of the ELF file's dynamic symbol table, read from the file: the loader
// keeps no count of them.
ExportList ElfExports(const std::filesystem::path& file) {
    ExportList list;
    std::ifstream stream(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    const auto fits = [&bytes](UInt64 offset, UInt64 size) {
        return offset <= bytes.size() && size <= bytes.size() - offset;
    };
    Elf64_Ehdr header{};
    if (!fits(0, sizeof header)) {
        list.error = "the file is too short for an ELF header";
        return list;
    }
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) ||
        !fits(header.e_shoff, UInt64(header.e_shnum) * sizeof(Elf64_Shdr))) {
        list.error = "not a 64-bit ELF file with section headers";
        return list;
    }
    const auto section = [&](UInt64 index) {
        Elf64_Shdr entry{};
        std::memcpy(&entry, bytes.data() + header.e_shoff + index * sizeof entry, sizeof entry);
        return entry;
    };
    for (UInt64 index = 0; index < header.e_shnum; ++index) {
        const Elf64_Shdr symbols = section(index);
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        if (symbols.sh_link >= header.e_shnum || symbols.sh_entsize != sizeof(Elf64_Sym) ||
            !fits(symbols.sh_offset, symbols.sh_size)) {
            list.error = "a damaged dynamic symbol table";
            return list;
        }
        const Elf64_Shdr strings = section(symbols.sh_link);
        if (!fits(strings.sh_offset, strings.sh_size)) {
            list.error = "a damaged dynamic string table";
            return list;
        }
        for (UInt64 offset = 0; offset + sizeof(Elf64_Sym) <= symbols.sh_size; offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol{};
            std::memcpy(&symbol, bytes.data() + symbols.sh_offset + offset, sizeof symbol);
            const unsigned type = ELF64_ST_TYPE(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_BIND(symbol.st_info) != STB_GLOBAL ||
                ELF64_ST_VISIBILITY(symbol.st_other) == STV_HIDDEN ||
                ELF64_ST_VISIBILITY(symbol.st_other) == STV_INTERNAL ||
                (type != STT_FUNC && type != STT_OBJECT && type != STT_GNU_IFUNC && type != STT_TLS))
                continue;
            if (symbol.st_name >= strings.sh_size) {
                list.error = "a symbol name outside the string table";
                return list;
            }
            const char* name = bytes.data() + strings.sh_offset + symbol.st_name;
            list.names.emplace_back(name, strnlen(name, strings.sh_size - symbol.st_name));
        }
    }
    return list;
}
#endif

} // namespace

bool WordsHold(const void* begin, USize size, const void* value) {
    return RangeHolds(static_cast<const UInt8*>(begin), size, value);
}

ExportList ModuleLibrary::Exports() const {
#if defined(_WIN32)
    ExportList list;
    if (handle == nullptr) {
        list.error = "the module is not loaded";
        return list;
    }
    const auto* base = static_cast<const UInt8*>(handle);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.VirtualAddress == 0 || entry.Size < sizeof(IMAGE_EXPORT_DIRECTORY))
        return list;
    const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    list.directoryName = reinterpret_cast<const char*>(base + directory->Name);
    const auto* names = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + directory->AddressOfNameOrdinals);
    const auto* functions = reinterpret_cast<const DWORD*>(base + directory->AddressOfFunctions);
    std::vector<bool> named(directory->NumberOfFunctions, false);
    for (DWORD index = 0; index < directory->NumberOfNames; ++index) {
        list.names.emplace_back(reinterpret_cast<const char*>(base + names[index]));
        if (ordinals[index] < named.size())
            named[ordinals[index]] = true;
    }
    for (DWORD index = 0; index < directory->NumberOfFunctions; ++index)
        list.unnamed += !named[index] && functions[index] != 0 ? 1 : 0;
    return list;
#else
    return ElfExports(file);
#endif
}

ModuleLibrary::~ModuleLibrary() {
    std::string ignored;
    Unload(ignored);
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::filesystem::path& file, std::string& error) {
    std::error_code status;
    const std::filesystem::path absolute = std::filesystem::absolute(file, status);
#if defined(_WIN32)
    // Altered search order needs a full path; the loader's error dialogs would block a test run.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module =
        LoadLibraryExW((status ? file : absolute).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const std::string message = module == nullptr ? LastWindowsError() : std::string();
    SetErrorMode(previousMode);
    if (module == nullptr) {
        error = message;
        return nullptr;
    }
    return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(module, status ? file : absolute));
#else
    void* module = dlopen((status ? file : absolute).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        error = LastLoaderError();
        return nullptr;
    }
    return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(module, status ? file : absolute));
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
    if (exportedSymbol == nullptr || dladdr(exportedSymbol, &info) == 0)
        return nullptr;
    return info.dli_fbase;
#endif
}

bool ModuleLibrary::ImageHolds(const void* value, void* exportedSymbol) const {
    if (handle == nullptr || exportedSymbol == nullptr)
        return false;
#if defined(_WIN32)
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
    return GetModuleHandleW((status ? file : absolute).c_str()) != nullptr;
#else
    void* module = dlopen((status ? file : absolute).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr)
        return false;
    dlclose(module); // the look-up took a reference of its own
    return true;
#endif
}

} // namespace Host
