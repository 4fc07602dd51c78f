#include "GS/BoundaryFaults.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace GS::BoundaryFaults {

namespace {

std::atomic<Sink> installedSink{nullptr};
std::atomic<Sink> notModelledSink{nullptr};

std::mutex recordedLock;
std::vector<std::string> recorded;

void Record(const char* message) {
    std::lock_guard guard(recordedLock);
    recorded.emplace_back(message);
}

} // namespace

void SetSink(Sink sink) {
    installedSink.store(sink);
}

Sink GetSink() {
    return installedSink.load();
}

void Report(const std::string& message) {
    if (const Sink sink = installedSink.load(); sink != nullptr) {
        sink(message.c_str());
        return;
    }
    // Nobody is there to fail the run, so the process itself fails: a fault that is only printed
    // is a fault a test passes over. Ending at once also keeps the faulty call from going on.
    std::fflush(stdout);
    std::fprintf(stderr, "boundary fault: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(kExitWithoutSink);
}

void SetNotModelledSink(Sink sink) {
    notModelledSink.store(sink);
}

void ReportNotModelled(const std::string& message) {
    if (const Sink sink = notModelledSink.load(); sink != nullptr) {
        sink(message.c_str());
        return;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "not modelled: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(kExitNotModelled);
}

Recorder::Recorder() : previous(GetSink()) {
    Take();
    SetSink(&Record);
}

Recorder::~Recorder() {
    SetSink(previous);
}

std::vector<std::string> Recorder::Take() {
    std::lock_guard guard(recordedLock);
    return std::exchange(recorded, {});
}

} // namespace GS::BoundaryFaults
