// What the host knows of each loaded module: its library, its entry table and the copy of the
// host's table it was given, its lifecycle state, its token, and what it registered.
#pragma once

#include "AddOnInterface.hpp"
#include "BoundaryRules.hpp"
#include "ModuleLibrary.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Host {

// In the order the host drives a module; each state is entered when the named step returned.
enum class LifecycleState {
    NotLoaded,
    Loaded,         // the loader mapped it (process attach ran)
    TableInstalled, // SetImportedFuncAddrs
    Described,      // ReportEnvironment
    MenusRegistered,
    Initialised, // InstallHandlers
    Released,    // ReleaseData
    Unloaded,
};

// The host's call into the module that is running.
enum class HostCall {
    Load,
    GetExportedFuncAddrs,
    SetImportedFuncAddrs,
    ReportEnvironment,
    RegisterMenus,
    InstallHandlers,
    MenuCommand,
    AddOnCommand,
    ReleaseData,
    Unload,
};

const char* StateName(LifecycleState state);
const char* CallName(HostCall call);

// Whether a module in `state` may call a slot of `window` while the host's innermost call into it is
// `call`: the one decoder of a Window.
bool WindowOpen(Window window, LifecycleState state, std::optional<HostCall> call);

// The state a step leaves a module in comes only after the one before it; unloading may come in
// any state once the module is loaded. Null when `next` may follow `current`, else the rule.
const char* LifecycleStepRefused(LifecycleState current, LifecycleState next);

struct MenuItem {
    std::string text; // as stored, with the control suffix
    std::string label;
    std::vector<std::string> flags;
    std::optional<UInt32> iconId;
    std::string prompt;
};

struct RegisteredMenu {
    Int16 menuId = 0;
    Int16 promptId = 0;
    Int32 positionCode = 0;
    UInt32 flags = 0;
    std::string title;
    std::string titlePrompt;
    std::vector<MenuItem> items;
};

// A memory handle that crossed the boundary in a service call: made by the module for the call, or
// handed over to it by the host. Either way the module frees it before the host's call into the
// module, in which the service was called, returns.
struct HandleInCall {
    GSConstHandle handle = nullptr;
    UInt64 serial = 0;                            // which handle at that address: a later one may take it
    Service service = Service::CreateAddOnObject; // the slot it crossed in
    bool handedOver = false;
    USize depth = 0; // how many host calls into the module were running
};

struct ModuleInstance {
    std::string role; // "module" or "SAF add-on", for messages
    std::filesystem::path file;
    std::string displayName; // the file name
    std::unique_ptr<ModuleLibrary> library;
    void* anchor = nullptr; // an export of the module, to find its image
    std::thread::id loadThread;
    GSResModule resModule = InvalidResModule;
    Int32 cachesOpenedByLoad = 0; // resource caches its load steps opened
    std::optional<ModuleId> id;

    AddOnEntryTable entries{};
    HostFunctionTable table{}; // the table handed over; the module keeps its own copy

    LifecycleState state = LifecycleState::NotLoaded;
    std::vector<HostCall> calls;          // the host's calls into the module that are running, innermost last
    std::vector<GSErrCode> answersInCall; // what the services answered it in the current entry callback
    std::vector<HandleInCall> handlesInCall; // to be freed when the host's current call returns
    void* token = nullptr;                   // issued when InstallHandlers is called
    int tokenNumber = 0;

    GS::UniString name;
    GS::UniString description;
    std::vector<RegisteredMenu> menus;
    std::map<Int16, MenuCommandHandlerProc> menuHandlers;
    AddOnCommandHandlerProc commandHandler = nullptr;

    bool InCall(HostCall call) const { return !calls.empty() && calls.back() == call; }
    std::optional<HostCall> InnermostCall() const {
        return calls.empty() ? std::nullopt : std::optional<HostCall>(calls.back());
    }
    std::string Describe() const; // "TriqAddOn.apx" or "SafAddOn.apx (SAF add-on)"
};

std::string ModuleIdText(const ModuleId& id); // "860318767:4133638347"

} // namespace Host
