// Runs a fuzz target's entry on files, as libFuzzer would, in builds without libFuzzer: each
// argument is a file or a folder of files (the seed corpus, the regression cases). Each file is
// named before it runs, so a crash points at it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int RunFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.string().c_str());
        return 1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.string().c_str(), bytes.size());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help") {
        std::fprintf(argc < 2 ? stderr : stdout,
                     "Usage: %s FILE-OR-FOLDER...\nRuns each file (each file of a folder) through the fuzz "
                     "target once.\n",
                     argv[0]);
        return argc < 2 ? 2 : 0;
    }
    std::size_t files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path argument(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(argument, ec)) {
            std::vector<std::filesystem::path> paths;
            for (const auto& entry : std::filesystem::directory_iterator(argument))
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                    paths.push_back(entry.path());
            std::sort(paths.begin(), paths.end());
            for (const auto& path : paths) {
                if (RunFile(path) != 0)
                    return 1;
                ++files;
            }
        } else if (std::filesystem::exists(argument, ec)) {
            if (RunFile(argument) != 0)
                return 1;
            ++files;
        } else {
            std::fprintf(stderr, "replay: %s does not exist: nothing to replay there\n", argv[i]);
        }
    }
    std::printf("replayed %zu files\n", files);
    return files > 0 ? 0 : 1;
}
