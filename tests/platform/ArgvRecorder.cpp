// A child program for the launcher tests: records what it received, exactly as received.
//
//   ArgvRecorder <output-file> [argument...]
//   ArgvRecorder --wait-for <go-file> <output-file> [argument...]   (records once go-file exists)
//   ArgvRecorder --exit <code>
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

int Usage() {
    std::fputs("usage: ArgvRecorder <output-file> [argument...]\n"
               "       ArgvRecorder --wait-for <go-file> <output-file> [argument...]\n"
               "       ArgvRecorder --exit <code>\n"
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
