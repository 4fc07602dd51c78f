// The one table of the boundary's rules: every slot this host serves, every entry callback, the two
// handlers a module installs and the two exports, one row each. The validator and the lifecycle
// driver read their rules from here and from nothing else; the comments of AddOnInterface.hpp carry
// each row's tag (RuleTag) word for word, and a test holds the two together.
#pragma once

#include "AddOnInterface.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace Host {

// The slots of the host's function table this host serves, in the order of the table.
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
inline constexpr int kServiceCount = 10;

// What the host calls in a module: the entry callbacks, the handlers it installed, the exports.
enum class ModuleEntry : int {
    ReportEnvironment,
    RegisterMenus,
    InstallHandlers,
    ReleaseData,
    MenuCommandHandler,
    AddOnCommandHandler,
    GetExportedFuncAddrs,
    SetImportedFuncAddrs,
};

enum class Boundary { HostTable, EntryTable, Handler, Export };

// When a call may come, in the module's lifecycle.
enum class Window {
    OnceLoaded,                  // any time after the load steps, with or without the host's table
    InsideRegisterMenus,         // while the host is in the module's RegisterMenus, after the table
    InstallHandlersToRelease,    // from the host's call of InstallHandlers until ReleaseData returns
    InitialisedUntilReleaseData, // after InstallHandlers returned, before ReleaseData
};

// What a call may answer.
enum class Answer {
    Nothing,         // returns no value
    Zero,            // 0
    One,             // 1
    NoHostTable,     // kErrNoHostTable
    ZeroOrItsError,  // 0, or the error code a service answered it in this call
    ZeroOrError,     // 0, or an error code
    AnyCodeUnchanged // any code; the host hands it to the caller unchanged
};

struct BoundaryRule {
    Boundary boundary;
    std::string_view name;
    UInt32 offset; // in its table; kNoOffset for the exports and the handlers
    bool calledByHost;
    Window window;
    bool takesToken;        // the host's token comes first
    std::string_view owns;  // what it owns and what it hands over
    bool entryMayBeNull;    // whether the slot or callback itself may be null
    std::string_view nulls; // which pointer arguments may be null
    Answer answer;          // with the host's table installed
    std::optional<Answer> answerBeforeTable;
    UInt32 serviceCode = 0; // the code a service takes as its first argument after the token; 0: none
};

inline constexpr UInt32 kNoOffset = 0xFFFFFFFFu;

inline constexpr std::array<BoundaryRule, kServiceCount> kServiceRules = {{
    {Boundary::HostTable, "AddMenuFromResource", offsetof(HostFunctionTable, addMenuFromResource), false,
     Window::InsideRegisterMenus, false, "reads the registration in the call; its 20 reserved bytes are 0",
     true, "none", Answer::ZeroOrError, std::nullopt},
    {Boundary::HostTable, "SetMenuCommandHandler", offsetof(HostFunctionTable, setMenuCommandHandler), false,
     Window::InstallHandlersToRelease, true, "keeps the handler, called until ReleaseData", true, "none",
     Answer::ZeroOrError, std::nullopt},
    {Boundary::HostTable, "GetSpecialFolder", offsetof(HostFunctionTable, getSpecialFolder), false,
     Window::InstallHandlersToRelease, true, "assigns the caller's location", true,
     "none but the reserved one, which is null", Answer::ZeroOrError, std::nullopt, ServiceCodeSpecialFolder},
    {Boundary::HostTable, "SaveProjectAs", offsetof(HostFunctionTable, saveProjectAs), false,
     Window::InstallHandlersToRelease, true,
     "reads target and options in the call; their reserved fields are 0", true,
     "none but the reserved one, which is null", Answer::ZeroOrError, std::nullopt, ServiceCodeSave},
    {Boundary::HostTable, "CallAddOnCommand", offsetof(HostFunctionTable, callAddOnCommand), false,
     Window::InstallHandlersToRelease, true,
     "hands both data pointers and the silent flag to the target as given", true,
     "the data pointers, as the command says", Answer::AnyCodeUnchanged, std::nullopt},
    {Boundary::HostTable, "InstallAddOnCommandHandler",
     offsetof(HostFunctionTable, installAddOnCommandHandler), false, Window::InstallHandlersToRelease, true,
     "keeps the handler, called until ReleaseData", true, "none", Answer::ZeroOrError, std::nullopt},
    {Boundary::HostTable, "CreateAddOnObject", offsetof(HostFunctionTable, createAddOnObject), false,
     Window::InstallHandlersToRelease, true,
     "copies the content; the handle stays the caller's, who frees it when the call returns", true, "none",
     Answer::ZeroOrError, std::nullopt},
    {Boundary::HostTable, "GetAddOnObjectContent", offsetof(HostFunctionTable, getAddOnObjectContent), false,
     Window::InstallHandlersToRelease, true,
     "the handle it writes becomes the caller's, who frees it once read", true, "none", Answer::ZeroOrError,
     std::nullopt},
    {Boundary::HostTable, "ModifyAddOnObject", offsetof(HostFunctionTable, modifyAddOnObject), false,
     Window::InstallHandlersToRelease, true,
     "copies the content; the handle stays the caller's, who frees it when the call returns", true, "none",
     Answer::ZeroOrError, std::nullopt},
    {Boundary::HostTable, "GetAddOnObjectGuid", offsetof(HostFunctionTable, getAddOnObjectGuid), false,
     Window::InstallHandlersToRelease, true, "writes the caller's id", true, "none", Answer::ZeroOrError,
     std::nullopt},
}};

