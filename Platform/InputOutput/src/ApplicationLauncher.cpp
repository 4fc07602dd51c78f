#include "IO/ApplicationLauncher.hpp"

#include "Launcher.hpp"

#include <atomic>
#include <stdexcept>

namespace IO::Process {

namespace {

std::atomic<ApplicationLauncher::TestBehaviour> testBehaviour{ApplicationLauncher::TestBehaviour::Normal};
std::atomic<GSErrCode> testFailCode{NoError};
ApplicationLauncher::LaunchObserver launchObserver;

GSErrCode StartOrPretend(const Location& application, const GS::Array<GS::UniString>& arguments,
                         ApplicationLauncher::LaunchMode mode) {
    switch (testBehaviour.load()) {
    case ApplicationLauncher::TestBehaviour::Fail:
        return testFailCode.load();
    case ApplicationLauncher::TestBehaviour::Throw:
        throw std::runtime_error("ApplicationLauncher: launching is switched to throw for testing");
    case ApplicationLauncher::TestBehaviour::Normal:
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
        throw;
    }
    if (launchObserver)
        launchObserver(application, arguments, mode, option, &result);
    return result;
}

void ApplicationLauncher::SetLaunchObserver(LaunchObserver observer) {
    launchObserver = std::move(observer);
}

void ApplicationLauncher::SetTestBehaviour(TestBehaviour behaviour, GSErrCode failCode) {
    if (behaviour == TestBehaviour::Fail && failCode == NoError)
        behaviour = TestBehaviour::Normal;
    testFailCode = failCode;
    testBehaviour = behaviour;
}

} // namespace IO::Process
