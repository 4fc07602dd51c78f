#include "HostOptions.hpp"

#include "GSPref/RegistryFile.hpp"
#include "HostFiles.hpp"
#include "HostText.hpp"
#include "SafAddOn/SafCommands.hpp"
#include "Triq/CommandLine.hpp"
#include "TriqVersion.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace Host {

namespace {

constexpr const char* kProgram = "addon-host";

std::string SetPath(std::optional<std::filesystem::path>& target, const std::string& value) {
    if (value.empty())
        return "an empty path";
    target = PathFromUtf8(value);
    return {};
}

std::string SetCode(std::optional<GSErrCode>& target, const std::string& value) {
    GSErrCode code = 0;
    if (!ParseErrorCode(value, code))
        return "\"" + value + "\" is not an error code (decimal or 0x-hexadecimal, 32 bits)";
    target = code;
    return {};
}

std::string SetEmptySlot(HostOptions& options, const std::string& value) {
    const auto service = FindService(value);
    if (!service) {
        std::string why = "\"" + value + "\" names no served slot (";
        for (const BoundaryRule& slot : kServiceRules)
            why += std::string(slot.name) + " " + std::to_string(slot.offset) +
                   (slot.offset == kServiceRules.back().offset ? ")" : ", ");
        return why;
    }
    options.emptySlots.push_back(*service);
    return {};
}

std::string AddSafFailure(HostOptions& options, const std::string& value) {
    const auto equals = value.find('=');
    GSErrCode code = 0;
    if (equals != 4 || !ParseErrorCode(std::string_view(value).substr(5), code))
        return "\"" + value + "\" is not CMD=CODE with a four-character command (SSTD=0x81234567)";
    for (const char ch : value.substr(0, 4)) {
        if (ch <= 0x20 || ch > 0x7E || ch == ',' || ch == '=')
            return "\"" + value.substr(0, 4) + "\" is not a four-character command code";
    }
    const UInt32 command = (static_cast<UInt32>(static_cast<UInt8>(value[0])) << 24) |
                           (static_cast<UInt32>(static_cast<UInt8>(value[1])) << 16) |
                           (static_cast<UInt32>(static_cast<UInt8>(value[2])) << 8) |
                           static_cast<UInt32>(static_cast<UInt8>(value[3]));
    if (std::find(std::begin(Saf::kCommands), std::end(Saf::kCommands), static_cast<Int32>(command)) ==
        std::end(Saf::kCommands)) {
        std::string why = "\"" + value.substr(0, 4) + "\" is not a command of the SAF add-on (";
        for (const Int32 known : Saf::kCommands)
            why += FourCharCode(static_cast<UInt32>(known)).substr(1, 4) +
                   (known == std::end(Saf::kCommands)[-1] ? ")" : " ");
        return why;
    }
    if (code == 0)
        return "0 is no failure: give the command a non-zero code";
    options.safFail.emplace_back(value.substr(0, 4), code);
    return {};
}

// The option table: every option, its value, its group in the help text and what it does. The
// parse and the help text are both made from it.
void DeclareOptions(CLI::App& app, HostOptions& o, std::string& module, std::vector<std::string>& commands) {
    using Triq::CommandLine::AddValue;
    const auto path = [](std::optional<std::filesystem::path>& target) {
        return [&target](const std::string& value) { return SetPath(target, value); };
    };
    const auto code = [](std::optional<GSErrCode>& target) {
        return [&target](const std::string& value) { return SetCode(target, value); };
    };
    const auto flag = [&app](const char* name, bool& target, const char* description) {
        return app.add_flag(name, target, description);
    };

    app.add_option("MODULE", module, "the add-on module to load, drive and validate")->type_name("");
    app.add_option("COMMAND", commands,
                   "a menu item's text, with or without its control suffix and its \"...\", or MENU:ITEM "
                   "with the menu's string list id and the item's number from 1 (32500:1)")
        ->type_name("");

    const char* group = "Modules";
    AddValue(app, "--saf-addon", "PATH",
             "load this SAF add-on (default: SafAddOn.apx beside addon-host, else in its module folder, "
             "if present)",
             path(o.safAddOn))
        ->group(group);
    flag("--no-saf-addon", o.noSafAddOn, "do not load a SAF add-on")->group(group);
    flag("--load-twice", o.loadTwice, "load MODULE, call GetExportedFuncAddrs, unload it, then load it again")
        ->group(group);
    flag("--skip-release", o.skipRelease, "do not call MODULE's ReleaseData before unloading it")
        ->group(group);
    flag("--keep-loaded", o.keepLoaded, "leave MODULE loaded: the process's exit unloads it")->group(group);
    AddValue(app, "--cycles", "N",
             "load, initialise, command, release and unload MODULE N times (1 to 100000); the OS "
             "handles (file descriptors) open after the first cycle must not grow",
             [&o](const std::string& value) -> std::string {
                 if (!ParseInt32(value, o.cycles) || o.cycles < 1 || o.cycles > 100000)
                     return "\"" + value + "\" is not a number of cycles from 1 to 100000";
                 return {};
             })
        ->group(group);
    flag("--early-callbacks", o.earlyCallbacks,
         "call MODULE's four entry callbacks before handing over the table")
        ->group(group);
    flag("--only-early-callbacks", o.onlyEarlyCallbacks,
         "load MODULE, call its four entry callbacks without a table, unload it")
        ->group(group);
    AddValue(
        app, "--empty-slot", "NAME|OFFSET",
        "leave that service slot null (repeatable; e.g. SaveProjectAs or 648)",
        [&o](const std::string& value) { return SetEmptySlot(o, value); }, true)
        ->group(group);
    flag("--trace", o.trace, "print every service call with its arguments and result")->group(group);
    flag("--timing", o.timing, "print how long MODULE's load, lifecycle and unload took (for benchmarks)")
        ->group(group);
    AddValue(
        app, "--delete-before-commands", "FILE",
        "delete FILE once the modules are initialised, before the commands run "
        "(repeatable; e.g. an application that goes away after the menus exist)",
        [&o](const std::string& value) {
            std::optional<std::filesystem::path> file;
            std::string why = SetPath(file, value);
            if (why.empty())
                o.deleteBeforeCommands.push_back(*file);
            return why;
        },
        true)
        ->group(group);

    group = "Project";
    AddValue(app, "--project", "FILE",
             "open FILE as the project (created from the sample project when missing); "
             "without it the sample project is used in memory",
             path(o.project))
        ->group(group);
    AddValue(app, "--exchange-folder", "DIR",
             "special folder 7, as it is (default, created when a module asks for it: on Linux "
             "addon-host-exchange-UID in the temporary folder, this user's alone, mode 0700, one "
             "that others can reach is refused; on Windows addon-host-exchange in the user's "
             "temporary folder)",
             path(o.exchangeFolder))
        ->group(group);
    AddValue(app, "--save-fails", "CODE", "SaveProjectAs answers CODE and writes nothing", code(o.saveFails))
        ->group(group);

    group = "What the modules see";
    AddValue(app, "--registry", "FILE",
             "HOST_REGISTRY_FILE: the machine registry, an existing .reg file (not on Windows, "
             "where the system's registry is used: import the file there)",
             path(o.registryFile))
        ->group(group);
    AddValue(app, "--user-registry", "FILE",
             "HOST_USER_REGISTRY_FILE: the user registry, a .reg file the run may rewrite (not on "
             "Windows); default: kept in memory, except with --interactive: "
             "$XDG_CONFIG_HOME/addon-host/user-registry.reg",
             path(o.userRegistryFile))
        ->group(group);
    AddValue(app, "--host-version", "V", "the host's product version (default 28)",
             [&o](const std::string& value) -> std::string {
                 if (value.empty())
                     return "an empty version";
                 o.version = value;
                 return {};
             })
        ->group(group);
    AddValue(app, "--build", "N", "the host's build number (default 5000)",
             [&o](const std::string& value) -> std::string {
                 if (!ParseInt32(value, o.build))
                     return "\"" + value + "\" is not a build number";
                 return {};
             })
        ->group(group);
    AddValue(
        app, "--saf-fail", "CMD=CODE",
        "the SAF add-on answers command CMD with CODE (repeatable; SAF_ADDON_FAIL)",
        [&o](const std::string& value) { return AddSafFailure(o, value); }, true)
        ->group(group);
    AddValue(app, "--saf-translators", "FILE", "the SAF add-on's translator file (SAF_TRANSLATORS_FILE)",
             path(o.safTranslators))
        ->group(group);
    AddValue(app, "--launch-fails", "CODE", "launching an application answers CODE", code(o.launchFails))
        ->group(group);
    flag("--launch-throws", o.launchThrows, "launching an application throws")->group(group);

    group = "Dialogs (default: every dialog is cancelled and every alert answered with its last button)";
    AddValue(app, "--script", "FILE", "play the user from a dialog scenario file", path(o.script))
        ->group(group);
    flag("--interactive", o.interactive, "play the user at this terminal")->group(group);
    flag("--verbose", o.verbose, "with --interactive: draw each item's position and size too")->group(group);
    flag("--windows", o.windows,
         "show every dialog and alert as a real window (Windows build only): the person at "
         "the screen uses them with the mouse, or --script plays the scenario on their controls")
        ->group(group);
    AddValue(app, "--pictures", "DIR",
             "with --windows: write DIR/dialog-ID-shown.png and -closing.png (and alert-TYPE-...) "
             "as each window is first shown and about to close",
             path(o.pictures))
        ->group(group);
    AddValue(app, "--transcript", "FILE",
             "write the dialog transcript to FILE (default: standard output, but none with "
             "--interactive, which draws every dialog there already)",
             path(o.transcript))
        ->group(group);
}

void DescribeProgram(CLI::App& app) {
    Triq::CommandLine::Configure(app, kProgram, Triq::kVersion,
                                 "Usage: addon-host [options] MODULE [COMMAND...]");
    app.description(
        "Loads the add-on MODULE through the system's loader (with the SAF add-on stand-in before it),\n"
        "drives it through its lifecycle, runs the menu COMMANDs and validates every call the modules make.");
    app.footer(
        "CODEs are decimal or 0x-hexadecimal. Exit codes: 0 the run passed validation; 1 a module broke a\n"
        "rule of the boundary, leaked a handle or stayed loaded, a SAF add-on handle stayed open, or the\n"
        "dialog script failed; 2 the run could not be done (usage, a module that cannot be loaded or has\n"
        "the wrong version, a damaged or unreadable project or registry file, a dialog script that does\n"
        "not parse, an unknown command).");
}

} // namespace

