// The function table this host serves: the modules' side calls these slots. Each slot admits the
// call through the validator, serves it, and traces it with its decoded arguments.
#include "AddOnHost.hpp"
#include "HostFiles.hpp"
#include "HostText.hpp"
#include "MenuText.hpp"
#include "SafAddOn/SafCommands.hpp"
#include "StructuralModel.hpp"

#include "GS/Array.hpp"
#include "GS/MemoryManager.hpp"
#include "IO/Location.hpp"
#include "RS/HostResources.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>

namespace Host {

namespace {

// The one folder id that GetSpecialFolder answers; any other gets ErrNotFound.
constexpr Int32 kExchangeFolderId = 7;
// Upper bound on the strings taken from one list, title included, so a menu has at most 999 items.
constexpr Int32 kMaxMenuStrings = 1000;

// Both halves must match: ids {1, 2} and {1, 3} share a developer but are different modules, each
// with its own objects and command handler.
bool SameModule(const ModuleId& left, const ModuleId& right) {
    return left.developerId == right.developerId && left.localId == right.localId;
}

// Tells only whether a pointer was passed, which keeps raw addresses out of the trace line.
std::string PointerText(const void* pointer) {
    return pointer != nullptr ? "set" : "null";
}

// Quoting keeps an empty name, shown as "", apart from a missing one, shown as null.
std::string NameText(const GS::UniString* name) {
    return name != nullptr ? Quote(*name) : "null";
}

std::string GuidText(const GS::Guid* id) {
    return id != nullptr ? id->ToString() : "null";
}

// A content argument is the address of a handle, so two levels can be null: "null" means no
// address was passed, "null handle" means the variable it points to holds no handle.
std::string ContentText(const GSHandle* content) {
    if (content == nullptr)
        return "null";
    if (*content == nullptr)
        return "null handle";
    return std::to_string(BMGetHandleSize(*content)) + " bytes";
}

// Copies the block, so the result stays valid whatever the module later does with its handle. The
// handle is dereferenced twice and must not be null; CreateAddOnObject and ModifyAddOnObject check
// that before they call.
std::vector<UInt8> HandleBytes(GSHandle handle) {
    const GSSize size = BMGetHandleSize(handle);
    return std::vector<UInt8>(reinterpret_cast<const UInt8*>(*handle),
                              reinterpret_cast<const UInt8*>(*handle) + size);
}

// Reads string list `listId` of the module's resources, from index 1 until the first index the
// list does not hold (at most kMaxMenuStrings), found once rather than once per string.
std::vector<std::string> ReadStringList(GSResModule resModule, Int32 listId) {
    const std::vector<std::string_view> stored = RSGetStoredStrings(resModule, listId);
    // The vector counts from 0 where the resource list counts from 1, so stored[0] is string 1. A
    // list of 1200 strings is cut to its first 1000 without an error.
    const std::size_t count = std::min<std::size_t>(stored.size(), kMaxMenuStrings);
    std::vector<std::string> strings;
    strings.reserve(count);
    for (std::size_t index = 0; index < count; ++index)
        strings.push_back(MenuStringFromStored(stored[index]));
    return strings;
}

// The call's journey through the validator, the service and the trace.
class ServiceCall {
public:
    // Members are initialised in the order they are declared, not in the order written here: host
    // comes first because the token text and the admission both go through its validator. Each
    // slot builds one ServiceCall before it does anything else, so the call is judged before it is
    // served.
    ServiceCall(Service service, const void* token)
        : host(AddOnHost::Current()), service(service), tokenText(host.GetValidator().TokenText(token)),
          caller(host.GetValidator().Admit(service, token)) {}

    // Null once the call is refused, by the validator or by Refuse. Slots test this before they
    // dereference it or call the host's service.
    ModuleInstance* Caller() const { return caller; }
    const std::string& Token() const { return tokenText; }

    // Refuses the admitted call when one of `pointers` (named in `names`, comma-separated) is null
    // that the table says may not be, or when `reservedSet`.
    bool Refuse(std::initializer_list<const void*> pointers, std::string_view names,
                bool reservedSet = false) {
        // The validator has already turned this call down, so its null arguments are not reported
        // on top. The false returned here does not mean the call may go on, which is why the slots
        // look at Caller() instead of this result.
        if (caller == nullptr)
            return false;
        std::string_view rest = names;
        for (const void* pointer : pointers) {
            // Takes the names apart in step with the pointers. With "folder id, location" the
            // first pass finds the comma at 9, takes "folder id" and skips two characters to
            // "location"; the second finds no comma and takes the rest. The names must therefore
            // stand in the order of the pointers, separated by exactly one comma and one space.
            const USize comma = rest.find(',');
            const std::string_view name = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
            if (pointer == nullptr) {
                host.GetValidator().Broke(
                    RuleOf(service), "null arguments: " + std::string(RuleOf(service).nulls),
                    caller->Describe() + " passed a null " + std::string(name) + "; refused");
                // Clearing the caller is what refuses the call: the slot then answers
                // kErrServiceRefused and Finish marks the line. Returning here means only the
                // first null argument is reported, even if several are null.
                caller = nullptr;
                return true;
            }
        }
        // Reached only when no required pointer was null, so a call with both mistakes is reported
        // for the null alone.
        if (reservedSet) {
            host.GetValidator().Broke(
                RuleOf(service), "null arguments: " + std::string(RuleOf(service).nulls),
                caller->Describe() + " passed a reserved argument that is not null; refused");
            caller = nullptr;
            return true;
        }
        return false;
    }

