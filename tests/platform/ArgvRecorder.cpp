// A child program for the launcher tests: records what it received, exactly as received.
//
//   ArgvRecorder <output-file> [argument...]
//   ArgvRecorder --wait-for <go-file> <output-file> [argument...]   (records once go-file exists)
//   ArgvRecorder --exit <code>
//   ArgvRecorder --describe <go-file> <output-file> [handle]   (how it was started, once go-file exists)
//
// The output file holds records of a 32-bit little-endian byte count and the bytes: the working
// folder, argv[0], then every argument after the output file. The bytes are UTF-16LE on Windows
// (wmain) and the raw bytes elsewhere. The file appears complete or not at all.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
using Char = wchar_t;
#define TEXT_OF(s) L##s
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
using Char = char;
#define TEXT_OF(s) s
#endif

using Text = std::basic_string<Char>;

namespace {

void AppendRecord(std::string& out, const Text& text) {
    const auto size = static_cast<std::uint32_t>(text.size() * sizeof(Char));
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((size >> shift) & 0xFF));
    for (Char c : text)
        for (unsigned byte = 0; byte < sizeof(Char); ++byte)
            out.push_back(static_cast<char>((static_cast<std::uint32_t>(c) >> (8 * byte)) & 0xFF));
}

Text WorkingFolder() {
#if defined(_WIN32)
    std::vector<wchar_t> buffer(GetCurrentDirectoryW(0, nullptr) + 1);
    GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    return buffer.data();
#else
    std::vector<char> buffer(4096);
    return getcwd(buffer.data(), buffer.size()) != nullptr ? buffer.data() : "";
#endif
}

int Record(int argc, Char** argv, int outputIndex) {
    std::string out;
    AppendRecord(out, WorkingFolder());
    AppendRecord(out, argv[0]);
    for (int i = outputIndex + 1; i < argc; ++i)
        AppendRecord(out, argv[i]);
    const std::filesystem::path output(argv[outputIndex]);
    std::filesystem::path partial = output;
    partial += TEXT_OF(".partial");
    {
        std::ofstream stream(partial, std::ios::binary | std::ios::trunc);
        stream.write(out.data(), static_cast<std::streamsize>(out.size()));
        if (!stream)
            return 2;
    }
    std::error_code error;
    std::filesystem::rename(partial, output, error);
    return error ? 2 : 0;
}

// What --describe records in place of the arguments: its session and group, whether each standard
// stream is the null device, and what else it inherited (on Windows: whether the handle value given
// is valid in this process).
std::vector<Text> DescribeProcess([[maybe_unused]] const Char* handleText) {
    std::vector<Text> lines;
    const Char* names[3] = {TEXT_OF("stdin"), TEXT_OF("stdout"), TEXT_OF("stderr")};
#if defined(_WIN32)
    const DWORD streams[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
        const HANDLE stream = GetStdHandle(streams[i]);
        DWORD consoleMode = 0;
        const bool null = stream != nullptr && stream != INVALID_HANDLE_VALUE &&
                          GetFileType(stream) == FILE_TYPE_CHAR && !GetConsoleMode(stream, &consoleMode);
        lines.push_back(Text(names[i]) + (null ? TEXT_OF(" null") : TEXT_OF(" other")));
    }
    if (handleText != nullptr) {
        const auto value = static_cast<std::uintptr_t>(std::stoull(Text(handleText)));
        DWORD flags = 0;
        const bool valid = GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0;
        lines.push_back(valid ? TEXT_OF("the handle is inherited") : TEXT_OF("the handle is not inherited"));
    }
#else
    lines.push_back(getsid(0) == getpid() ? "own session" : "another's session");
    lines.push_back(getpgrp() == getpid() ? "own process group" : "another's process group");
    struct stat null {};
    stat("/dev/null", &null);
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        struct stat stream {};
        const bool isNull =
            fstat(descriptor, &stream) == 0 && S_ISCHR(stream.st_mode) && stream.st_rdev == null.st_rdev;
        lines.push_back(Text(names[descriptor]) + (isNull ? " null" : " other"));
    }
    Text others;
    if (DIR* folder = opendir("/proc/self/fd")) {
        const int own = dirfd(folder);
        while (const dirent* entry = readdir(folder)) {
            const int descriptor = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && descriptor > 2 && descriptor != own)
                others += " " + Text(entry->d_name);
        }
        closedir(folder);
    }
    lines.push_back(others.empty() ? "no other descriptors" : "descriptors" + others);
#endif
    return lines;
}

int Usage() {
    std::fputs("usage: ArgvRecorder <output-file> [argument...]\n"
               "       ArgvRecorder --wait-for <go-file> <output-file> [argument...]\n"
               "       ArgvRecorder --exit <code>\n"
               "       ArgvRecorder --describe <go-file> <output-file> [handle]\n"
               "Writes the working folder, argv[0] and the arguments to the output file, each as a\n"
               "32-bit little-endian byte count and the bytes (UTF-16LE on Windows).\n",
               stdout);
    return 0;
}

int Main(int argc, Char** argv) {
    if (argc < 2)
        return Usage() + 1;
    const Text first = argv[1];
    if (first == TEXT_OF("--help"))
        return Usage();
    if (first == TEXT_OF("--exit") && argc == 3)
        return static_cast<int>(std::stol(Text(argv[2])));
    if (first == TEXT_OF("--describe") && (argc == 4 || argc == 5)) {
        const std::vector<Text> description = DescribeProcess(argc == 5 ? argv[4] : nullptr);
        const std::filesystem::path go(argv[2]);
        for (int i = 0; i < 6000 && !std::filesystem::exists(go); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!std::filesystem::exists(go))
            return 3;
        std::vector<Char*> fields = {argv[0], argv[3]};
        for (const Text& line : description)
            fields.push_back(const_cast<Char*>(line.c_str()));
        return Record(static_cast<int>(fields.size()), fields.data(), 1);
    }
    if (first == TEXT_OF("--wait-for") && argc >= 4) {
        const std::filesystem::path go(argv[2]);
        for (int i = 0; i < 6000 && !std::filesystem::exists(go); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!std::filesystem::exists(go))
            return 3;
        return Record(argc, argv, 3);
    }
    return Record(argc, argv, 1);
}

} // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
    return Main(argc, argv);
}
#else
int main(int argc, char** argv) {
    return Main(argc, argv);
}
#endif
