#include "HostModule.hpp"

namespace Host {

const char* StateName(LifecycleState state) {
    switch (state) {
    case LifecycleState::NotLoaded:
        return "not loaded";
    case LifecycleState::Loaded:
        return "loaded";
    case LifecycleState::TableInstalled:
        return "table installed";
    case LifecycleState::Described:
        return "described";
    case LifecycleState::MenusRegistered:
        return "menus registered";
    case LifecycleState::Initialised:
        return "initialised";
    case LifecycleState::Released:
        return "released";
    case LifecycleState::Unloaded:
        return "unloaded";
    }
    // Reached only by a value outside the enumerators, since each case returns. Without a default
    // case, a compiler can warn when a new state has no name.
    return "?";
}

const char* CallName(HostCall call) {
    switch (call) {
    case HostCall::Load:
        return "loading";
    case HostCall::GetExportedFuncAddrs:
        return "GetExportedFuncAddrs";
    case HostCall::SetImportedFuncAddrs:
        return "SetImportedFuncAddrs";
    case HostCall::ReportEnvironment:
        return "ReportEnvironment";
    case HostCall::RegisterMenus:
        return "RegisterMenus";
    case HostCall::InstallHandlers:
        return "InstallHandlers";
    case HostCall::MenuCommand:
        return "a menu command";
    case HostCall::AddOnCommand:
        return "an add-on command";
    case HostCall::ReleaseData:
        return "ReleaseData";
    case HostCall::Unload:
        return "unloading";
    }
    return "?";
}

const char* LifecycleStepRefused(LifecycleState current, LifecycleState next) {
    switch (next) {
    case LifecycleState::NotLoaded:
        return "no step leads back to not loaded";
    case LifecycleState::Unloaded:
        return current != LifecycleState::NotLoaded && current != LifecycleState::Unloaded
                   ? nullptr
                   : "only a loaded module is unloaded";
    default:
        return static_cast<int>(current) + 1 == static_cast<int>(next)
                   ? nullptr
                   : "each step comes after the one before it: loaded, table installed, described, menus "
                     "registered, initialised, released";
    }
}

bool WindowOpen(Window window, LifecycleState state, std::optional<HostCall> call) {
    // The callbacks count only once the table is installed: the early calls of --early-callbacks
    // open no window for services. A module releasing its data may use the host until ReleaseData
    // returns.
    switch (window) {
    case Window::OnceLoaded:
        return state != LifecycleState::NotLoaded && state != LifecycleState::Unloaded;
    case Window::InsideRegisterMenus:
        return call == HostCall::RegisterMenus && state == LifecycleState::Described;
    case Window::InstallHandlersToRelease:
        return (call == HostCall::InstallHandlers && state == LifecycleState::MenusRegistered) ||
               state == LifecycleState::Initialised;
    case Window::InitialisedUntilReleaseData:
        return state == LifecycleState::Initialised && call != HostCall::ReleaseData;
    }
    return false;
}

std::string ModuleInstance::Describe() const {
    // Only the exact role "module" is left out of the text; any other role follows the file name
    // in parentheses.
    return role == "module" ? displayName : displayName + " (" + role + ")";
}

std::string ModuleIdText(const ModuleId& id) {
    return std::to_string(id.developerId) + ":" + std::to_string(id.localId);
}

} // namespace Host
