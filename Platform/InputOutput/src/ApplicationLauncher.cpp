/*
 * Puts a test switch and an observer around the platform's StartProcess. Launch calls
 * StartOrPretend, which answers a set code, throws or really starts the program, and then reports
 * the outcome to the observer before returning or rethrowing. The switch and the observer are
 * shared by all callers.
 */
#include "IO/ApplicationLauncher.hpp"
#include "IO/LauncherControl.hpp"

#include "Launcher.hpp"

#include <atomic>
#include <stdexcept>

namespace IO::Process {

namespace {

using LauncherControl::TestBehaviour;

std::atomic<TestBehaviour> testBehaviour{TestBehaviour::Normal};
std::atomic<GSErrCode> testFailCode{NoError};
LauncherControl::LaunchObserver launchObserver;

GSErrCode StartOrPretend(const Location& application, const GS::Array<GS::UniString>& arguments,
                         ApplicationLauncher::LaunchMode mode) {
    switch (testBehaviour.load()) {
    case TestBehaviour::Fail:
        return testFailCode.load();
    case TestBehaviour::Throw:
        throw std::runtime_error("ApplicationLauncher: launching is switched to throw for testing");
    case TestBehaviour::Normal:
        break;
    }
    return Internal::StartProcess(application, arguments, mode);
}

} // namespace

ApplicationLauncher& ApplicationLauncher::Instance() {
    static ApplicationLauncher instance;
    return instance;
}

GSErrCode ApplicationLauncher::Launch(const Location& application, const GS::Array<GS::UniString>& arguments,
                                      LaunchMode mode, LaunchOption option) {
    GSErrCode result = NoError;
    try {
        result = StartOrPretend(application, arguments, mode);
    } catch (...) {
        if (launchObserver)
            launchObserver(application, arguments, mode, option, nullptr);
        // Rethrows the original exception, so the caller sees the same type as without an
        // observer.
        throw;
    }
    if (launchObserver)
        launchObserver(application, arguments, mode, option, &result);
    return result;
}

void LauncherControl::SetLaunchObserver(LaunchObserver observer) {
    launchObserver = std::move(observer);
}

void LauncherControl::SetTestBehaviour(TestBehaviour behaviour, GSErrCode failCode) {
    // Fail with code 0 would report success although nothing was started.
    if (behaviour == TestBehaviour::Fail && failCode == NoError)
        behaviour = TestBehaviour::Normal;
    // The code is stored before the behaviour, so a concurrent Launch that sees the switch turn to
    // Fail finds this code already in place.
    testFailCode = failCode;
    testBehaviour = behaviour;
}

} // namespace IO::Process
