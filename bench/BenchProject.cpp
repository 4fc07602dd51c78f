// Writes a host project file whose model is a generated frame, for measuring the host's save on
// large models (scripts/bench.sh).
#include "ProjectFile.hpp"

#include "SafWorkbook/StructuralModel.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

int main(int argc, char** argv) {
    // Results go by exit code: 0 for a written file or --help, 2 for bad arguments or a model that
    // cannot be generated, 1 when the file cannot be written.
    constexpr const char* kUsage = "Usage: BenchProject <out.project> <storeys> <bays-x> <bays-y>\n"
                                   "       BenchProject --help\n"
                                   "Writes an addon-host project file whose model is a generated frame.\n";
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 5) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    Host::ProjectData project;
    try {
        // atoi turns text that is not a number into 0, so judging the counts is left to
        // GenerateModel; an exception from it or from SerializeModel ends in the handler below.
        project.modelText = SafWorkbook::SerializeModel(
            SafWorkbook::GenerateModel(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])));
    } catch (const std::exception& fault) {
        std::fprintf(stderr, "BenchProject: %s\n", fault.what());
        return 2;
    }
    const std::string text = Host::FormatProject(project);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer and sets the stream's fail state if that goes wrong, so the check
    // has to come after it.
    out.close();
    if (!out) {
        std::fprintf(stderr, "BenchProject: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
