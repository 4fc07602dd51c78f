// Outside Windows the registry's two root domains live in .reg files; these environment variables,
// which the host sets for its libraries, name them.
//
// Host side only: the add-on never includes this header.
#pragma once

#if defined(TRIQ_ADDON_SOURCE)
#error "GSPref/RegistryVariables.hpp is for the host and its libraries, not the add-on"
#endif

namespace GSPref {

// The machine registry (LocalMachine): read only, never rewritten.
inline constexpr const char* kMachineRegistryVariable = "HOST_REGISTRY_FILE";
// The user registry (CurrentUser): rewritten atomically on every change.
inline constexpr const char* kUserRegistryVariable = "HOST_USER_REGISTRY_FILE";

} // namespace GSPref
