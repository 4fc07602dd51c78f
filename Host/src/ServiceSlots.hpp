// The services this host serves, by their slot in the HostFunctionTable: the names that messages,
// the trace and --empty-slot use.
#pragma once

#include "AddOnInterface.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace Host {

// The values count from 0 and index kServiceSlots through SlotOf, so a new enumerator needs its
// row at the same position there.
enum class Service : int {
    AddMenuFromResource,
    SetMenuCommandHandler,
    GetSpecialFolder,
    SaveProjectAs,
    CallAddOnCommand,
    InstallAddOnCommandHandler,
    CreateAddOnObject,
    GetAddOnObjectContent,
    ModifyAddOnObject,
    GetAddOnObjectGuid,
};

// The offset is in bytes from the start of HostFunctionTable; the name views a string literal, so
// it stays valid for the whole run.
struct ServiceSlot {
    Service service;
    std::string_view name;
    UInt32 offset;
};

// Rows must stand in the order of Service, which SlotOf relies on and the compiler does not check.
// SaveProjectAs, for example, has value 3, so it takes the fourth row, with offset 648.
inline constexpr std::array<ServiceSlot, 10> kServiceSlots = {{
    {Service::AddMenuFromResource, "AddMenuFromResource", offsetof(HostFunctionTable, addMenuFromResource)},
    {Service::SetMenuCommandHandler, "SetMenuCommandHandler",
     offsetof(HostFunctionTable, setMenuCommandHandler)},
    {Service::GetSpecialFolder, "GetSpecialFolder", offsetof(HostFunctionTable, getSpecialFolder)},
    {Service::SaveProjectAs, "SaveProjectAs", offsetof(HostFunctionTable, saveProjectAs)},
    {Service::CallAddOnCommand, "CallAddOnCommand", offsetof(HostFunctionTable, callAddOnCommand)},
    {Service::InstallAddOnCommandHandler, "InstallAddOnCommandHandler",
     offsetof(HostFunctionTable, installAddOnCommandHandler)},
    {Service::CreateAddOnObject, "CreateAddOnObject", offsetof(HostFunctionTable, createAddOnObject)},
    {Service::GetAddOnObjectContent, "GetAddOnObjectContent",
     offsetof(HostFunctionTable, getAddOnObjectContent)},
    {Service::ModifyAddOnObject, "ModifyAddOnObject", offsetof(HostFunctionTable, modifyAddOnObject)},
    {Service::GetAddOnObjectGuid, "GetAddOnObjectGuid", offsetof(HostFunctionTable, getAddOnObjectGuid)},
}};

// Indexes directly, without a search or range check, so the argument must be a declared
// enumerator.
inline const ServiceSlot& SlotOf(Service service) {
    return kServiceSlots[static_cast<int>(service)];
}

// By name (case-insensitive) or by decimal offset.
std::optional<Service> FindService(std::string_view nameOrOffset);

} // namespace Host
