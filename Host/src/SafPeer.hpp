// The host's side of the SAF add-on's protocol: how the trace shows a command's data, and the
// handle report the host asks for at each command's end and at the end of the run.
#pragma once

#include "AddOnInterface.hpp"

#include <optional>
#include <string>

namespace Host {

// Whether `id` is the SAF add-on's module id.
bool IsSafAddOn(const ModuleId& id);

// What a SAF command's data pointers carry, before the call (`answered` false) or after it; none for
// a code that is no SAF command.
std::optional<std::string> SafTraceData(Int32 code, void* first, void* second, bool answered);

struct SafHandleCounts {
    Int32 stillAcquired = -1;
    Int32 badReleases = -1;
};

// Asks the SAF add-on's command handler for its handle report ('HNDL'); its answer.
GSErrCode AskSafHandleCounts(AddOnCommandHandlerProc handler, SafHandleCounts& counts);

} // namespace Host
