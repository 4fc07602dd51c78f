/*
 * Gives the lifecycle states, the host's calls and the modules themselves a readable form for
 * messages. The functions only read their arguments, so they can be used at any point of a
 * module's life.
 */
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

std::string ModuleInstance::Describe() const {
    // Only the exact role "module" is left out of the text; any other role follows the file name
    // in parentheses.
    return role == "module" ? displayName : displayName + " (" + role + ")";
}

std::string ModuleIdText(const ModuleId& id) {
    return std::to_string(id.developerId) + ":" + std::to_string(id.localId);
}

} // namespace Host
