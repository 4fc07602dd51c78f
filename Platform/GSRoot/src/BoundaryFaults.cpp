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

// Hands the message to the sink installed, or, with none, ends the process with `exitCode`: nobody
// is there to fail the run, and a fault that is only printed is a fault a test passes over. Ending
// at once also keeps the faulty call from going on.
void Deliver(const std::atomic<Sink>& installed, const char* label, int exitCode,
             const std::string& message) {
    if (const Sink sink = installed.load(); sink != nullptr) {
        sink(message.c_str());
        return;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", label, message.c_str());
    std::fflush(stderr);
    std::_Exit(exitCode);
}

} // namespace

void SetSink(Sink sink) {
    installedSink.store(sink);
}

Sink GetSink() {
    return installedSink.load();
}

void Report(const std::string& message) {
    Deliver(installedSink, "boundary fault", kExitWithoutSink, message);
}

void SetNotModelledSink(Sink sink) {
    notModelledSink.store(sink);
}

void ReportNotModelled(const std::string& message) {
    Deliver(notModelledSink, "not modelled", kExitNotModelled, message);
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
