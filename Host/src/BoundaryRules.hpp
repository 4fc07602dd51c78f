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

// The slots of the host's function table this host serves, in the order of the table: the service
// and the table's member. The service enum, the served table and the stale table are built from
// this list, so a new slot is one line here, its row below and its Serve function.
#define HOST_SERVED_SLOTS(SLOT)                                                                              \
    SLOT(AddMenuFromResource, addMenuFromResource)                                                           \
    SLOT(SetMenuCommandHandler, setMenuCommandHandler)                                                       \
    SLOT(GetSpecialFolder, getSpecialFolder)                                                                 \
    SLOT(SaveProjectAs, saveProjectAs)                                                                       \
    SLOT(CallAddOnCommand, callAddOnCommand)                                                                 \
    SLOT(InstallAddOnCommandHandler, installAddOnCommandHandler)                                             \
    SLOT(CreateAddOnObject, createAddOnObject)                                                               \
    SLOT(GetAddOnObjectContent, getAddOnObjectContent)                                                       \
    SLOT(ModifyAddOnObject, modifyAddOnObject)                                                               \
    SLOT(GetAddOnObjectGuid, getAddOnObjectGuid)

enum class Service : int {
#define HOST_SERVICE_ENUMERATOR(service, member) service,
    HOST_SERVED_SLOTS(HOST_SERVICE_ENUMERATOR)
#undef HOST_SERVICE_ENUMERATOR
};
#define HOST_SERVICE_COUNT(service, member) +1
inline constexpr int kServiceCount = 0 HOST_SERVED_SLOTS(HOST_SERVICE_COUNT);
#undef HOST_SERVICE_COUNT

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

inline constexpr UInt32 kNoOffset = 0xFFFFFFFFu;

// What the host does with a call that breaks the row's rule: a service refuses it (answers
// kErrServiceRefused and does nothing); what the host calls in a module can only be reported.
enum class WhenBroken { Refused, Reported };

struct BoundaryRule {
    Boundary boundary;
    std::string_view name;
    UInt32 offset = kNoOffset; // in its table; kNoOffset for the exports and the handlers
    bool calledByHost = false;
    Window window = Window::OnceLoaded;
    bool takesToken = false;     // the host's token comes first
    UInt32 serviceCode = 0;      // the code a service takes right after the token; 0: none
    std::string_view owns;       // what it owns and what it hands over
    bool entryMayBeNull = false; // whether the slot or callback itself may be null
    // The pointer arguments that are never null, in the order of the call, and the ones that may be
    // (empty: none).
    std::array<std::string_view, 3> neverNull{};
    std::string_view mayBeNull{};
    bool reservedArgument = false; // a last pointer-sized argument that is null
    WhenBroken whenBroken = WhenBroken::Reported;
    Answer answer = Answer::Nothing; // with the host's table installed
    std::optional<Answer> answerBeforeTable{};
};

