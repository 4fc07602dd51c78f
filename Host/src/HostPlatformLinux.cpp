// The host's Linux side: loading modules with the dynamic loader, reading their images and exports,
// and what else the host asks of the system. Its Windows side is HostPlatformWindows.cpp.
#include "HostPlatform.hpp"
#include "HostText.hpp"
#include "ModuleLibrary.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace Host {

namespace {

std::string LastLoaderError() {
    const char* message = dlerror();
    return message != nullptr ? message : "unknown loader error";
}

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
        return from < to && WordsHold(reinterpret_cast<const void*>(from), to - from, search->value);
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

// The defined global symbols of the ELF file's dynamic symbol table, read from the file: the loader
// keeps no count of them.
ExportList ElfExports(const std::filesystem::path& file) {
    ExportList list;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        list.error = "the file cannot be opened";
        return list;
    }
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

} // namespace

// Kernel handles on Windows, file descriptors elsewhere; -1 when the count cannot be had.
Int64 OpenOsHandleCount() {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    Int64 count = 0;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(folder);
    return count - 1; // the descriptor of the listing itself
}

bool SameFileName(std::string_view left, std::string_view right) {
    return left == right;
}

void SetEnvironment(const char* name, const std::filesystem::path& value) {
    setenv(name, value.c_str(), 1);
}

void SetEnvironment(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
}

std::FILE* OpenForWriting(const std::filesystem::path& file) {
    return std::fopen(file.c_str(), "wb");
}

std::string ExchangeFolderName() {
    // The temporary folder is shared: a folder per user, which only that user may enter.
    return "addon-host-exchange-" + std::to_string(geteuid());
}

bool UserDataInSystemRegistry() {
    return false;
}

std::filesystem::path ProgramFolder() {
    std::error_code status;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", status);
    return status ? std::filesystem::current_path() : self.parent_path();
}

ExportList ModuleLibrary::Exports() const {
    return ElfExports(file);
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::filesystem::path& file, std::string& error) {
    std::error_code status;
    const std::filesystem::path absolute = std::filesystem::absolute(file, status);
    void* module = dlopen((status ? file : absolute).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        error = LastLoaderError();
        return nullptr;
    }
    return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(module, status ? file : absolute));
}

void* ModuleLibrary::Find(const char* name) const {
    if (handle == nullptr)
        return nullptr;
    return dlsym(handle, name);
}

GSHModule ModuleLibrary::ResourceHandle(void* exportedSymbol) const {
    Dl_info info{};
    if (exportedSymbol == nullptr || dladdr(exportedSymbol, &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

bool ModuleLibrary::ImageHolds(const void* value, void* exportedSymbol) const {
    if (handle == nullptr || exportedSymbol == nullptr)
        return false;
    ImageSearch search{exportedSymbol, value, false};
    dl_iterate_phdr(&SearchImage, &search);
    return search.found;
}

bool ModuleLibrary::Unload(std::string& error) {
    if (handle == nullptr)
        return true;
    void* module = handle;
    handle = nullptr;
    if (dlclose(module) != 0) {
        error = LastLoaderError();
        return false;
    }
    return true;
}

bool ModuleLibrary::IsLoaded(const std::filesystem::path& file) {
    std::error_code status;
    const std::filesystem::path absolute = std::filesystem::absolute(file, status);
    void* module = dlopen((status ? file : absolute).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr)
        return false;
    dlclose(module); // the look-up took a reference of its own
    return true;
}

} // namespace Host

int main(int argc, char** argv) {
    return Host::RunHostProgram(std::vector<std::string>(argv + 1, argv + argc));
}
