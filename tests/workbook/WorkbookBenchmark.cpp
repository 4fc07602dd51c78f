// Times the model text, the workbook writer and the stand-in's reader on generated frames.
// Not a test: run it by hand (SafWorkbookBenchmark [storeys bays-x bays-y]).
#include "SafWorkbook/SafWorkbook.hpp"

#include "WorkbookReader.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Reads the clock once before and once after the whole loop, then divides, so five runs taking 40
// ms together give 8 ms. The result is a mean: a slow first run is averaged in, not dropped.
// repeats must be at least 1, as it is the divisor.
template <typename Step>
double Milliseconds(int repeats, Step step) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        step();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / repeats;
}

// Hands ok back unchanged so that calls chain with &&. error is a reference because callers write
// Check(f(..., error), error): the body runs after f has filled the string, whatever order the
// arguments are evaluated in.
bool Check(bool ok, const std::string& error) {
    if (!ok)
        std::fprintf(stderr, "SafWorkbookBenchmark: %s\n", error.c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::puts("Usage: SafWorkbookBenchmark [storeys bays-x bays-y]   (default 20 10 10)\n"
                  "Prints the time per step for a generated frame of that size.");
        return 0;
    }
    if (argc != 1 && argc != 4) {
        std::fputs("Usage: SafWorkbookBenchmark [storeys bays-x bays-y] (see --help)\n", stderr);
        return 2;
    }
    const int storeys = argc == 4 ? std::atoi(argv[1]) : 20;
    const int baysX = argc == 4 ? std::atoi(argv[2]) : 10;
    const int baysY = argc == 4 ? std::atoi(argv[3]) : 10;
    // atoi gives 0 for text that is not a number, so "abc" is turned away here as well.
    if (storeys < 1 || baysX < 1 || baysY < 1) {
        std::fputs("SafWorkbookBenchmark: sizes must be at least 1\n", stderr);
        return 2;
    }
    const int repeats = 5;
    const SafWorkbook::StructuralModel model = SafWorkbook::GenerateModel(storeys, baysX, baysY);
    std::string text, bytes, error;
    SafWorkbook::StructuralModel parsed;
    TriqEngineer::Workbook workbook;
    TriqEngineer::SafSummary summary;
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "SafWorkbookBenchmark.xlsx";
    // Shared by the timed steps below. Once it is false, && skips the remaining calls, so only the
    // first failure is printed.
    bool ok = true;

    // The order of the steps matters: text made here is what ParseModel reads, and bytes from the
    // build step is what the reader gets.
    const double serialize = Milliseconds(repeats, [&] { text = SafWorkbook::SerializeModel(model); });
    const double parse =
        Milliseconds(repeats, [&] { ok = ok && Check(SafWorkbook::ParseModel(text, parsed, error), error); });
    const double build = Milliseconds(
        repeats, [&] { ok = ok && Check(SafWorkbook::BuildSafWorkbook(model, "T", bytes, error), error); });
    const double write = Milliseconds(
        repeats, [&] { ok = ok && Check(SafWorkbook::WriteSafWorkbook(model, "T", file, error), error); });
    // Reads the workbook from memory, so this figure holds no disk time, unlike the write step.
    const double read = Milliseconds(repeats, [&] {
        ok = ok && Check(TriqEngineer::ReadWorkbook(bytes, workbook, error), error) &&
             Check(TriqEngineer::SummarizeSaf(workbook, summary, error), error);
    });
    // Runs before the check of ok so that a failed run is tidied up too. The error_code overload
    // reports trouble in ec and does not throw.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (!ok)
        return 1;

    std::printf("frame %d x %d x %d: %zu nodes, %zu members; model text %zu bytes, workbook %zu bytes\n",
                storeys, baysX, baysY, model.nodes.size(), model.members.size(), text.size(), bytes.size());
    std::printf("SerializeModel    %9.2f ms\n", serialize);
    std::printf("ParseModel        %9.2f ms\n", parse);
    std::printf("BuildSafWorkbook  %9.2f ms\n", build);
    std::printf("WriteSafWorkbook  %9.2f ms\n", write);
    std::printf("read + summarize  %9.2f ms (stand-in reader)\n", read);
    return 0;
}