    // Last step of every slot, refused or served. It passes the result through unchanged, so a
    // slot can return it directly. A full trace line reads: name(arguments) -> result (refused),
    // detail; the last two parts appear only when they apply.
    GSErrCode Finish(const std::string& arguments, GSErrCode result, const std::string& detail) {
        // Told to the validator whether or not the host is tracing, so its view of the run does
        // not depend on the trace option.
        host.GetValidator().NoteAnswer(result);
        if (host.Tracing()) {
            std::string line =
                std::string(RuleOf(service).name) + "(" + arguments + ") -> " + ErrorCodeText(result);
            // Marks only calls stopped before the service ran. A service that itself answers
            // kErrServiceRefused, as AddMenuFromResource does for reserved bytes, still has a
            // caller and gets no mark.
            if (caller == nullptr)
                line += " (refused)";
            if (!detail.empty())
                line += ", " + detail;
            host.Say(line);
        }
        return result;
    }

    AddOnHost& host;

private:
    Service service;
    std::string tokenText;
    // Not owned. It goes from set to null at most once, in Refuse, and is never set again.
    ModuleInstance* caller;
};

// This service has no token parameter, so the validator is handed a null one and must judge the
// call without it. As in the other slots, the argument text is built before Refuse runs, so that a
// refused call is traced too; that is why a null registration has to be handled here.
GSErrCode ServeAddMenuFromResource(const MenuRegistration* registration) {
    ServiceCall call(Service::AddMenuFromResource, nullptr);
    const std::string arguments = registration == nullptr
                                      ? "null"
                                      : "menu=" + std::to_string(registration->menuStringsId) +
                                            ", prompts=" + std::to_string(registration->promptStringsId) +
                                            ", position=" + std::to_string(registration->positionCode) +
                                            ", flags=" + std::to_string(registration->flags);
    std::string detail;
    call.Refuse({registration}, "registration");
    const GSErrCode result = call.Caller() != nullptr
                                 ? call.host.AddMenuFromResource(*call.Caller(), registration, detail)
                                 : kErrServiceRefused;
    return call.Finish(arguments, result, detail);
}

// The handler is cast to a data pointer only to be tested for null and shown as set or null; it is
// never called or read through that cast.
GSErrCode ServeSetMenuCommandHandler(HostToken token, Int16 menuId, MenuCommandHandlerProc handler) {
    ServiceCall call(Service::SetMenuCommandHandler, token);
    const std::string arguments = "token=" + call.Token() + ", menu=" + std::to_string(menuId) +
                                  ", handler=" + PointerText(reinterpret_cast<const void*>(handler));
    std::string detail;
    call.Refuse({reinterpret_cast<const void*>(handler)}, "handler");
    const GSErrCode result = call.Caller() != nullptr
                                 ? call.host.SetMenuCommandHandler(*call.Caller(), menuId, handler, detail)
                                 : kErrServiceRefused;
    return call.Finish(arguments, result, detail);
}

// The folder id is read here for the trace, ahead of the null check in Refuse, hence the test. The
// location is an output: only its absence is worth showing now, and the path handed out arrives
// later through the detail text.
GSErrCode ServeGetSpecialFolder(HostToken token, UInt32 code, const Int32* folderId, IO::Location* folder,
                                void* reserved) {
    ServiceCall call(Service::GetSpecialFolder, token);
    std::string arguments = "token=" + call.Token() + ", code=" + FourCharCode(code) +
                            ", folder=" + (folderId != nullptr ? std::to_string(*folderId) : "null");
    if (folder == nullptr)
        arguments += ", location=null";
    if (reserved != nullptr)
        arguments += ", reserved=set";
    std::string detail;
    // The reserved argument has the opposite rule to the two pointers: it must be null, and a set
    // one refuses the call.
    call.Refuse({folderId, folder}, "folder id, location", reserved != nullptr);
    const GSErrCode result = call.Caller() != nullptr
                                 ? call.host.GetSpecialFolder(code, folderId, folder, detail)
                                 : kErrServiceRefused;
    return call.Finish(arguments, result, detail);
}

// Both structures are unpacked for the trace before Refuse has looked at them, so each level is
// tested for null. A target without a location passes Refuse, which sees only the outer pointers;
// AddOnHost::SaveProjectAs turns it down with ErrParam.
GSErrCode ServeSaveProjectAs(HostToken token, UInt32 code, const SaveTarget* target,
                             const SaveOptions* saveOptions, void* reserved) {
    ServiceCall call(Service::SaveProjectAs, token);
    std::string arguments = "token=" + call.Token() + ", code=" + FourCharCode(code);
    if (target == nullptr) {
        arguments += ", target=null";
    } else {
        arguments +=
            ", type=" + std::to_string(target->fileType) + ", file=" +
            (target->location != nullptr ? QuotePath(target->location->GetPath()) : std::string("null"));
    }
    if (saveOptions == nullptr) {
        arguments += ", options=null";
    } else {
        // The options kind is shown only when it is not the SAF export kind, the single one the
        // service accepts.
        if (saveOptions->kind != SaveOptionsSafExport)
            arguments += ", kind=" + std::to_string(saveOptions->kind);
        arguments += ", translator=" + Quote(saveOptions->translatorName);
    }
    if (reserved != nullptr)
        arguments += ", reserved=set";
    std::string detail;
    call.Refuse({target, saveOptions}, "target, options", reserved != nullptr);
    const GSErrCode result = call.Caller() != nullptr
                                 ? call.host.SaveProjectAs(code, target, saveOptions, detail)
                                 : kErrServiceRefused;
    return call.Finish(arguments, result, detail);
}

// For commands that pass the handle itself as the data pointer. The pointer's value is shown and
// nothing is read through it.
std::string HandleText(const void* handle) {
    return handle != nullptr ? PointerValueText(handle) : "null";
}

// For commands that pass the address of a handle variable, such as acquire and release. It reads
// one pointer through that address; swapping it with HandleText would show the variable's address,
// or read inside the handle's own data.
std::string HandleAt(const void* variable) {
    return variable != nullptr ? HandleText(*static_cast<void* const*>(variable)) : "null";
}

// What the command's data pointers carry, before the call (`answered` false) or after it.
std::optional<std::string> SafData(Int32 code, void* first, void* second, bool answered) {
    // The position and the level of the handle change with the command: first as an address for
    // acquire and release, first as a value for setting and getting the translator, second as an
    // address for the dialog, second as a value for the list and the pop-up. A new case has to
    // follow the command's own layout.
    switch (code) {
    case Saf::kCmdAcquireHandle:
        // Before the call the variable is only a place for the result and may hold anything, so it
        // is not read; the handle is shown once the command has answered.
        return answered ? "handle=" + HandleAt(first) : "handle variable=" + PointerText(first);
    case Saf::kCmdReleaseHandle:
        return answered ? std::string() : "handle=" + HandleAt(first);
    case Saf::kCmdSetTranslator:
        return answered ? std::string()
                        : "handle=" + HandleText(first) +
                              ", translator=" + NameText(static_cast<const GS::UniString*>(second));
    case Saf::kCmdShowTranslatorDialog:
        return answered ? std::string() : "handle=" + HandleAt(second);
    case Saf::kCmdGetTranslator:
        return answered ? "translator=" + NameText(static_cast<const GS::UniString*>(second))
                        : "handle=" + HandleText(first);
    case Saf::kCmdGetTranslatorList: {
        // The array is an output, so before the call only the handle is shown. Afterwards two
        // names A and B give translators=["A", "B"], and an empty array gives translators=[].
        if (!answered)
            return "handle=" + HandleText(second);
        const auto* names = static_cast<const GS::Array<GS::UniString>*>(first);
        if (names == nullptr)
            return std::string("translators=null");
        std::string text;
        for (const GS::UniString& name : *names)
            text += (text.empty() ? "" : ", ") + Quote(name);
        return "translators=[" + text + "]";
    }
    case Saf::kCmdFillTranslatorPopup:
        return answered ? std::string() : "pop-up=" + PointerText(first) + ", handle=" + HandleText(second);
    case Saf::kCmdHandleReport:
        if (!answered)
            return "counts=" + PointerText(first) + "/" + PointerText(second);
        // The line's argument part has already shown which count address was null, so nothing is
        // added and nothing is read.
        if (first == nullptr || second == nullptr)
            return std::string();
        return "still acquired=" + std::to_string(*static_cast<const Int32*>(first)) +
               ", bad releases=" + std::to_string(*static_cast<const Int32*>(second));
    default:
        // Differs from an empty string: no value makes the slot fall back to showing both pointers
        // as set or null, while an empty string means a known command with no result to show.
        return std::nullopt;
    }
}

// Traces the command's data twice, as arguments before the call and as results after it. The first
// text must be made before the service runs, because the command may change what the pointers lead
// to; a release, for instance, is given the address of the handle variable.
GSErrCode ServeCallAddOnCommand(HostToken token, const ModuleId* target, Int32 code, Int32 version,
                                void* firstData, void* secondData, bool silent) {
    ServiceCall call(Service::CallAddOnCommand, token);
    // Codes have a known data layout only for the SAF add-on. For any other target the same code
    // could carry other types, so its pointers are not read, just shown as set or null.
    const bool toSaf = target != nullptr && SameModule(*target, Saf::kSafAddOnId);
    const std::optional<std::string> decoded =
        toSaf ? SafData(code, firstData, secondData, false) : std::optional<std::string>();
    const std::string arguments =
        "token=" + call.Token() +
        ", target=" + (target != nullptr ? call.host.ModuleIdName(*target) : std::string("null")) +
        ", code=" + FourCharCode(static_cast<UInt32>(code)) + ", version=" + std::to_string(version) + ", " +
        (decoded ? *decoded : "first=" + PointerText(firstData) + ", second=" + PointerText(secondData)) +
        ", silent=" + (silent ? "true" : "false");
    std::string detail;
    call.Refuse({target}, "module id");
    const GSErrCode result =
        call.Caller() != nullptr
            ? call.host.CallAddOnCommand(target, code, version, firstData, secondData, silent, detail)
            : kErrServiceRefused;
    // Results are read only after a zero answer, since a failed or refused command may not have
    // filled its outputs. Whenever the first decoding gave no text, the code was unknown or the
    // target was another module, and this one is skipped too.
    if (result == 0 && decoded) {
        if (const auto answer = SafData(code, firstData, secondData, true); answer && !answer->empty())
            detail += (detail.empty() ? "" : ", ") + *answer;
    }
    return call.Finish(arguments, result, detail);
}

// The handler is kept with the module that the token admits, so a module can install one only for
// itself.
GSErrCode ServeInstallAddOnCommandHandler(HostToken token, AddOnCommandHandlerProc handler) {
    ServiceCall call(Service::InstallAddOnCommandHandler, token);
    const std::string arguments =
        "token=" + call.Token() + ", handler=" + PointerText(reinterpret_cast<const void*>(handler));
    std::string detail;
    call.Refuse({reinterpret_cast<const void*>(handler)}, "handler");
    const GSErrCode result = call.Caller() != nullptr
                                 ? call.host.InstallAddOnCommandHandler(*call.Caller(), handler, detail)
                                 : kErrServiceRefused;
    return call.Finish(arguments, result, detail);
}

// The id is purely an output, so it is left out of the argument text; the service puts the new id
// into the detail instead.
GSErrCode ServeCreateAddOnObject(HostToken token, const GS::UniString* name, GSHandle* content,
                                 GS::Guid* newId) {
    ServiceCall call(Service::CreateAddOnObject, token);
    const std::string arguments =
        "token=" + call.Token() + ", name=" + NameText(name) + ", content=" + ContentText(content);
    std::string detail;
    // Refuse looks at the content argument's address alone. A set address whose handle is null
    // gets through and is answered with ErrParam by the service.
    call.Refuse({name, content, newId}, "name, content handle address, id");
    const GSErrCode result = call.Caller() != nullptr
                                 ? call.host.CreateAddOnObject(*call.Caller(), name, content, newId, detail)
                                 : kErrServiceRefused;
    return call.Finish(arguments, result, detail);
}

GSErrCode ServeGetAddOnObjectContent(HostToken token, const GS::Guid* id, GS::UniString* name,
                                     GSHandle* content) {
    ServiceCall call(Service::GetAddOnObjectContent, token);
    const std::string arguments = "token=" + call.Token() + ", id=" + GuidText(id);
    std::string detail;
    // Name and content are both outputs here and both are required: a module that wants just the
    // content still has to pass a place for the name.
    call.Refuse({id, name, content}, "id, name, content handle address");
    const GSErrCode result = call.Caller() != nullptr
                                 ? call.host.GetAddOnObjectContent(*call.Caller(), id, name, content, detail)
                                 : kErrServiceRefused;
    return call.Finish(arguments, result, detail);
}

GSErrCode ServeModifyAddOnObject(HostToken token, const GS::Guid* id, const GS::UniString* name,
                                 GSHandle* content) {
    ServiceCall call(Service::ModifyAddOnObject, token);
    const std::string arguments = "token=" + call.Token() + ", id=" + GuidText(id) +
                                  ", name=" + NameText(name) + ", content=" + ContentText(content);
    std::string detail;
    // The name is missing from this list on purpose of the service's rule: a null name is valid
    // and leaves the object's name as it is.
    call.Refuse({id, content}, "id, content handle address");
    const GSErrCode result = call.Caller() != nullptr
                                 ? call.host.ModifyAddOnObject(*call.Caller(), id, name, content, detail)
                                 : kErrServiceRefused;
    return call.Finish(arguments, result, detail);
}

// A name that matches nothing is still a successful call; the module has to compare the id with
// NULLGuid rather than rely on the result code.
GSErrCode ServeGetAddOnObjectGuid(HostToken token, const GS::UniString* name, GS::Guid* id) {
    ServiceCall call(Service::GetAddOnObjectGuid, token);
    const std::string arguments = "token=" + call.Token() + ", name=" + NameText(name);
    std::string detail;
    call.Refuse({name, id}, "name, id");
    const GSErrCode result = call.Caller() != nullptr
                                 ? call.host.GetAddOnObjectGuid(*call.Caller(), name, id, detail)
                                 : kErrServiceRefused;
    return call.Finish(arguments, result, detail);
}

// The slots of a table handed over once SetImportedFuncAddrs has returned: the module was to copy
// it, so any call through it is a module that kept the host's table.
void ReportStaleCall(Service service) {
    AddOnHost& host = AddOnHost::Current();
    // No token is looked at on this path, so the module is taken from the validator's record of
    // who is running. It can be null, and the report then says "a module".
    ModuleInstance* module = host.GetValidator().ActiveModule();
    host.GetValidator().Broke(RuleOf(ModuleEntry::SetImportedFuncAddrs),
                              "owns: " + std::string(RuleOf(ModuleEntry::SetImportedFuncAddrs).owns),
                              (module != nullptr ? module->Describe() : std::string("a module")) +
                                  " called " + RuleName(RuleOf(service)) +
                                  " through the table it was handed; refused");
}

// Left undefined, so a slot type that does not fit the specialisation below, such as one with
// another return type, fails to compile.
template <Service service, typename Proc>
struct StaleSlot;

// Splits a slot's function pointer type into its parameters, so that Call gets exactly the
// signature the table field needs. SetMenuCommandHandler, for example, yields HostToken, Int16 and
// MenuCommandHandlerProc. The service is a template argument because a plain function pointer
// carries no data: each service needs its own Call to know which name to report.
template <Service service, typename... Arguments>
struct StaleSlot<service, GSErrCode (*)(Arguments...)> {
    // The parameters are unnamed and unread: whatever was passed, the call is reported and
    // refused.
    static GSErrCode Call(Arguments...) {
        ReportStaleCall(service);
        return kErrServiceRefused;
    }
};

} // namespace

// Builds a table whose slots all refuse. It has to fill the same fields as MakeHostFunctionTable:
// a field missed here stays null, and a call through it would crash instead of being reported.
HostFunctionTable MakeStaleHostFunctionTable() {
    HostFunctionTable table{};
    table.addMenuFromResource = &StaleSlot<Service::AddMenuFromResource, AddMenuFromResourceProc>::Call;
    table.setMenuCommandHandler = &StaleSlot<Service::SetMenuCommandHandler, SetMenuCommandHandlerProc>::Call;
    table.getSpecialFolder = &StaleSlot<Service::GetSpecialFolder, GetSpecialFolderProc>::Call;
    table.saveProjectAs = &StaleSlot<Service::SaveProjectAs, SaveProjectAsProc>::Call;
    table.callAddOnCommand = &StaleSlot<Service::CallAddOnCommand, CallAddOnCommandProc>::Call;
    table.installAddOnCommandHandler =
        &StaleSlot<Service::InstallAddOnCommandHandler, InstallAddOnCommandHandlerProc>::Call;
    table.createAddOnObject = &StaleSlot<Service::CreateAddOnObject, CreateAddOnObjectProc>::Call;
    table.getAddOnObjectContent = &StaleSlot<Service::GetAddOnObjectContent, GetAddOnObjectContentProc>::Call;
    table.modifyAddOnObject = &StaleSlot<Service::ModifyAddOnObject, ModifyAddOnObjectProc>::Call;
    table.getAddOnObjectGuid = &StaleSlot<Service::GetAddOnObjectGuid, GetAddOnObjectGuidProc>::Call;
    return table;
}

// Builds the working table. Services listed in emptySlots keep the null that value-initialisation
// gave them, so a module sees them as not offered; an empty list fills every slot.
HostFunctionTable MakeHostFunctionTable(const std::vector<Service>& emptySlots) {
    HostFunctionTable table{};
    // A linear search is enough for a list this short, and naming a service twice changes nothing.
    auto served = [&](Service service) {
        return std::find(emptySlots.begin(), emptySlots.end(), service) == emptySlots.end();
    };
    if (served(Service::AddMenuFromResource))
        table.addMenuFromResource = &ServeAddMenuFromResource;
    if (served(Service::SetMenuCommandHandler))
        table.setMenuCommandHandler = &ServeSetMenuCommandHandler;
    if (served(Service::GetSpecialFolder))
        table.getSpecialFolder = &ServeGetSpecialFolder;
    if (served(Service::SaveProjectAs))
        table.saveProjectAs = &ServeSaveProjectAs;
    if (served(Service::CallAddOnCommand))
        table.callAddOnCommand = &ServeCallAddOnCommand;
    if (served(Service::InstallAddOnCommandHandler))
        table.installAddOnCommandHandler = &ServeInstallAddOnCommandHandler;
    if (served(Service::CreateAddOnObject))
        table.createAddOnObject = &ServeCreateAddOnObject;
    if (served(Service::GetAddOnObjectContent))
        table.getAddOnObjectContent = &ServeGetAddOnObjectContent;
    if (served(Service::ModifyAddOnObject))
        table.modifyAddOnObject = &ServeModifyAddOnObject;
    if (served(Service::GetAddOnObjectGuid))
        table.getAddOnObjectGuid = &ServeGetAddOnObjectGuid;
    return table;
}

// Checks the whole registration before touching the caller: the menu is put together in a local
// and appended at the very end. A fault in the last item therefore leaves no half-built menu
// behind, and the module may register again.
GSErrCode AddOnHost::AddMenuFromResource(ModuleInstance& caller, const MenuRegistration* registration,
                                         std::string& detail) {
    if (registration == nullptr)
        return ErrParam;
    // One nonzero byte is enough to refuse, and the return leaves after the first, so a
    // registration is reported once however many bytes are set.
    for (const UInt8 byte : registration->reserved) {
        if (byte != 0) {
            validator.Broke(RuleOf(Service::AddMenuFromResource),
                            "owns: " + std::string(RuleOf(Service::AddMenuFromResource).owns),
                            caller.Describe() +
                                " passed a registration whose reserved bytes (offset 12) are not 0; "
                                "refused");
            return kErrServiceRefused;
        }
    }
    std::vector<std::string> strings = ReadStringList(caller.resModule, registration->menuStringsId);
    // Past this check there is at least one string, which strings[0] and the size() - 1 below rely
    // on.
    if (strings.empty()) {
        detail = "the module has no string list " + std::to_string(registration->menuStringsId);
        return ErrNotFound;
    }
    std::vector<std::string> prompts = ReadStringList(caller.resModule, registration->promptStringsId);
    // The lists run in parallel: entry 0 is the menu's title and its prompt, entry n is item n and
    // its prompt. A title with three items needs four prompts, and with fewer the prompts[index]
    // below would run past the end.
    if (prompts.size() != strings.size()) {
        detail = "prompt list " + std::to_string(registration->promptStringsId) + " holds " +
                 std::to_string(prompts.size()) + " strings for the " + std::to_string(strings.size()) +
                 " of menu list " + std::to_string(registration->menuStringsId);
        return ErrParam;
    }
    // Menus are known by the id of their string list, unique within one module only. Two modules
    // may both register a menu with the same id, since each has its own list.
    for (const RegisteredMenu& menu : caller.menus) {
        if (menu.menuId == registration->menuStringsId) {
            detail = "menu " + std::to_string(menu.menuId) + " is registered already";
            return ErrParam;
        }
    }
    RegisteredMenu menu;
    menu.menuId = registration->menuStringsId;
    menu.promptId = registration->promptStringsId;
    menu.positionCode = registration->positionCode;
    menu.flags = registration->flags;
    MenuItemText title;
    std::string why;
    if (!ParseMenuItemText(strings[0], title, why)) {
        detail = "menu title " + Quote(strings[0]) + ": " + why;
        return ErrParam;
    }
    menu.title = std::move(title.label);
    menu.titlePrompt = std::move(prompts[0]);
    menu.items.reserve(strings.size() - 1);
    // Starts at 1 because string 0 was the title, so the item number in an error message is also
    // the item's place in the menu, counted from 1.
    for (USize index = 1; index < strings.size(); ++index) {
        MenuItemText text;
        if (!ParseMenuItemText(strings[index], text, why)) {
            detail = "menu item " + std::to_string(index) + " " + Quote(strings[index]) + ": " + why;
            return ErrParam;
        }
        // The stored string is kept beside the parsed label. It is moved from only now, after the
        // parse and the error text that quotes it.
        menu.items.push_back({std::move(strings[index]), std::move(text.label), std::move(text.flags),
                              text.iconId, std::move(prompts[index])});
    }
    caller.menus.push_back(std::move(menu));
    return NoError;
}

// Stores the handler by menu id. Installing again for the same id replaces the earlier handler.
GSErrCode AddOnHost::SetMenuCommandHandler(ModuleInstance& caller, Int16 menuId,
                                           MenuCommandHandlerProc handler, std::string& detail) {
    if (handler == nullptr)
        return ErrParam;
    const bool registered = std::any_of(caller.menus.begin(), caller.menus.end(),
                                        [&](const RegisteredMenu& menu) { return menu.menuId == menuId; });
    // An unknown menu is noted in the trace but is no error: the handler is stored all the same,
    // so a module may install it before it registers the menu.
    if (!registered)
        detail = "no menu " + std::to_string(menuId) + " is registered";
    caller.menuHandlers[menuId] = handler;
    return NoError;
}

GSErrCode AddOnHost::GetSpecialFolder(UInt32 code, const Int32* folderId, IO::Location* folder,
                                      std::string& detail) {
    // The slot has already refused null pointers; the service checks again so that it does not
    // depend on who calls it. Only the code test can fail for a call that came through the table.
    if (code != ServiceCodeSpecialFolder || folderId == nullptr || folder == nullptr)
        return ErrParam;
    if (*folderId != kExchangeFolderId) {
        detail = "no special folder " + std::to_string(*folderId);
        return ErrNotFound;
    }
    const std::filesystem::path exchange = ExchangeFolder();
    std::error_code status;
    bool missing = false;
    // With no folder given in the options, the host makes its own and a failure ends the call with
    // ErrIO, leaving the caller's location unwritten. A folder that was given is only looked at:
    // if it is missing, the call still succeeds and the trace adds "(no such folder)".
    if (!options.exchangeFolder) {
        // Another user could read or replace the model between the save and TRIQ Engineer's read.
        std::string error;
        if (!MakePrivateFolder(exchange, error)) {
            SayError("error: exchange folder: " + error);
            detail = error;
            return ErrIO;
        }
    } else if (!std::filesystem::is_directory(exchange, status)) {
        // A folder named on the command line is handed out as it is, so that a run can try one that
        // is missing or not a folder.
        missing = true;
    }
    *folder = IO::Location(UniStringFromPath(exchange));
    detail = "location=" + QuotePath(exchange) + (missing ? " (no such folder)" : "");
    return NoError;
}

// Checks come before any effect: code, type and kind, then location. Nonzero reserved option
// fields are reported as a broken rule, but unlike the earlier checks they do not stop the save.
GSErrCode AddOnHost::SaveProjectAs(UInt32 code, const SaveTarget* target, const SaveOptions* saveOptions,
                                   std::string& detail) {
    if (code != ServiceCodeSave || target == nullptr || saveOptions == nullptr)
        return ErrParam;
    // File type and options kind have to agree, because the kind says how the options are to be
    // read; one without the other is turned down.
    if (target->fileType != SaveFileTypeSaf || saveOptions->kind != SaveOptionsSafExport) {
        detail = "only file type 67 with options kind 2 (SAF export) is served";
        return ErrParam;
    }
    if (target->location == nullptr || target->location->IsEmpty()) {
        detail = "no file location";
        return ErrParam;
    }
    // The fields the caller does not set are to be left as value-initialised.
    if (saveOptions->reserved0 != 0 || saveOptions->reserved1 != 0 || saveOptions->reserved2 != 0)
        validator.Broke(RuleOf(Service::SaveProjectAs),
                        "owns: " + std::string(RuleOf(Service::SaveProjectAs).owns),
                        "the SaveOptions fields at offsets 4, 24 and 32 are not 0");
    // Comes after the argument checks, so a malformed call still gets ErrParam and only a call
    // that would have been saved receives the requested code. The path is not touched.
    if (options.saveFails) {
        detail = "failing as --save-fails asks; nothing written";
        return *options.saveFails;
    }
    const std::filesystem::path file = PathFromUniString(target->location->GetPath());
    std::string error;
    // The translator's name travels into the workbook as UTF-8. The module learns no more than
    // ErrIO from a failure; the reason goes to the host's error output and into the trace detail.
    if (!model.WriteWorkbook(Utf8(saveOptions->translatorName), file, error)) {
        // The add-on's alert cannot tell why; the host can.
        SayError("error: the SAF workbook " + QuotePath(file) + " was not saved: " + error);
        detail = "not written: " + error;
        return ErrIO;
    }
    // Announced only after the write has succeeded, so whoever reads the message can expect the
    // file to be there.
    TellWorkbookSaved(file);
    return NoError;
}

// Runs the target's handler and returns its answer untouched, so an error code seen by the calling
// module may come from the host or from the other add-on.
GSErrCode AddOnHost::CallAddOnCommand(const ModuleId* target, Int32 code, Int32 version, void* firstData,
                                      void* secondData, bool silent, std::string& detail) {
    if (target == nullptr)
        return ErrParam;
    for (const auto& module : modules) {
        // A module can be reached only if it has an id, is in the Initialised state and has
        // installed a handler. One that matches the id but lacks the rest is passed over, and the
        // answer is the same as for a module that is not loaded.
        if (!module->id || !SameModule(*module->id, *target) ||
            module->state != LifecycleState::Initialised || module->commandHandler == nullptr)
            continue;
        // Must be alive while the handler runs, because calls the handler makes back into the
        // table are judged by the validator. It is destroyed after the return value has been
        // computed, so it covers the whole handler.
        Validator::CallScope scope(validator, *module, HostCall::AddOnCommand);
        return module->commandHandler(code, version, firstData, secondData, silent);
    }
    detail = "no initialised module with this id installed a command handler";
    return kErrModuleNotInstalled;
}

GSErrCode AddOnHost::InstallAddOnCommandHandler(ModuleInstance& caller, AddOnCommandHandlerProc handler,
                                                std::string& detail) {
    if (handler == nullptr)
        return ErrParam;
    // Commands are addressed by module id, so a handler for a module without one could never be
    // found by CallAddOnCommand.
    if (!caller.id) {
        detail = "the module has no module id (MDID resource), so no command can reach it";
        return ErrParam;
    }
    // One handler per module: a later call replaces the earlier one.
    caller.commandHandler = handler;
    return NoError;
}

// Adds an object owned by the caller to the project. The content is copied out of the handle,
// which stays the module's to dispose of.
GSErrCode AddOnHost::CreateAddOnObject(ModuleInstance& caller, const GS::UniString* name, GSHandle* content,
                                       GS::Guid* newId, std::string& detail) {
    if (name == nullptr || name->IsEmpty() || content == nullptr || *content == nullptr || newId == nullptr)
        return ErrParam;
    if (!caller.id) {
        detail = "the module has no module id (MDID resource) to own objects";
        return ErrParam;
    }
    // Names are unique per owner, not per project: two modules can each have an object called
    // "Settings". GetAddOnObjectGuid depends on this when it stops at the first match.
    for (const AddOnObject& object : project.objects) {
        if (SameModule(object.owner, *caller.id) && object.name == *name) {
            detail = "the module has an object named " + Quote(*name) + " already";
            return ErrParam;
        }
    }
    AddOnObject object{*caller.id, GS::Guid::Generate(), *name, HandleBytes(*content)};
    // Appends a copy, so the local is still there to supply the id afterwards.
    project.objects.push_back(object);
    // Called once the list holds the new object, so that whatever acts on the change sees the
    // finished state. The calls that return early above do not reach it.
    ProjectChanged();
    *newId = object.id;
    detail = "id=" + object.id.ToString();
    return NoError;
}

GSErrCode AddOnHost::GetAddOnObjectContent(ModuleInstance& caller, const GS::Guid* id, GS::UniString* name,
                                           GSHandle* content, std::string& detail) {
    if (id == nullptr || name == nullptr || content == nullptr)
        return ErrParam;
    for (const AddOnObject& object : project.objects) {
        // An object of another module is skipped just like one with a different id, so the caller
        // gets ErrNotFound in both cases and cannot tell that the object exists. A caller without
        // a module id owns nothing and finds nothing.
        if (!caller.id || !SameModule(object.owner, *caller.id) || object.id != *id)
            continue;
        GSHandle handle = nullptr;
        // The handle is made in a local first. If that fails, the error code is returned with the
        // caller's name and content both unchanged.
        const GSErrCode made =
            BMPtrToHandle(object.content.data(), &handle, static_cast<GSSize>(object.content.size()));
        if (made != NoError)
            return made;
        *content = handle; // the caller's from now on
        *name = object.name;
        detail =
            "name=" + Quote(object.name) + ", content=" + std::to_string(object.content.size()) + " bytes";
        return NoError;
    }
    detail = "the module has no object with this id";
    return ErrNotFound;
}

// Replaces the content as a whole and, if a name is given, renames the object too. The id and the
// owner stay as they were, so a module can go on using the id it stored.
GSErrCode AddOnHost::ModifyAddOnObject(ModuleInstance& caller, const GS::Guid* id, const GS::UniString* name,
                                       GSHandle* content, std::string& detail) {
    if (id == nullptr || content == nullptr || *content == nullptr)
        return ErrParam;
    for (AddOnObject& object : project.objects) {
        if (!caller.id || !SameModule(object.owner, *caller.id) || object.id != *id)
            continue;
        // Looks for a clash only when the name really changes. The new name then differs from the
        // object's own, so the inner loop cannot match the object itself and needs no test for
        // that.
        if (name != nullptr && !name->IsEmpty() && *name != object.name) {
            for (const AddOnObject& other : project.objects) {
                if (SameModule(other.owner, object.owner) && other.name == *name) {
                    detail = "the module has another object named " + Quote(*name);
                    // Leaves before the content is replaced: a refused rename changes neither the
                    // name nor the content.
                    return ErrParam;
                }
            }
        }
        object.content = HandleBytes(*content);
        // An empty name counts as no name, as a null one does. An object can therefore never lose
        // its name here, which matches CreateAddOnObject turning empty names down.
        if (name != nullptr && !name->IsEmpty())
            object.name = *name;
        ProjectChanged();
        return NoError;
    }
    detail = "the module has no object with this id";
    return ErrNotFound;
}

GSErrCode AddOnHost::GetAddOnObjectGuid(ModuleInstance& caller, const GS::UniString* name, GS::Guid* id,
                                        std::string& detail) {
    if (name == nullptr || id == nullptr)
        return ErrParam;
    *id = GS::NULLGuid;
    // The output was set to NULLGuid first, so an unknown name, or a caller without a module id,
    // ends with that value and NoError.
    for (const AddOnObject& object : project.objects) {
        if (caller.id && SameModule(object.owner, *caller.id) && object.name == *name) {
            *id = object.id;
            // Names are unique within one owner, so the first match is the only one.
            break;
        }
    }
    detail = "id=" + id->ToString();
    return NoError;
}

// For trace text only: adds the display name when a module with this id is in the list, whatever
// its state, and otherwise gives the bare id. A command sent to an unknown module can thus still
// be traced.
std::string AddOnHost::ModuleIdName(const ModuleId& id) const {
    for (const auto& module : modules) {
        if (module->id && SameModule(*module->id, id))
            return ModuleIdText(id) + " (" + module->displayName + ")";
    }
    return ModuleIdText(id);
}

} // namespace Host