bool ParseHostOptions(const std::vector<std::string>& arguments, HostOptions& options, std::string& error) {
    CLI::App app;
    DescribeProgram(app);
    std::string module;
    std::vector<std::string> positionalCommands;
    DeclareOptions(app, options, module, positionalCommands);
    const Triq::CommandLine::Parsed parsed = Triq::CommandLine::Parse(app, arguments);
    switch (parsed.outcome) {
    case Triq::CommandLine::Parsed::Outcome::Help:
        options.help = true;
        return true;
    case Triq::CommandLine::Parsed::Outcome::Version:
        options.showVersion = true;
        return true;
    case Triq::CommandLine::Parsed::Outcome::UsageError:
        error = parsed.text;
        return false;
    case Triq::CommandLine::Parsed::Outcome::Run:
        break;
    }
    if (options.script && options.interactive) {
        error = "--script and --interactive exclude each other";
        return false;
    }
    if (options.windows && options.interactive) {
        error = "--windows and --interactive exclude each other";
        return false;
    }
    if (options.verbose && !options.interactive) {
        error = "--verbose needs --interactive";
        return false;
    }
    if (options.pictures && !options.windows) {
        error = "--pictures needs --windows";
        return false;
    }
    if (options.safAddOn && options.noSafAddOn) {
        error = "--saf-addon and --no-saf-addon exclude each other";
        return false;
    }
    if (options.launchFails && options.launchThrows) {
        error = "--launch-fails and --launch-throws exclude each other";
        return false;
    }
    if (options.cycles > 1 && options.keepLoaded) {
        error = "--cycles and --keep-loaded exclude each other";
        return false;
    }
    if (app.get_option("MODULE")->count() == 0) {
        error = "no add-on module given: name the MODULE to load";
        return false;
    }
    options.module = PathFromUtf8(module);
    options.commands = std::move(positionalCommands);
    if (options.onlyEarlyCallbacks && !options.commands.empty()) {
        error = "--only-early-callbacks runs no command: the module never gets the host's table";
        return false;
    }
    return true;
}

