// addon-host: the substitute host program.
#include "AddOnHost.hpp"
#include "HostOptions.hpp"
#include "HostText.hpp"
#include "TriqVersion.hpp"

#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// The folder of the running executable, not the current directory; on Linux the current directory
// stands in when the link cannot be read.
std::filesystem::path ProgramFolder() {
#if defined(_WIN32)
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // The call returns the length without the terminating null, so this cuts the buffer down to
    // the path itself.
    path.resize(length);
    return std::filesystem::path(path).parent_path();
#else
    std::error_code status;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", status);
    return status ? std::filesystem::current_path() : self.parent_path();
#endif
}

// Options are parsed before any file is looked at, so help and version answer even when the files
// named beside them do not exist.
int RunHost(const std::vector<std::string>& arguments) {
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
    // The options are moved into the host here and must not be read afterwards.
    Host::AddOnHost host(std::move(options), programFolder);
    return host.Run();
}

} // namespace

#if defined(_WIN32)
// Takes the wide arguments and converts them to UTF-8, so that RunHost gets the same encoding
// whatever the console's code page is.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::wstring wide(argv[i]);
        const std::u16string units(wide.begin(), wide.end());
        arguments.push_back(GS::UniString(units.c_str(), static_cast<UInt32>(units.size())).ToUtf8());
    }
    return RunHost(arguments);
}
#else
int main(int argc, char** argv) {
    return RunHost(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
