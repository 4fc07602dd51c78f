#include "GS/LostWrites.hpp"

#include <atomic>
#include <cstdio>

namespace GS::LostWrites {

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
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
}

} // namespace GS::LostWrites