// The rows of the served slots, in the order of HOST_SERVED_SLOTS.
inline constexpr std::array<BoundaryRule, kServiceCount> kServiceRules = {{
    {.boundary = Boundary::HostTable,
     .name = "AddMenuFromResource",
     .offset = offsetof(HostFunctionTable, addMenuFromResource),
     .window = Window::InsideRegisterMenus,
     .owns = "reads the registration in the call; its 20 reserved bytes are 0",
     .entryMayBeNull = true,
     .neverNull = {"registration"},
     .whenBroken = WhenBroken::Refused,
     .answer = Answer::ZeroOrError},
    {.boundary = Boundary::HostTable,
     .name = "SetMenuCommandHandler",
     .offset = offsetof(HostFunctionTable, setMenuCommandHandler),
     .window = Window::InstallHandlersToRelease,
     .takesToken = true,
     .owns = "keeps the handler, called until ReleaseData",
     .entryMayBeNull = true,
     .neverNull = {"handler"},
     .whenBroken = WhenBroken::Refused,
     .answer = Answer::ZeroOrError},
    {.boundary = Boundary::HostTable,
     .name = "GetSpecialFolder",
     .offset = offsetof(HostFunctionTable, getSpecialFolder),
     .window = Window::InstallHandlersToRelease,
     .takesToken = true,
     .serviceCode = ServiceCodeSpecialFolder,
     .owns = "assigns the caller's location",
     .entryMayBeNull = true,
     .neverNull = {"folder id", "location"},
     .reservedArgument = true,
     .whenBroken = WhenBroken::Refused,
     .answer = Answer::ZeroOrError},
    {.boundary = Boundary::HostTable,
     .name = "SaveProjectAs",
     .offset = offsetof(HostFunctionTable, saveProjectAs),
     .window = Window::InstallHandlersToRelease,
     .takesToken = true,
     .serviceCode = ServiceCodeSave,
     .owns = "reads target and options in the call; their reserved fields are 0",
     .entryMayBeNull = true,
     .neverNull = {"target", "options"},
     .reservedArgument = true,
     .whenBroken = WhenBroken::Refused,
     .answer = Answer::ZeroOrError},
    {.boundary = Boundary::HostTable,
     .name = "CallAddOnCommand",
     .offset = offsetof(HostFunctionTable, callAddOnCommand),
     .window = Window::InstallHandlersToRelease,
     .takesToken = true,
     .owns = "hands both data pointers and the silent flag to the target as given",
     .entryMayBeNull = true,
     .neverNull = {"module id"},
     .mayBeNull = "the data pointers, as the command says",
     .whenBroken = WhenBroken::Refused,
     .answer = Answer::AnyCodeUnchanged},
    {.boundary = Boundary::HostTable,
     .name = "InstallAddOnCommandHandler",
     .offset = offsetof(HostFunctionTable, installAddOnCommandHandler),
     .window = Window::InstallHandlersToRelease,
     .takesToken = true,
     .owns = "keeps the handler, called until ReleaseData",
     .entryMayBeNull = true,
     .neverNull = {"handler"},
     .whenBroken = WhenBroken::Refused,
     .answer = Answer::ZeroOrError},
    {.boundary = Boundary::HostTable,
     .name = "CreateAddOnObject",
     .offset = offsetof(HostFunctionTable, createAddOnObject),
     .window = Window::InstallHandlersToRelease,
     .takesToken = true,
     .owns = "copies the content; the handle stays the caller's, who frees it when the call returns",
     .entryMayBeNull = true,
     .neverNull = {"name", "content handle address", "id"},
     .whenBroken = WhenBroken::Refused,
     .answer = Answer::ZeroOrError},
    {.boundary = Boundary::HostTable,
     .name = "GetAddOnObjectContent",
     .offset = offsetof(HostFunctionTable, getAddOnObjectContent),
     .window = Window::InstallHandlersToRelease,
     .takesToken = true,
     .owns = "the handle it writes becomes the caller's, who frees it once read",
     .entryMayBeNull = true,
     .neverNull = {"id", "name", "content handle address"},
     .whenBroken = WhenBroken::Refused,
     .answer = Answer::ZeroOrError},
    {.boundary = Boundary::HostTable,
     .name = "ModifyAddOnObject",
     .offset = offsetof(HostFunctionTable, modifyAddOnObject),
     .window = Window::InstallHandlersToRelease,
     .takesToken = true,
     .owns = "copies the content; the handle stays the caller's, who frees it when the call returns",
     .entryMayBeNull = true,
     .neverNull = {"id", "name", "content handle address"},
     .whenBroken = WhenBroken::Refused,
     .answer = Answer::ZeroOrError},
    {.boundary = Boundary::HostTable,
     .name = "GetAddOnObjectGuid",
     .offset = offsetof(HostFunctionTable, getAddOnObjectGuid),
     .window = Window::InstallHandlersToRelease,
     .takesToken = true,
     .owns = "writes the caller's id",
     .entryMayBeNull = true,
     .neverNull = {"name", "id"},
     .whenBroken = WhenBroken::Refused,
     .answer = Answer::ZeroOrError},
}};

