// addon-host: the substitute host program.
#include "AddOnHost.hpp"
#include "HostOptions.hpp"
#include "HostPlatform.hpp"
#include "HostText.hpp"
#include "TriqVersion.hpp"

#include <cstdio>
#include <string>
#include <vector>

// The platform's entry point (HostPlatformLinux.cpp, HostPlatformWindows.cpp) comes here with the
// arguments in UTF-8.
int Host::RunHostProgram(const std::vector<std::string>& arguments) {
    Host::HostOptions options;
    std::string error;
    if (!Host::ParseHostOptions(arguments, options, error)) {
        std::fprintf(stderr, "%s\n", Host::HostUsageError(error).c_str());
        return Host::kExitAborted;
    }
    if (options.help) {
        std::fputs(Host::HostUsage().c_str(), stdout);
        return Host::kExitPassed;
    }
    if (options.showVersion) {
        std::printf("addon-host %s\n", Triq::kVersion);
        return Host::kExitPassed;
    }
    const std::filesystem::path programFolder = ProgramFolder();
    if (!Host::CheckOptionFiles(options, programFolder, error)) {
        std::fprintf(stderr, "%s\n", Host::HostUsageError(error).c_str());
        return Host::kExitAborted;
    }
    Host::AddOnHost host(std::move(options), programFolder);
    return host.Run();
}
