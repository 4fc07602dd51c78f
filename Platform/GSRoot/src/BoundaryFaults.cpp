#include "GS/BoundaryFaults.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace GS::BoundaryFaults {

namespace {

std::atomic<Sink> installedSink{nullptr};

} // namespace

void SetSink(Sink sink) {
    installedSink.store(sink);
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

} // namespace GS::BoundaryFaults
