#include "IO/ApplicationLauncher.hpp"

#include "Launcher.hpp"

#include <atomic>
#include <stdexcept>

namespace IO::Process {

namespace {

std::atomic<ApplicationLauncher::TestBehaviour> testBehaviour{ApplicationLauncher::TestBehaviour::Normal};
std::atomic<GSErrCode> testFailCode{NoError};

} // namespace

ApplicationLauncher& ApplicationLauncher::Instance() {
    static ApplicationLauncher instance;
    return instance;
}

GSErrCode ApplicationLauncher::Launch(const Location& application, const GS::Array<GS::UniString>& arguments,
                                      LaunchMode mode, LaunchOption) {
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

void ApplicationLauncher::SetTestBehaviour(TestBehaviour behaviour, GSErrCode failCode) {
    if (behaviour == TestBehaviour::Fail && failCode == NoError)
        behaviour = TestBehaviour::Normal;
    testFailCode = failCode;
    testBehaviour = behaviour;
}

} // namespace IO::Process
