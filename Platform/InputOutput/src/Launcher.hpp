// The platform's half of the application launcher.
#pragma once

#include "IO/ApplicationLauncher.hpp"

namespace IO::Internal {

// Starts `application` with `arguments`, its folder as the working folder. DoNotWait returns once
// the program runs; WaitForExit returns its exit code.
GSErrCode StartProcess(const Location& application, const GS::Array<GS::UniString>& arguments,
                       Process::ApplicationLauncher::LaunchMode mode);

} // namespace IO::Internal
