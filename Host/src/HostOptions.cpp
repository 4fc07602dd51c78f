#include "HostOptions.hpp"

#include "HostText.hpp"
#include "SafAddOn/SafCommands.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <system_error>

namespace Host {

namespace {

using ValueSetter = std::function<bool(HostOptions&, const std::string& value, std::string& error)>;

bool SetPath(std::optional<std::filesystem::path>& target, const std::string& value, std::string& error) {
    if (value.empty()) {
        error = "an empty path";
        return false;
    }
    target = PathFromUtf8(value);
    return true;
}

bool SetCode(std::optional<GSErrCode>& target, const std::string& value, std::string& error) {
    GSErrCode code = 0;
    if (!ParseErrorCode(value, code)) {
        error = "\"" + value + "\" is not an error code (decimal or 0x-hexadecimal, 32 bits)";
        return false;
    }
    target = code;
    return true;
}

const std::map<std::string, bool HostOptions::*, std::less<>>& Flags() {
    static const std::map<std::string, bool HostOptions::*, std::less<>> flags = {
        {"--help", &HostOptions::help},
        {"-h", &HostOptions::help},
        {"--version", &HostOptions::showVersion},
        {"--no-saf-addon", &HostOptions::noSafAddOn},
        {"--load-twice", &HostOptions::loadTwice},
        {"--skip-release", &HostOptions::skipRelease},
        {"--keep-loaded", &HostOptions::keepLoaded},
        {"--early-callbacks", &HostOptions::earlyCallbacks},
        {"--only-early-callbacks", &HostOptions::onlyEarlyCallbacks},
        {"--trace", &HostOptions::trace},
        {"--timing", &HostOptions::timing},
        {"--launch-throws", &HostOptions::launchThrows},
        {"--interactive", &HostOptions::interactive},
        {"--verbose", &HostOptions::verbose},
        {"--windows", &HostOptions::windows},
    };
    return flags;
}

const std::map<std::string, ValueSetter, std::less<>>& ValueOptions() {
    static const std::map<std::string, ValueSetter, std::less<>> options = {
        {"--saf-addon",
         [](HostOptions& o, const std::string& v, std::string& e) { return SetPath(o.safAddOn, v, e); }},
        {"--project",
         [](HostOptions& o, const std::string& v, std::string& e) { return SetPath(o.project, v, e); }},
        {"--exchange-folder", [](HostOptions& o, const std::string& v,
                                 std::string& e) { return SetPath(o.exchangeFolder, v, e); }},
        {"--registry",
         [](HostOptions& o, const std::string& v, std::string& e) { return SetPath(o.registryFile, v, e); }},
        {"--user-registry", [](HostOptions& o, const std::string& v,
                               std::string& e) { return SetPath(o.userRegistryFile, v, e); }},
        {"--saf-translators", [](HostOptions& o, const std::string& v,
                                 std::string& e) { return SetPath(o.safTranslators, v, e); }},
        {"--script",
         [](HostOptions& o, const std::string& v, std::string& e) { return SetPath(o.script, v, e); }},
        {"--transcript",
         [](HostOptions& o, const std::string& v, std::string& e) { return SetPath(o.transcript, v, e); }},
        {"--pictures",
         [](HostOptions& o, const std::string& v, std::string& e) { return SetPath(o.pictures, v, e); }},
        {"--delete-before-commands",
         [](HostOptions& o, const std::string& v, std::string& e) {
             std::optional<std::filesystem::path> file;
             if (!SetPath(file, v, e))
                 return false;
             o.deleteBeforeCommands.push_back(*file);
             return true;
         }},
        {"--save-fails",
         [](HostOptions& o, const std::string& v, std::string& e) { return SetCode(o.saveFails, v, e); }},
        {"--launch-fails",
         [](HostOptions& o, const std::string& v, std::string& e) { return SetCode(o.launchFails, v, e); }},
        {"--host-version",
         [](HostOptions& o, const std::string& v, std::string& e) {
             if (v.empty()) {
                 e = "an empty version";
                 return false;
             }
             o.version = v;
             return true;
         }},
        {"--build",
         [](HostOptions& o, const std::string& v, std::string& e) {
             if (!ParseInt32(v, o.build)) {
                 e = "\"" + v + "\" is not a build number";
                 return false;
             }
             return true;
         }},
        {"--cycles",
         [](HostOptions& o, const std::string& v, std::string& e) {
             if (!ParseInt32(v, o.cycles) || o.cycles < 1 || o.cycles > 100000) {
                 e = "\"" + v + "\" is not a number of cycles from 1 to 100000";
                 return false;
             }
             return true;
         }},
        {"--empty-slot",
         [](HostOptions& o, const std::string& v, std::string& e) {
             const auto service = FindService(v);
             if (!service) {
                 e = "\"" + v + "\" names no served slot (";
                 for (const BoundaryRule& slot : kServiceRules)
                     e += std::string(slot.name) + " " + std::to_string(slot.offset) +
                          (slot.offset == kServiceRules.back().offset ? ")" : ", ");
                 return false;
             }
             o.emptySlots.push_back(*service);
             return true;
         }},
        {"--saf-fail",
         [](HostOptions& o, const std::string& v, std::string& e) {
             const auto equals = v.find('=');
             GSErrCode code = 0;
             if (equals != 4 || !ParseErrorCode(std::string_view(v).substr(5), code)) {
                 e = "\"" + v + "\" is not CMD=CODE with a four-character command (SSTD=0x81234567)";
                 return false;
             }
             for (const char ch : v.substr(0, 4)) {
                 if (ch <= 0x20 || ch > 0x7E || ch == ',' || ch == '=') {
                     e = "\"" + v.substr(0, 4) + "\" is not a four-character command code";
                     return false;
                 }
             }
             const UInt32 command = (static_cast<UInt32>(static_cast<UInt8>(v[0])) << 24) |
                                    (static_cast<UInt32>(static_cast<UInt8>(v[1])) << 16) |
                                    (static_cast<UInt32>(static_cast<UInt8>(v[2])) << 8) |
                                    static_cast<UInt32>(static_cast<UInt8>(v[3]));
             if (std::find(std::begin(Saf::kCommands), std::end(Saf::kCommands),
                           static_cast<Int32>(command)) == std::end(Saf::kCommands)) {
                 e = "\"" + v.substr(0, 4) + "\" is not a command of the SAF add-on (";
                 for (const Int32 known : Saf::kCommands)
                     e += FourCharCode(static_cast<UInt32>(known)).substr(1, 4) +
                          (known == std::end(Saf::kCommands)[-1] ? ")" : " ");
                 return false;
             }
             if (code == 0) {
                 e = "0 is no failure: give the command a non-zero code";
                 return false;
             }
             o.safFail.emplace_back(v.substr(0, 4), code);
             return true;
         }},
    };
    return options;
}

} // namespace

bool ParseHostOptions(const std::vector<std::string>& arguments, HostOptions& options, std::string& error) {
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (USize i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is a name; every other word starting with "-" is an option.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const auto equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (const auto flag = Flags().find(name); flag != Flags().end()) {
            if (equals != std::string::npos) {
                error = "option " + name + " takes no value";
                return false;
            }
            options.*(flag->second) = true;
            continue;
        }
        const auto valueOption = ValueOptions().find(name);
        if (valueOption == ValueOptions().end()) {
            error = "unknown option " + name + " (see --help)";
            return false;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            error = "option " + name + " needs a value";
            return false;
        }
        std::string why;
        if (!valueOption->second(options, value, why)) {
            error = "option " + name + ": " + why;
            return false;
        }
    }
    if (options.help || options.showVersion)
        return true;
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
    if (positional.empty()) {
        error = "no add-on module given (see --help)";
        return false;
    }
    options.module = PathFromUtf8(positional.front());
    options.commands.assign(positional.begin() + 1, positional.end());
    if (options.onlyEarlyCallbacks && !options.commands.empty()) {
        error = "--only-early-callbacks runs no command: the module never gets the host's table";
        return false;
    }
    return true;
}

#if !defined(_WIN32)
namespace {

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

} // namespace
#endif

bool CheckOptionFiles(const HostOptions& options, std::string& error) {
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
    if (options.userRegistryFile && !IsWritableFile(*options.userRegistryFile, why)) {
        error = "option --user-registry: " + QuotePath(*options.userRegistryFile) + " " + why +
                " (it takes a .reg file that the run may rewrite)";
        return false;
    }
#endif
    return true;
}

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
    return R"(Usage: addon-host [options] MODULE [COMMAND...]

Loads the add-on MODULE through the system's loader (with the SAF add-on stand-in before it),
drives it through its lifecycle, runs the menu COMMANDs and validates every call the modules make.
COMMAND is a menu item's text, with or without its control suffix and its "...", or MENU:ITEM
with the menu's string list id and the item's number from 1 (32500:1).

Modules:
  --saf-addon PATH        load this SAF add-on (default: SafAddOn.apx beside addon-host, if present)
  --no-saf-addon          do not load a SAF add-on
  --load-twice            load MODULE, call GetExportedFuncAddrs, unload it, then load it again
  --skip-release          do not call MODULE's ReleaseData before unloading it
  --keep-loaded           leave MODULE loaded: the process's exit unloads it
  --cycles N              load, initialise, command, release and unload MODULE N times; the OS
                          handles (file descriptors) open after the first cycle must not grow
  --early-callbacks       call MODULE's four entry callbacks before handing over the table
  --only-early-callbacks  load MODULE, call its four entry callbacks without a table, unload it
  --empty-slot NAME|OFFSET  leave that service slot null (repeatable; e.g. SaveProjectAs or 648)
  --trace                 print every service call with its arguments and result
  --timing                print how long MODULE's load, lifecycle and unload took (for benchmarks)
  --delete-before-commands FILE  delete FILE once the modules are initialised, before the commands
                          run (repeatable; e.g. an application that goes away after the menus exist)

Project:
  --project FILE          open FILE as the project (created from the sample project when missing);
                          without it the sample project is used in memory
  --exchange-folder DIR   special folder 7, as it is (default, created when a module asks for it:
                          on Linux addon-host-exchange-UID in the temporary folder, this user's
                          alone, mode 0700, one that others can reach is refused; on Windows
                          addon-host-exchange in the user's temporary folder)
  --save-fails CODE       SaveProjectAs answers CODE and writes nothing

What the modules see:
  --registry FILE         HOST_REGISTRY_FILE: the machine registry, an existing .reg file (not on
                          Windows, where the system's registry is used: import the file there)
  --user-registry FILE    HOST_USER_REGISTRY_FILE: the user registry, a .reg file the run may
                          rewrite (not on Windows); default: kept in memory, except with
                          --interactive: $XDG_CONFIG_HOME/addon-host/user-registry.reg
  --host-version V --build N  the host's product version (default 28 and 5000)
  --saf-fail CMD=CODE     the SAF add-on answers command CMD with CODE (repeatable; SAF_ADDON_FAIL)
  --saf-translators FILE  the SAF add-on's translator file (SAF_TRANSLATORS_FILE)
  --launch-fails CODE     launching an application answers CODE
  --launch-throws         launching an application throws

Dialogs (default: every dialog is cancelled and every alert answered with its last button):
  --script FILE           play the user from a dialog scenario file
  --interactive           play the user at this terminal
  --verbose               with --interactive: draw each item's position and size too
  --windows               show every dialog and alert as a real window (Windows build only): the
                          person at the screen uses them with the mouse, or --script plays the
                          scenario on their controls
  --pictures DIR          with --windows: write DIR/dialog-ID-shown.png and -closing.png (and
                          alert-TYPE-...) as each window is first shown and about to close
  --transcript FILE       write the dialog transcript to FILE (default: standard output, but none
                          with --interactive, which draws every dialog there already)

  -h, --help              show this text
  --version               show the version of addon-host

CODEs are decimal or 0x-hexadecimal. Exit codes: 0 the run passed validation; 1 a module broke a
rule of the boundary, leaked a handle or stayed loaded, a SAF add-on handle stayed open, or the
dialog script failed; 2 the run could not be done (usage, a module that cannot be loaded or has the
wrong version, a damaged or unreadable project file, a dialog script that does not parse, an
unknown command).
)";
}

} // namespace Host
