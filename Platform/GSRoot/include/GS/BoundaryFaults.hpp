// Faults a module makes at the interface of a host library (a call the real library would refuse,
// misread or crash on). The stand-in libraries report them here instead of serving the call as if
// it were sound, so that a run can fail on them.
//
// Host side only: the add-on never includes this header.
#pragma once

#include "GS/Definitions.hpp"

#if defined(TRIQ_ADDON_SOURCE)
#error "GS/BoundaryFaults.hpp is for the host and its libraries, not the add-on"
#endif

#include <string>
#include <vector>

namespace GS::BoundaryFaults {

// Receives each report, "<library call>: <rule>". Called on the thread that made the faulty call.
using Sink = void (*)(const char* message);

// Installs the sink that takes every later report; null restores the default. Without a sink a
// report is written to standard error and the process ends at once with exit code
// kExitWithoutSink, so that no program (a unit test with a fake host included) can pass over it.
GSROOT_DLL_EXPORT void SetSink(Sink sink);
GSROOT_DLL_EXPORT Sink GetSink();

GSROOT_DLL_EXPORT void Report(const std::string& message);

constexpr int kExitWithoutSink = 1;

// A call a stand-in library does not model (an argument whose effect it does not reproduce): no
// verdict on the run can be given. Without a sink the process ends at once with exit code
// kExitNotModelled; the host's sink ends the run with that code.
GSROOT_DLL_EXPORT void SetNotModelledSink(Sink sink);
GSROOT_DLL_EXPORT void ReportNotModelled(const std::string& message);

constexpr int kExitNotModelled = 2;

// Takes the reports while it lives, for tests that make faults on purpose; the sink installed
// before it takes them again afterwards. One at a time.
class GSROOT_DLL_EXPORT Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The reports since the last call, oldest first.
    std::vector<std::string> Take();

private:
    Sink previous;
};

} // namespace GS::BoundaryFaults