std::vector<HostOptionEntry> HostOptionTable() {
    CLI::App app;
    DescribeProgram(app);
    HostOptions options;
    std::string module;
    std::vector<std::string> commands;
    DeclareOptions(app, options, module, commands);
    std::vector<HostOptionEntry> table;
    for (const CLI::Option* option : app.get_options())
        table.push_back({option->get_name(false, true), option->get_option_text(), option->get_group(),
                         option->get_description(), option->get_positional()});
    return table;
}

std::string HostUsageError(const std::string& message) {
    return Triq::CommandLine::UsageErrorLine(kProgram, message);
}

namespace {

// A module file that the run will load: it must be there and be a file that can be read.
bool IsReadableFile(const std::filesystem::path& file, std::string& why) {
    std::error_code status;
    if (!std::filesystem::exists(file, status)) {
        why = "it does not exist";
        return false;
    }
    if (!std::filesystem::is_regular_file(file, status)) {
        why = "it is not a file";
        return false;
    }
    if (!std::ifstream(file, std::ios::binary)) {
        why = "it cannot be read";
        return false;
    }
    return true;
}

bool CheckModuleFiles(const HostOptions& options, const std::filesystem::path& programFolder,
                      std::string& error) {
    std::string why;
    if (!options.noSafAddOn) {
        if (options.safAddOn) {
            if (!IsReadableFile(*options.safAddOn, why)) {
                error = "option --saf-addon: cannot load " + QuotePath(Absolute(*options.safAddOn)) +
                        " as an add-on module: " + why;
                return false;
            }
        } else {
            // The default is used when it is there; what is there must load.
            const std::filesystem::path beside = programFolder / "SafAddOn.apx";
            std::error_code status;
            if (std::filesystem::exists(beside, status) && !IsReadableFile(beside, why)) {
                error = "cannot load the SAF add-on " + QuotePath(beside) + " beside addon-host: " + why +
                        "; give another with --saf-addon PATH or run with --no-saf-addon";
                return false;
            }
        }
    }
    if (!IsReadableFile(options.module, why)) {
        error = "cannot load " + QuotePath(Absolute(options.module)) + " as an add-on module: " + why +
                "; name an existing module file";
        return false;
    }
    return true;
}

#if !defined(_WIN32)
// A file that the run will create or rewrite: it, or the folder it would be made in, must take writes.
bool IsWritableFile(const std::filesystem::path& file, std::string& why) {
    std::error_code status;
    const bool existed = std::filesystem::exists(file, status);
    if (existed && !std::filesystem::is_regular_file(file, status)) {
        why = "is not a file";
        return false;
    }
    const std::filesystem::path folder = std::filesystem::absolute(file, status).parent_path();
    if (!existed && !std::filesystem::is_directory(folder, status)) {
        why = "cannot be made: its folder " + QuotePath(folder) + " does not exist";
        return false;
    }
    {
        // Opened for appending: an existing file keeps its content.
        std::ofstream probe(file, std::ios::binary | std::ios::app);
        if (!probe) {
            why = existed ? "cannot be written" : "cannot be made in its folder";
            return false;
        }
    }
    if (!existed)
        std::filesystem::remove(file, status);
    return true;
}

// A registry file that the modules will read: one that does not parse would reach them as an empty
// registry, so the run stops here and names the line at fault.
bool ParsesAsRegistry(const std::filesystem::path& file, std::string& why) {
    GSPref::RegistryFile::Document document;
    std::string message;
    if (GSPref::RegistryFile::LoadFile(PathUtf8(file), document, message) !=
        GSPref::RegistryFile::LoadResult::Failed)
        return true;
    why = message + "; mend that line or give another file";
    return false;
}
#endif

} // namespace

