// Files the host's libraries and its SAF add-on keep for the user (the per-user registry, the SAF
// translators): a change that reached memory but not its file is reported here, so that the host
// can tell the user at once and end the run, as it does for its own project file.
//
// Host side only: the add-on never includes this header.
#pragma once

#include "GS/Definitions.hpp"

#if defined(TRIQ_ADDON_SOURCE)
#error "GS/LostWrites.hpp is for the host and its libraries, not the add-on"
#endif

#include <string>

namespace GS::LostWrites {

// Receives "<file>: <reason>" for each write that failed. Called on the thread that wrote.
using Sink = void (*)(const char* message);

// Installs the sink that takes every later report; null restores the default, which writes the
// report to standard error.
GSROOT_DLL_EXPORT void SetSink(Sink sink);

GSROOT_DLL_EXPORT void Report(const std::string& message);

} // namespace GS::LostWrites
