// The host's side of the application launcher: the test behaviour that makes launches fail or
// throw, and the observer that the host's trace uses. Modules include IO/ApplicationLauncher.hpp
// only.
#pragma once

#include "IO/ApplicationLauncher.hpp"

#include <functional>

#if defined(TRIQ_ADDON_SOURCE)
#error "IO/LauncherControl.hpp is the host's header; the add-on uses IO/ApplicationLauncher.hpp"
#endif

namespace IO::Process::LauncherControl {

// Fail makes every Launch answer `failCode` (a failCode of 0 restores normal work); Throw makes it
// throw.
enum class TestBehaviour : Int32 { Normal, Fail, Throw };
IO_DLL_EXPORT void SetTestBehaviour(TestBehaviour behaviour, GSErrCode failCode = 0);

// Told of every Launch after it returned (`result` is null when it threw); null removes it.
using LaunchObserver = std::function<void(
    const Location& application, const GS::Array<GS::UniString>& arguments,
    ApplicationLauncher::LaunchMode mode, ApplicationLauncher::LaunchOption option, const GSErrCode* result)>;
IO_DLL_EXPORT void SetLaunchObserver(LaunchObserver observer);

} // namespace IO::Process::LauncherControl