inline constexpr std::array<BoundaryRule, 8> kModuleEntryRules = {{
    {.boundary = Boundary::EntryTable,
     .name = "ReportEnvironment",
     .offset = offsetof(AddOnEntryTable, reportEnvironment),
     .calledByHost = true,
     .owns = "assigns the record's name and description, nothing else",
     .neverNull = {"record"},
     .answer = Answer::One,
     .answerBeforeTable = Answer::Zero},
    {.boundary = Boundary::EntryTable,
     .name = "RegisterMenus",
     .offset = offsetof(AddOnEntryTable, registerMenus),
     .calledByHost = true,
     .owns = "nothing",
     .mayBeNull = "its argument",
     .answer = Answer::ZeroOrItsError,
     .answerBeforeTable = Answer::NoHostTable},
    {.boundary = Boundary::EntryTable,
     .name = "InstallHandlers",
     .offset = offsetof(AddOnEntryTable, installHandlers),
     .calledByHost = true,
     .owns = "the token is lent until ReleaseData returns; before the table it is not kept",
     .neverNull = {"token"},
     .answer = Answer::ZeroOrItsError,
     .answerBeforeTable = Answer::NoHostTable},
    {.boundary = Boundary::EntryTable,
     .name = "ReleaseData",
     .offset = offsetof(AddOnEntryTable, releaseData),
     .calledByHost = true,
     .owns = "gives the token back",
     .mayBeNull = "its argument",
     .answer = Answer::Zero,
     .answerBeforeTable = Answer::NoHostTable},
    {.boundary = Boundary::Handler,
     .name = "MenuCommandHandler",
     .calledByHost = true,
     .window = Window::InitialisedUntilReleaseData,
     .owns = "reads the host's parameters in the call",
     .neverNull = {"parameters"},
     .answer = Answer::Zero},
    {.boundary = Boundary::Handler,
     .name = "AddOnCommandHandler",
     .calledByHost = true,
     .window = Window::InitialisedUntilReleaseData,
     .owns = "the data pointers are the caller's, for the call",
     .mayBeNull = "the data pointers, as the command says",
     .answer = Answer::AnyCodeUnchanged},
    {.boundary = Boundary::Export,
     .name = "GetExportedFuncAddrs",
     .calledByHost = true,
     .owns = "fills the host's entry table, unused bytes 0",
     .neverNull = {"entry table"},
     .answer = Answer::Nothing,
     .answerBeforeTable = Answer::Nothing},
    {.boundary = Boundary::Export,
     .name = "SetImportedFuncAddrs",
     .calledByHost = true,
     .owns = "copies the host's table, which it never refers to afterwards",
     .neverNull = {"host table"},
     .answer = Answer::Zero,
     .answerBeforeTable = Answer::Zero},
}};

inline const BoundaryRule& RuleOf(Service service) {
    return kServiceRules[static_cast<int>(service)];
}
inline const BoundaryRule& RuleOf(ModuleEntry entry) {
    return kModuleEntryRules[static_cast<int>(entry)];
}

std::string_view WindowText(Window window);
std::string_view AnswerText(Answer answer);

// What the row says of null arguments: "none", "none but the reserved one, which is null", or the
// arguments that may be null.
std::string NullsText(const BoundaryRule& rule);

// The pointer arguments the row names as never null.
USize NeverNullCount(const BoundaryRule& rule);

// The row in the fixed form of the boundary header's comments:
// "[slot 40; called by the module inside RegisterMenus; no token; owns: ...; null: ...; answers: ...]".
std::string RuleTag(const BoundaryRule& rule);

// "GetSpecialFolder (slot 624)", "ReportEnvironment (entry 8)", "SetImportedFuncAddrs (export)".
std::string RuleName(const BoundaryRule& rule);

// A service by name (case-insensitive) or by decimal offset.
std::optional<Service> FindService(std::string_view nameOrOffset);

} // namespace Host
