// The module lifecycle driver: the host's side of a module's two exports and its entry table.
// Loads the module, calls GetExportedFuncAddrs, SetImportedFuncAddrs and the entry callbacks in
// their order, checks each answer, and releases and unloads the module.
#include "AddOnHost.hpp"

#include "HostFiles.hpp"
#include "HostPlatform.hpp"
#include "HostText.hpp"
#include "SafPeer.hpp"

#include "GS/LiveHandles.hpp"
#include "RS/HostResources.hpp"
#include "Triq/ByteOrder.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace Host {

namespace {

// Every module keeps its id in MDID 32500: the count 8, then the developer id and the local id.
constexpr UInt16 kModuleIdResource = 32500;
// Not zero, so that a reserved byte the module leaves unwritten is told apart from one it set to
// 0.
constexpr UInt8 kEntryTableFill = 0xCD;

// Puts the leading number of the version into the high 16 bits, with the low word fixed at 1:
// "27.1" stops at the dot and gives 0x001B0001. Text that does not start with a digit gives major
// 0.
UInt32 HostVersionWord(const std::string& version) {
    UInt32 major = 0;
    for (const char ch : version) {
        // The limit keeps major within 16 bits: a digit is added only while major is at most 4095,
        // so the largest result is 40959 and the shift loses nothing.
        if (ch < '0' || ch > '9' || major > 0xFFF)
            break;
        major = major * 10 + static_cast<UInt32>(ch - '0');
    }
    return major << 16 | 1;
}

std::string Owns(const BoundaryRule& rule) {
    return "owns: " + std::string(rule.owns);
}

constexpr std::string_view kExportsRule =
    "exports GetExportedFuncAddrs and SetImportedFuncAddrs and nothing else";

// Whether the module can still reach `value`: its static data, or a memory handle still alive.
bool ModuleKeeps(const ModuleInstance& module, const void* value) {
    // Needs module.anchor, which Load sets before any caller gets here.
    if (module.library->ImageHolds(value, module.anchor))
        return true;
    for (const GS::LiveHandles::LiveHandle& handle : GS::LiveHandles::All()) {
        // Compares pointer-sized words by value and does not follow them, so one stored copy of
        // the pointer anywhere in the handle's data is enough.
        if (WordsHold(handle.data, static_cast<USize>(handle.size), value))
            return true;
    }
    return false;
}

bool AllZero(const UInt8* bytes, USize size) {
    for (USize i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

} // namespace

// Fills module.id, or leaves it empty. A missing resource is only mentioned, since a module may do
// without an id, while a malformed one counts as a failure; neither stops the load.
void AddOnHost::ReadModuleId(ModuleInstance& module) {
    // Read where the module holds it: the same cache that serves the module's strings, no copy.
    const UInt8* data = nullptr;
    UInt64 size = 0;
    // The order matters: without a resource module the lookup is never made, and data and size are
    // used only after it succeeded.
    if (module.resModule == InvalidResModule ||
        !RSFindResourceData(module.resModule, RS::ModuleIdType(), RS::ResourceKey::Number(kModuleIdResource),
                            data, size)) {
        Say(module.Describe() + ": no module id (no MDID " + std::to_string(kModuleIdResource) +
            " resource): no add-on command can reach it and it can keep no add-on objects");
        return;
    }
    // The size is tested first, so the count is read only from data that holds it. The 12 bytes
    // are the 4-byte count and the 8 bytes it announces.
    if (size != 12 || Triq::ReadLittleEndian32(data) != 8) {
        validator.Fail(module.Describe() + ": its MDID " + std::to_string(kModuleIdResource) +
                       " resource holds " + std::to_string(size) +
                       " bytes; a module id is the count 8 and two 32-bit numbers");
        return;
    }
    // Read as little-endian whatever the machine: the bytes 01 00 00 00 02 00 00 00 after the
    // count give developer id 1 and local id 2.
    module.id = ModuleId{Triq::ReadLittleEndian32(data + 4), Triq::ReadLittleEndian32(data + 8)};
}

// Takes the module from file to a checked entry table. Aborted, with abortReason set, means it
// cannot be driven at all; lesser breaches go to the validator and the load continues. No entry
// callback is called here, only GetExportedFuncAddrs.
AddOnHost::Step AddOnHost::Load(ModuleInstance& module) {
    std::string error;
    // The resource caches the module's own load steps open show that they ran, also on a second load.
    const Int32 cachesBefore = RSGetOpenModuleCacheCount();
    {
        // Set before the loader is called, because the module's static initialisers run inside
        // that call and may already reach the host.
        module.loadThread = std::this_thread::get_id();
        Validator::CallScope scope(validator, module, HostCall::Load);
        module.library = ModuleLibrary::Load(module.file, error);
    }
    if (module.library == nullptr) {
        abortReason = "cannot load " + QuotePath(module.file) + " as an add-on module: " + error;
        return Step::Aborted;
    }
    Enter(module, LifecycleState::Loaded);
    Say("loaded " + module.Describe() + " from " + QuotePath(module.file));
    // Taken before the host opens its own cache for the module further down, so only the module's
    // caches are counted. Unload compares its own count with this one.
    module.cachesOpenedByLoad = RSGetOpenModuleCacheCount() - cachesBefore;
    Say(module.Describe() + ": its load steps opened " + std::to_string(module.cachesOpenedByLoad) +
        " resource cache(s)");

    auto* getExported =
        reinterpret_cast<GetExportedFuncAddrsProc>(module.library->Find(GetExportedFuncAddrsName));
    auto* setImported =
        reinterpret_cast<SetImportedFuncAddrsProc>(module.library->Find(SetImportedFuncAddrsName));
    // Both exports are checked before either is called; when both are missing, the message names
    // GetExportedFuncAddrs, the first of the pair.
    for (const auto& [symbol, name] :
         {std::pair{reinterpret_cast<void*>(getExported), GetExportedFuncAddrsName},
          std::pair{reinterpret_cast<void*>(setImported), SetImportedFuncAddrsName}}) {
        if (symbol == nullptr) {
            abortReason = PathUtf8(module.file) + " is not an add-on module: it does not export " + name;
            return Step::Aborted;
        }
    }

    // Surplus exports are a failure but no reason to stop, so the check returns nothing.
    CheckExports(module);

    // Any address inside the module would do: it tells the library which image is meant, here for
    // the resources and later when ModuleKeeps searches the static data.
    module.anchor = reinterpret_cast<void*>(getExported);
    module.resModule = RSInitModuleImageCache(module.library->ResourceHandle(module.anchor));
    ReadModuleId(module);
    if (module.id)
        Say(module.Describe() + ": module id " + ModuleIdText(*module.id));

    // Must come before the call: the check of the reserved bytes at the end of this function
    // relies on the fill to show what the module did not write.
    std::memset(&module.entries, kEntryTableFill, sizeof module.entries);
    {
        Validator::CallScope scope(validator, module, HostCall::GetExportedFuncAddrs);
        getExported(&module.entries);
    }
    char text[128];
    // Checked before any callback is read, because the fields after these two have the expected
    // meaning only in a table of this version and level.
    if (module.entries.version != AddOnEntryTableVersion || module.entries.level != AddOnEntryTableLevel) {
        std::snprintf(
            text, sizeof text, "version word 0x%08X and level %u (this host takes 0x%08X and %u)",
            static_cast<unsigned>(module.entries.version), static_cast<unsigned>(module.entries.level),
            static_cast<unsigned>(AddOnEntryTableVersion), static_cast<unsigned>(AddOnEntryTableLevel));
        abortReason = module.Describe() + " refused: its entry table has " + text;
        return Step::Aborted;
    }
    const std::pair<ModuleEntry, const void*> callbacks[] = {
        {ModuleEntry::ReportEnvironment, reinterpret_cast<const void*>(module.entries.reportEnvironment)},
        {ModuleEntry::RegisterMenus, reinterpret_cast<const void*>(module.entries.registerMenus)},
        {ModuleEntry::InstallHandlers, reinterpret_cast<const void*>(module.entries.installHandlers)},
        {ModuleEntry::ReleaseData, reinterpret_cast<const void*>(module.entries.releaseData)}};
    // Null is accepted only where the entry's rule allows it. The later steps call these pointers
    // without testing them again.
    for (const auto& [entry, callback] : callbacks) {
        if (callback == nullptr && !RuleOf(entry).entryMayBeNull) {
            // A module that cannot be driven: the run cannot be done.
            abortReason = module.Describe() + " refused: " + RuleName(RuleOf(entry)) +
                          ": never null: its entry " + "table leaves it null";
            return Step::Aborted;
        }
    }
    // The module must write zeros here itself, as the table was handed over filled with 0xCD. A
    // breach is recorded and the load still succeeds.
    if (module.entries.reserved0 != 0 || !AllZero(module.entries.reserved1, sizeof module.entries.reserved1))
        validator.Broke(RuleOf(ModuleEntry::GetExportedFuncAddrs),
                        Owns(RuleOf(ModuleEntry::GetExportedFuncAddrs)),
                        module.Describe() + " left the bytes at offsets 4 and 44 to 119 other than 0");
    return Step::Done;
}

// Gathers all surplus names into one failure instead of one for each, then compares the module
// name in the export directory where there is one. An unreadable list ends the check, since
// nothing can be concluded from it.
void AddOnHost::CheckExports(const ModuleInstance& module) {
    const ExportList exports = module.library->Exports();
    if (!exports.error.empty()) {
        validator.Fail(module.Describe() + ": " + std::string(kExportsRule) +
                       ": its exports cannot be read: " + exports.error);
        return;
    }
    std::string others;
    for (const std::string& name : exports.names) {
        if (name != GetExportedFuncAddrsName && name != SetImportedFuncAddrsName)
            others += (others.empty() ? "" : ", ") + name;
    }
    // Exports without a name can only be counted, so two of them add "2 by ordinal only" to the
    // list.
    if (exports.unnamed != 0)
        others += (others.empty() ? "" : ", ") + std::to_string(exports.unnamed) + " by ordinal only";
    if (!others.empty())
        validator.Fail(module.Describe() + ": " + std::string(kExportsRule) + ": it also exports " + others);
    if (exports.directoryName && !SameFileName(*exports.directoryName, module.displayName))
        validator.Fail(module.Describe() + ": its export directory names the module: it names it " +
                       Quote(*exports.directoryName) + ", not " + Quote(module.displayName));
}

// Records the step and checks that it is allowed from the present state. The state changes even
// after a refusal, so that later checks go by what was really done.
void AddOnHost::Enter(ModuleInstance& module, LifecycleState next) {
    if (const char* refused = LifecycleStepRefused(module.state, next))
        validator.Fail("lifecycle of " + module.Describe() + ": the step to " + StateName(next) +
                       " came in state " + StateName(module.state) + ": " + refused);
    module.state = next;
}

// Compares an entry's answer with its rule: true when it fits, false after the breach has been
// recorded. Callers decide what follows; only SetImportedFuncAddrs ends the module's run on false.
// The context text is added just to the general message at the end.
bool AddOnHost::CheckEntryAnswer(const ModuleInstance& module, ModuleEntry entry, HostCall call,
                                 GSErrCode result, const std::string& context) {
    const BoundaryRule& rule = RuleOf(entry);
    const std::string broken = "answers: " + std::string(AnswerText(rule.answer));
    switch (rule.answer) {
    case Answer::Zero:
        if (result == 0)
            return true;
        break;
    case Answer::One:
        if (result == 1)
            return true;
        break;
    case Answer::ZeroOrItsError:
        // A nonzero answer passes when it is among the codes in answersInCall. Initialise empties
        // that list before RegisterMenus and InstallHandlers, so a code from an earlier call
        // cannot excuse a later one.
        if (result == 0 || std::find(module.answersInCall.begin(), module.answersInCall.end(), result) !=
                               module.answersInCall.end())
            return true;
        if (result == kErrServiceMissing) {
            // An empty slot is never called, so the host cannot see the module find it empty; it can
            // see whether the module may call that slot in this callback at all.
            for (const Service service : options.emptySlots) {
                // One empty slot that the module may call in this state and callback is enough to
                // accept the code; without --empty-slot the loop finds nothing and the answer is a
                // breach.
                if (WindowOpen(RuleOf(service).window, module.state, call)) {
                    Say(module.Describe() + ": " + std::string(rule.name) + " answered " +
                        ErrorCodeText(result) +
                        ", the code of the slot left empty by --empty-slot: " + RuleName(RuleOf(service)));
                    return true;
                }
            }
            validator.Broke(rule, broken,
                            module.Describe() + " answered " + ErrorCodeText(result) +
                                ", the code of an empty slot, but no slot it may call in it was left empty");
            return false;
        }
        break;
    // These rules name no single code to compare with, so every result is accepted here.
    case Answer::Nothing:
    case Answer::NoHostTable:
    case Answer::ZeroOrError:
    case Answer::AnyCodeUnchanged:
        return true;
    }
    validator.Broke(rule, broken, module.Describe() + " answered " + ErrorCodeText(result) + context);
    return false;
}

// Prints only when tracing is on; the answer is checked separately, so the trace option has no
// effect on the verdict.
void AddOnHost::TraceEntry(const ModuleInstance& module, const std::string& call, GSErrCode result) const {
    if (options.trace)
        Say(module.Describe() + ": " + call + " -> " + ErrorCodeText(result));
}

// Calls the four entries while the module has no function table yet, so it must run before
// SetImportedFuncAddrs. Breaches are recorded and the normal start follows. All four rules must
// have answerBeforeTable set, as it is read without a test.
void AddOnHost::CallEarly(ModuleInstance& module) {
    // Before the table exists every callback must answer without doing anything.
    static int earlyTokenCell = 0; // never issued: a module that keeps it is caught holding or using it
    EnvironmentRecord record{};
    record.recordSize = sizeof(EnvironmentRecord);
    // This array and calls run in parallel: the same index must name the same callback in both, or
    // the answer would be checked under the wrong rule.
    const ModuleEntry entries[4] = {ModuleEntry::ReportEnvironment, ModuleEntry::RegisterMenus,
                                    ModuleEntry::InstallHandlers, ModuleEntry::ReleaseData};
    const HostCall calls[4] = {HostCall::ReportEnvironment, HostCall::RegisterMenus,
                               HostCall::InstallHandlers, HostCall::ReleaseData};
    for (int i = 0; i < 4; ++i) {
        GSErrCode answer = 0;
        {
            Validator::CallScope scope(validator, module, calls[i]);
            switch (entries[i]) {
            case ModuleEntry::ReportEnvironment:
                answer = module.entries.reportEnvironment(&record);
                break;
            case ModuleEntry::RegisterMenus:
                answer = module.entries.registerMenus(nullptr);
                break;
            case ModuleEntry::InstallHandlers:
                // Passes the address of the static cell as a token. It stays valid after this
                // function returns, and it is an address the module cannot have met before, so
                // finding it later proves it was kept.
                answer = module.entries.installHandlers(&earlyTokenCell);
                break;
            default:
                answer = module.entries.releaseData(nullptr);
                break;
            }
        }
        const BoundaryRule& rule = RuleOf(entries[i]);
        Say(module.Describe() + ": before the table: " + std::string(rule.name) + " -> " +
            ErrorCodeText(answer));
        // Depending on the rule, the early answer is 0 or kErrNoHostTable; any other code is a
        // breach.
        const GSErrCode expected = *rule.answerBeforeTable == Answer::Zero ? 0 : kErrNoHostTable;
        if (answer != expected)
            validator.Broke(rule,
                            "answers before the table: " + std::string(AnswerText(*rule.answerBeforeTable)),
                            module.Describe() + " answered " + ErrorCodeText(answer));
    }
    // The record started out empty, so any text in it now was written by the module without a
    // table.
    if (!record.name.IsEmpty() || !record.description.IsEmpty())
        validator.Broke(RuleOf(ModuleEntry::ReportEnvironment), "before the table it writes nothing",
                        module.Describe() + " wrote into the record");
    // Menus and handlers cannot be registered before the table: every service refuses a module whose
    // table is not installed, so there is nothing more to look at.
    if (ModuleKeeps(module, &earlyTokenCell))
        validator.Broke(RuleOf(ModuleEntry::InstallHandlers), Owns(RuleOf(ModuleEntry::InstallHandlers)),
                        module.Describe() + " kept the token it was handed before the table");
}

// Installs the table and runs the start callbacks in their fixed order, entering the next state
// after each. Only a wrong answer to SetImportedFuncAddrs returns Failed, as the other callbacks
// depend on the table; later breaches are recorded and the sequence goes on.
AddOnHost::Step AddOnHost::Initialise(ModuleInstance& module) {
    if (options.earlyCallbacks && &module == mainModule)
        CallEarly(module);

    // Slots named by --empty-slot are left empty, to see how the module copes with a missing
    // service.
    module.table = MakeHostFunctionTable(options.emptySlots);
    GSErrCode result = 0;
    {
        Validator::CallScope scope(validator, module, HostCall::SetImportedFuncAddrs);
        result = reinterpret_cast<SetImportedFuncAddrsProc>(module.library->Find(SetImportedFuncAddrsName))(
            &module.table);
    }
    // The module was to copy the table: from now on the one it was handed only reports its use.
    module.table = MakeStaleHostFunctionTable();
    TraceEntry(module, "SetImportedFuncAddrs", result);
    if (!CheckEntryAnswer(module, ModuleEntry::SetImportedFuncAddrs, HostCall::SetImportedFuncAddrs, result,
                          "; the module is not driven further"))
        return Step::Failed;
    Enter(module, LifecycleState::TableInstalled);

    // Every byte set, the reserved ones included: they are compared after the call.
    EnvironmentRecord record{};
    record.recordSize = sizeof(EnvironmentRecord);
    record.hostVersion = HostVersionWord(options.version);
    // A module without an id gets zeros, so the record is filled in either case.
    record.moduleId = module.id.value_or(ModuleId{0, 0});
    // The copy is what the record is compared with after the call. Name and description are left
    // out of that comparison because they are the module's to write.
    const EnvironmentRecord expected = record;
    {
        Validator::CallScope scope(validator, module, HostCall::ReportEnvironment);
        result = module.entries.reportEnvironment(&record);
    }
    TraceEntry(module, "ReportEnvironment", result);
    CheckEntryAnswer(module, ModuleEntry::ReportEnvironment, HostCall::ReportEnvironment, result);
    if (record.recordSize != expected.recordSize || record.hostVersion != expected.hostVersion ||
        record.moduleId.developerId != expected.moduleId.developerId ||
        record.moduleId.localId != expected.moduleId.localId ||
        std::memcmp(record.reserved, expected.reserved, sizeof record.reserved) != 0)
        validator.Broke(RuleOf(ModuleEntry::ReportEnvironment), Owns(RuleOf(ModuleEntry::ReportEnvironment)),
                        module.Describe() + " wrote into the record beyond name and description");
    module.name = record.name;
    module.description = record.description;
    Enter(module, LifecycleState::Described);

    // Cleared right before the call, so that the answer is judged only by codes added during
    // RegisterMenus.
    module.answersInCall.clear();
    {
        Validator::CallScope scope(validator, module, HostCall::RegisterMenus);
        result = module.entries.registerMenus(nullptr);
    }
    TraceEntry(module, "RegisterMenus", result);
    CheckEntryAnswer(module, ModuleEntry::RegisterMenus, HostCall::RegisterMenus, result);
    Enter(module, LifecycleState::MenusRegistered);

    // Issued only now, so no earlier callback can have seen the token. It stays good until Release
    // or Unload revokes it.
    void* token = validator.IssueToken(module);
    module.answersInCall.clear();
    {
        Validator::CallScope scope(validator, module, HostCall::InstallHandlers);
        result = module.entries.installHandlers(token);
    }
    TraceEntry(module, "InstallHandlers(token=" + validator.TokenText(token) + ")", result);
    CheckEntryAnswer(module, ModuleEntry::InstallHandlers, HostCall::InstallHandlers, result);
    Enter(module, LifecycleState::Initialised);
    // Comes last because it shows the token number and which menus have a handler, both known only
    // after InstallHandlers.
    PrintModule(module);
    return Step::Done;
}

// Prints what the module registered: name, description, menus and items. It only reads the
// module's record and checks nothing.
void AddOnHost::PrintModule(const ModuleInstance& module) const {
    // Built in one buffer and written at once: a module with menus has several lines to show.
    std::string text;
    text.reserve(1024); // a module with one menu of a few items fits
    const auto number = [&text](auto value) { text += std::to_string(value); };
    const auto quoted = [&text](std::string_view utf8) { AppendQuoted(text, utf8); };
    text += "host: ";
    text += module.Describe();
    text += ": token #";
    number(module.tokenNumber);
    text += "\nhost:   name ";
    quoted(Utf8(module.name));
    text += "\nhost:   description ";
    quoted(Utf8(module.description));
    text += '\n';
    if (module.menus.empty())
        text += "host:   no menu\n";
    for (const RegisteredMenu& menu : module.menus) {
        text += "host:   menu ";
        number(menu.menuId);
        text += ' ';
        quoted(menu.title);
        text += " (prompt ";
        quoted(menu.titlePrompt);
        text += "; prompts ";
        number(menu.promptId);
        text += ", position ";
        number(menu.positionCode);
        text += ", flags ";
        number(menu.flags);
        // A menu without a handler is marked here and not reported as a failure; RunCommand
        // refuses the commands for it.
        text += module.menuHandlers.count(menu.menuId) != 0 ? ")\n" : ") without a command handler\n";
        for (USize index = 0; index < menu.items.size(); ++index) {
            const MenuItem& item = menu.items[index];
            text += "host:     item ";
            // Counted from 1, so the printed number can be used as it stands in a "menu:item"
            // command.
            number(index + 1);
            text += ' ';
            quoted(item.label);
            text += " flags [";
            for (USize flag = 0; flag < item.flags.size(); ++flag) {
                if (flag != 0)
                    text += ' ';
                text += item.flags[flag];
            }
            text += ']';
            if (item.iconId) {
                text += " icon ";
                number(*item.iconId);
            } else {
                text += " no icon";
            }
            text += " prompt ";
            quoted(item.prompt);
            text += '\n';
        }
    }
    std::fputs(text.c_str(), stdout);
    // Flushed so that the lines are out before the host goes on to call the module again.
    std::fflush(stdout);
}

// Gets the SAF add-on's handle counts through its own command handler. An add-on that is not
// initialised gives no counts and no failure; a missing handler or a nonzero answer gives no
// counts and a recorded failure.
std::optional<SafHandleCounts> AddOnHost::AskSafAddOnForHandles(ModuleInstance& module) {
    if (module.state != LifecycleState::Initialised)
        return std::nullopt;
    if (module.commandHandler == nullptr) {
        validator.Fail(module.Describe() + " installed no add-on command handler: no handle report");
        return std::nullopt;
    }
    SafHandleCounts counts;
    GSErrCode result = 0;
    {
        Validator::CallScope scope(validator, module, HostCall::AddOnCommand);
        result = AskSafHandleCounts(module.commandHandler, counts);
    }
    if (result != 0) {
        validator.Fail(module.Describe() + " answered the handle report 'HNDL' with " +
                       ErrorCodeText(result));
        return std::nullopt;
    }
    return counts;
}

// Prints both counts even when they are zero, and fails when either is not. A handle released
// twice is thus reported even if nothing is left acquired.
void AddOnHost::AskForHandleReport(ModuleInstance& module) {
    const auto counts = AskSafAddOnForHandles(module);
    if (!counts)
        return;
    const auto [stillAcquired, badReleases] = *counts;
    Say(module.Describe() + ": handles still acquired " + std::to_string(stillAcquired) +
        ", bad or double releases " + std::to_string(badReleases));
    if (stillAcquired != 0 || badReleases != 0)
        validator.Fail(module.Describe() + " reports " + std::to_string(stillAcquired) +
                       " handle(s) still acquired and " + std::to_string(badReleases) +
                       " bad or double release(s)");
}

// Does something only in state Initialised, so a module whose start failed is passed over, and a
// second call finds the state Released and returns.
void AddOnHost::Release(ModuleInstance& module) {
    if (module.state != LifecycleState::Initialised)
        return;
    // The state stays Initialised and the token is not revoked here; Unload does that.
    if (options.skipRelease && &module == mainModule) {
        Say(module.Describe() + ": ReleaseData skipped (--skip-release)");
        return;
    }
    GSErrCode result = 0;
    {
        Validator::CallScope scope(validator, module, HostCall::ReleaseData);
        result = module.entries.releaseData(nullptr);
    }
    TraceEntry(module, "ReleaseData", result);
    // Revoked after the callback has returned, so the module can still use its token while it
    // releases its data.
    validator.RevokeToken(module);
    CheckEntryAnswer(module, ModuleEntry::ReleaseData, HostCall::ReleaseData, result);
    // Needs the old pointer value still in module.token after the revocation. The search comes
    // after ReleaseData because the module may hold the token until then.
    if (ModuleKeeps(module, module.token))
        validator.Broke(RuleOf(ModuleEntry::ReleaseData), Owns(RuleOf(ModuleEntry::ReleaseData)),
                        module.Describe() + " still holds token #" + std::to_string(module.tokenNumber) +
                            " after ReleaseData");
    Enter(module, LifecycleState::Released);
}

// Returns at once when no library is loaded, which covers a failed load and a repeated call. The
// order below matters: token, host's cache, library, then the checks.
void AddOnHost::Unload(ModuleInstance& module) {
    if (module.library == nullptr)
        return;
    if (options.keepLoaded && &module == mainModule) {
        // The library stays mapped; the system unloads it when the process exits.
        Say(module.Describe() + ": left loaded (--keep-loaded)");
        // Drops the handle, so that destroying the library object later does not unload the module
        // after all.
        module.library->Keep();
        return;
    }
    // Release has normally done this already; it matters here when Release was skipped or returned
    // early.
    validator.RevokeToken(module);
    // The host's own cache goes first, while the image it was opened on is still mapped, and
    // before the count below, so that it is not taken for one the module closed.
    if (module.resModule != InvalidResModule) {
        RSRemoveModuleImageCache(module.resModule);
        module.resModule = InvalidResModule;
    }
    std::string error;
    bool unloaded = false;
    const Int32 cachesBefore = RSGetOpenModuleCacheCount();
    {
        Validator::CallScope scope(validator, module, HostCall::Unload);
        unloaded = module.library->Unload(error);
    }
    // Before minus after: 5 open caches before and 3 after mean the module closed 2, which must
    // equal the number its load steps opened. More is as wrong as fewer.
    const Int32 cachesClosed = cachesBefore - RSGetOpenModuleCacheCount();
    Say(module.Describe() + ": its unload steps closed " + std::to_string(cachesClosed) +
        " resource cache(s)");
    if (cachesClosed != module.cachesOpenedByLoad)
        validator.Fail("unload steps of " + module.Describe() +
                       ": close every resource cache the load steps opened: they closed " +
                       std::to_string(cachesClosed) + ", the load steps opened " +
                       std::to_string(module.cachesOpenedByLoad));
    // After this a further Unload returns at its first test. The state becomes Unloaded even if
    // the loader refused; the refusal is reported below.
    module.library.reset();
    Enter(module, LifecycleState::Unloaded);
    // Whether the module is still mapped is asked only when the loader agreed to unload it:
    // another reference, for example from a second load, can keep it in the process all the same.
    if (!unloaded)
        validator.Fail(module.Describe() + ": the loader refused to unload it: " + error);
    else if (ModuleLibrary::IsLoaded(module.file))
        validator.Fail(module.Describe() + " stays loaded after the host unloaded it");
    else
        Say("unloaded " + module.Describe());
}

} // namespace Host
