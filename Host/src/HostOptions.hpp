// The command line of addon-host.
#pragma once

#include "BoundaryRules.hpp"
#include "GS/Definitions.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Host {

struct HostOptions {
    bool help = false;        // --help, -h
    bool showVersion = false; // --version: this program's version

    std::filesystem::path module;
    std::vector<std::string> commands; // UTF-8, as given

    std::optional<std::filesystem::path> safAddOn; // default: SafAddOn.apx beside the host program
    bool noSafAddOn = false;
    bool loadTwice = false;
    Int32 cycles = 1; // load, initialise, run the commands, release, unload: this many times
    bool skipRelease = false;
    bool keepLoaded = false;
    bool earlyCallbacks = false;
    bool onlyEarlyCallbacks = false; // the early callbacks, then unload: no table, no commands
    std::vector<Service> emptySlots;
    bool trace = false;
    bool timing = false;

    std::optional<std::filesystem::path> project;
    std::optional<std::filesystem::path> exchangeFolder; // given as it is; only the default is created
    std::vector<std::filesystem::path> deleteBeforeCommands;
    std::optional<GSErrCode> saveFails;

    std::optional<std::filesystem::path> registryFile;
    std::optional<std::filesystem::path> userRegistryFile;
    std::string version = "28"; // --host-version: the product version the modules are told
    Int32 build = 5000;
    std::vector<std::pair<std::string, GSErrCode>> safFail; // four-character command, code
    std::optional<std::filesystem::path> safTranslators;
    std::optional<GSErrCode> launchFails;
    bool launchThrows = false;

    std::optional<std::filesystem::path> script;
    bool interactive = false;
    bool verbose = false;                          // with interactive: the items' geometry shown
    bool windows = false;                          // dialogs as real windows (Windows build)
    std::optional<std::filesystem::path> pictures; // with windows: a PNG of each one shown
    std::optional<std::filesystem::path> transcript;
};

// `arguments` without the program name, UTF-8. False with a message naming the option at fault.
bool ParseHostOptions(const std::vector<std::string>& arguments, HostOptions& options, std::string& error);

// The files the options name, as the run will use them: the machine registry must exist, the user
// registry must take writes; on Windows neither option is accepted. False with a message naming the
// option and what it accepts.
bool CheckOptionFiles(const HostOptions& options, std::string& error);

// SAF_ADDON_FAIL's value: "SSTD=0x81234567,LADA=0x00000005".
std::string SafFailVariable(const std::vector<std::pair<std::string, GSErrCode>>& failures);

std::string HostUsage();

} // namespace Host