inline constexpr std::array<BoundaryRule, 8> kModuleEntryRules = {{
    {Boundary::EntryTable, "ReportEnvironment", offsetof(AddOnEntryTable, reportEnvironment), true,
     Window::OnceLoaded, false, "assigns the record's name and description, nothing else", false, "none",
     Answer::One, Answer::Zero},
    {Boundary::EntryTable, "RegisterMenus", offsetof(AddOnEntryTable, registerMenus), true,
     Window::OnceLoaded, false, "nothing", false, "its argument", Answer::ZeroOrItsError,
     Answer::NoHostTable},
    {Boundary::EntryTable, "InstallHandlers", offsetof(AddOnEntryTable, installHandlers), true,
     Window::OnceLoaded, false,
     "the token is lent until ReleaseData returns; before the table it is not kept", false, "none",
     Answer::ZeroOrItsError, Answer::NoHostTable},
    {Boundary::EntryTable, "ReleaseData", offsetof(AddOnEntryTable, releaseData), true, Window::OnceLoaded,
     false, "gives the token back", false, "its argument", Answer::Zero, Answer::NoHostTable},
    {Boundary::Handler, "MenuCommandHandler", kNoOffset, true, Window::InitialisedUntilReleaseData, false,
     "reads the host's parameters in the call", false, "none", Answer::Zero, std::nullopt},
    {Boundary::Handler, "AddOnCommandHandler", kNoOffset, true, Window::InitialisedUntilReleaseData, false,
     "the data pointers are the caller's, for the call", false, "the data pointers, as the command says",
     Answer::AnyCodeUnchanged, std::nullopt},
    {Boundary::Export, "GetExportedFuncAddrs", kNoOffset, true, Window::OnceLoaded, false,
     "fills the host's entry table, unused bytes 0", false, "none", Answer::Nothing, Answer::Nothing},
    {Boundary::Export, "SetImportedFuncAddrs", kNoOffset, true, Window::OnceLoaded, false,
     "copies the host's table, which it never refers to afterwards", false, "none", Answer::Zero,
     Answer::Zero},
}};

inline const BoundaryRule& RuleOf(Service service) {
    return kServiceRules[static_cast<int>(service)];
}
inline const BoundaryRule& RuleOf(ModuleEntry entry) {
    return kModuleEntryRules[static_cast<int>(entry)];
}

std::string_view WindowText(Window window);
std::string_view AnswerText(Answer answer);

// The row in the fixed form of the boundary header's comments:
// "[slot 40; called by the module inside RegisterMenus; no token; owns: ...; null: ...; answers: ...]".
std::string RuleTag(const BoundaryRule& rule);

// "GetSpecialFolder (slot 624)", "ReportEnvironment (entry 8)", "SetImportedFuncAddrs (export)".
std::string RuleName(const BoundaryRule& rule);

// A service by name (case-insensitive) or by decimal offset.
std::optional<Service> FindService(std::string_view nameOrOffset);

} // namespace Host