bool CheckOptionFiles(const HostOptions& options, const std::filesystem::path& programFolder,
                      std::string& error) {
#if defined(_WIN32)
    // Windows keeps both registries itself; a file given here would be ignored without a word.
    if (options.registryFile) {
        error =
            "option --registry: on Windows the machine registry is the system's own; import the file into it "
            "(reg import FILE, under Wine: wine reg import FILE) and run without --registry";
        return false;
    }
    if (options.userRegistryFile) {
        error = "option --user-registry: on Windows the user registry is the system's own "
                "(HKEY_CURRENT_USER); run without --user-registry";
        return false;
    }
#else
    std::error_code status;
    if (options.registryFile && !std::filesystem::is_regular_file(*options.registryFile, status)) {
        error =
            "option --registry: " + QuotePath(*options.registryFile) +
            (std::filesystem::exists(*options.registryFile, status) ? " is not a file" : " does not exist") +
            " (it takes the machine registry as a .reg file)";
        return false;
    }
    std::string why;
    if (options.registryFile && !ParsesAsRegistry(*options.registryFile, why)) {
        error = "option --registry: " + why;
        return false;
    }
    if (options.userRegistryFile && !IsWritableFile(*options.userRegistryFile, why)) {
        error = "option --user-registry: " + QuotePath(*options.userRegistryFile) + " " + why +
                " (it takes a .reg file that the run may rewrite)";
        return false;
    }
    if (options.userRegistryFile && !ParsesAsRegistry(*options.userRegistryFile, why)) {
        error = "option --user-registry: " + why;
        return false;
    }
#endif
    return CheckModuleFiles(options, programFolder, error);
}

// Joins the pairs in their order, with a comma before each one but the first; no failures give an
// empty text. The cast to unsigned prints a negative code as its 32-bit pattern: -2128394905
// becomes 0x81234567, and 5 is padded to 0x00000005.
std::string SafFailVariable(const std::vector<std::pair<std::string, GSErrCode>>& failures) {
    std::string value;
    for (const auto& [command, code] : failures) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
        value += (value.empty() ? "" : ",") + command + "=" + text;
    }
    return value;
}

std::string HostUsage() {
    CLI::App app;
    DescribeProgram(app);
    HostOptions options;
    std::string module;
    std::vector<std::string> commands;
    DeclareOptions(app, options, module, commands);
    return app.help();
}

} // namespace Host
