// Starts another program as a process of its own. The program and its arguments reach the new
// process exactly as given; no shell is involved. The host's controls are in IO/LauncherControl.hpp.
#pragma once

#include "GS/Array.hpp"
#include "IO/Location.hpp"

namespace IO::Process {

class IO_DLL_EXPORT ApplicationLauncher {
public:
    enum LaunchMode : Int32 { WaitForExit = 0, DoNotWait = 1 };
    enum LaunchOption : Int32 { NoOption = 0, Default = 1 };

    static ApplicationLauncher& Instance();

    // Starts `application` with `arguments`, the application's folder being the working folder.
    // DoNotWait returns 0 once the program runs; WaitForExit returns the program's exit code (on
    // POSIX 128 + the signal number for a program ended by a signal). A program that cannot be
    // started answers a non-zero code, never an exception: ErrNotFound when it does not exist,
    // ErrParam for text that cannot be passed on unchanged (a NUL; on POSIX an unpaired surrogate).
    // A program not waited for is detached: a session (POSIX) or process group (Windows) of its own,
    // no console of the caller's, standard streams on the null device. No descriptor or handle of
    // the caller reaches the program. The option changes nothing.
    GSErrCode Launch(const Location& application, const GS::Array<GS::UniString>& arguments,
                     LaunchMode mode = DoNotWait, LaunchOption option = Default);

private:
    ApplicationLauncher() = default;
};

} // namespace IO::Process
