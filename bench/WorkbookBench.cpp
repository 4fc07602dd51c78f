// The workbook's writer and the TRIQ Engineer stand-in's reader across model sizes: generated
// frames of about 1, 10, 100 and 1000 times the sample project. scripts/bench.sh runs it; by hand:
//   WorkbookBench --benchmark_filter=Write  (names: step/size/real_time)
#include "SafWorkbook/SafWorkbook.hpp"

#include "WorkbookReader.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// The name is both the key in ModelOf and the tail of the benchmark's name, so it must be unique.
// The numbers count bays, not grid lines: 28 by 32 bays over 26 storeys give 29 x 33 x 27 = 25,839
// nodes, as stated for 1000x.
struct ModelSize {
    const char* name;
    int storeys, baysX, baysY;
};

// 1000x is the size the host's memory goal is set for: 25,839 nodes and 73,034 members.
constexpr ModelSize kSizes[] = {
    {"1x", 3, 2, 2},
    {"10x", 6, 6, 6},
    {"100x", 12, 13, 14},
    {"1000x", 26, 28, 32},
};

// Made once per size, when a selected benchmark first needs it.
const SafWorkbook::StructuralModel& ModelOf(const ModelSize& size) {
    // References handed out stay valid while more sizes are added, because std::map does not move
    // its elements. The models stay in memory until the process ends.
    static std::map<std::string, SafWorkbook::StructuralModel> models;
    auto found = models.find(size.name);
    if (found == models.end())
        found =
            models.emplace(size.name, SafWorkbook::GenerateModel(size.storeys, size.baysX, size.baysY)).first;
    return found->second;
}

void Describe(benchmark::State& state, const SafWorkbook::StructuralModel& model, std::size_t bytes) {
    // For 1000x this is 25,839 + 73,034 = 98,873 objects. Multiplied by the iterations, it makes
    // the reported item rate objects per second; the bytes counter is the size of one output, not
    // a total.
    const auto objects = static_cast<double>(model.nodes.size() + model.members.size());
    state.counters["objects"] = objects;
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(objects));
}

void Fail(benchmark::State& state, const std::string& error) {
    state.SkipWithError(error.c_str());
}

void SerializeModel(benchmark::State& state, const SafWorkbook::StructuralModel& model) {
    // Declared outside the loop so that the last result is still there for its size to be
    // reported.
    std::string text;
    for (auto _ : state)
        benchmark::DoNotOptimize(text = SafWorkbook::SerializeModel(model));
    Describe(state, model, text.size());
}

void ParseModel(benchmark::State& state, const SafWorkbook::StructuralModel& model) {
    const std::string text = SafWorkbook::SerializeModel(model);
    std::string error;
    for (auto _ : state) {
        // A fresh model for each iteration, so nothing parsed earlier is carried over; its
        // destruction falls within the timed loop.
        SafWorkbook::StructuralModel parsed;
        if (!SafWorkbook::ParseModel(text, parsed, error))
            return Fail(state, error);
        benchmark::DoNotOptimize(parsed);
    }
    Describe(state, model, text.size());
}

// What the host's save does: the workbook written to a file.
void WriteWorkbook(benchmark::State& state, const SafWorkbook::StructuralModel& model) {
    // The process id keeps runs at the same time from writing to one another's file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("WorkbookBench-" + std::to_string(getpid()) + ".xlsx");
    std::string error;
    for (auto _ : state)
        if (!SafWorkbook::WriteSafWorkbook(model, "SAF Translator", file, error))
            return Fail(state, error);
    // The error_code overloads do not throw. The size has to be read before the file is removed.
    std::error_code ignored;
    const auto bytes = std::filesystem::file_size(file, ignored);
    std::filesystem::remove(file, ignored);
    Describe(state, model, static_cast<std::size_t>(bytes));
}

// What the stand-in does with a workbook: read what its summary needs and sum it up.
void ReadWorkbook(benchmark::State& state, const SafWorkbook::StructuralModel& model) {
    std::string bytes, error;
    // Building the workbook happens before the loop, so only reading and summing up are timed.
    if (!SafWorkbook::BuildSafWorkbook(model, "SAF Translator", bytes, error))
        return Fail(state, error);
    for (auto _ : state) {
        TriqEngineer::Workbook workbook;
        TriqEngineer::SafSummary summary;
        if (!TriqEngineer::ReadWorkbook(bytes, workbook, error, TriqEngineer::SummaryColumns) ||
            !TriqEngineer::SummarizeSaf(workbook, summary, error))
            return Fail(state, error);
        benchmark::DoNotOptimize(summary);
    }
    Describe(state, model, bytes.size());
}

} // namespace

int main(int argc, char** argv) {
    // Initialize takes the flags it knows out of argv; whatever remains is reported as
    // unrecognized and ends the run with exit code 2.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    using Step = void (*)(benchmark::State&, const SafWorkbook::StructuralModel&);
    const std::pair<const char*, Step> steps[] = {{"SerializeModel", SerializeModel},
                                                  {"ParseModel", ParseModel},
                                                  {"WriteWorkbook", WriteWorkbook},
                                                  {"ReadWorkbook", ReadWorkbook}};
    for (const auto& [stepName, step] : steps) {
        for (const ModelSize& size : kSizes) {
            // The lambda holds copies of the step and the size, since it runs after these loops
            // have ended. ModelOf is called when the benchmark runs, so sizes filtered out are not
            // generated, and before the step's timed loop, so generating is not measured.
            benchmark::RegisterBenchmark(
                (std::string(stepName) + "/" + size.name).c_str(),
                [step = step, size](benchmark::State& state) { step(state, ModelOf(size)); })
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime()
                ->UseRealTime();
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
