// The SAF add-on stand-in: the module boundary and the add-on commands it serves to other add-ons.
#include "AddOnInterface.hpp"
#include "FailurePlan.hpp"
#include "Handles.hpp"
#include "SafAddOn/SafCommands.hpp"
#include "TranslatorDialog.hpp"
#include "Translators.hpp"

#include "DG/DG.hpp"
#include "GS/BoundaryFaults.hpp"
#include "GS/LostWrites.hpp"
#include "GS/MemoryManager.hpp"
#include "RS/RS.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace Saf;

namespace {

// The one copy of everything the entry points share. SetImportedFuncAddrs stores the host's table,
// InstallHandlers then fills the failure plan and the translators, and the commands read and
// change the translators and handles after that. No lock guards it, so two commands must not run
// on different threads at once.
struct ModuleState {
    HostFunctionTable hostTable{};
    bool hostTableInstalled = false;
    HostToken hostToken = nullptr;

    // Empty when the variable is unset or blank; the list then starts from the defaults and
    // changes to it are not written to disk.
    std::optional<std::filesystem::path> translatorsFile;
    TranslatorSet translators;
    HandleTable handles;
    FailurePlan failures;
};

ModuleState state;

// Finds the add-on's own module from an address inside it, so neither a file name nor a handle
// passed in by the host is needed.
GSHModule ThisModule() {
    // It must be static: the address of an ordinary local would lie on the stack, which belongs to
    // no module.
    static const char anchor = 0;
#if defined(_WIN32)
    HMODULE module = nullptr;
    // The unchanged-refcount flag keeps this lookup from adding a reference that would have to be
    // given back with FreeLibrary before the module could unload.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&anchor), &module);
    return module;
#else
    Dl_info info{};
    // Unlike most calls of its kind, dladdr answers 0 for failure.
    if (dladdr(&anchor, &info) == 0)
        return nullptr;
    return info.dli_fbase;
#endif
}

// The module's resources, open for as long as one call needs them.
class ResourceCache {
public:
    ResourceCache() : module(RSInitModuleImageCache(ThisModule())) {}
    ~ResourceCache() {
        // A cache that failed to open leaves nothing to close; callers see that case as
        // InvalidResModule from Get.
        if (module != InvalidResModule)
            RSRemoveModuleImageCache(module);
    }
    // A copy would close the same cache a second time.
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;

    GSResModule Get() const { return module; }

private:
    GSResModule module;
};

// Environment variables are read through the system on Windows: a host may set them either way.
std::optional<std::filesystem::path> EnvironmentPath(const char* name) {
#if defined(_WIN32)
    // Widens character by character, which is right only for ASCII names such as the two variables
    // read here.
    const std::wstring wideName(name, name + std::strlen(name));
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    // With no buffer the call answers the size including the terminator: 0 for a missing variable,
    // 1 for an empty one. Both count as not set, as in the other branch.
    if (size <= 1)
        return std::nullopt;
    std::wstring value(size, L'\0');
    // The second call answers the length without the terminator, so the resize drops the trailing
    // zero that the buffer needed. For a value of 5 characters, size is 6 and the string ends with
    // length 5.
    value.resize(GetEnvironmentVariableW(wideName.c_str(), value.data(), size));
    return std::filesystem::path(value);
#else
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::filesystem::path(value);
#endif
}

// Goes through EnvironmentPath so that both platforms read variables in one place; an unset
// variable gives empty text.
std::string EnvironmentText(const char* name) {
    const std::optional<std::filesystem::path> value = EnvironmentPath(name);
    return value ? PathText(*value) : std::string();
}

void ReportError(const std::string& message) {
    std::fprintf(stderr, "SafAddOn: %s\n", message.c_str());
}

// Reads the failure plan and the translators; an error (after a message) when either is unusable.
GSErrCode InitialiseState() {
    std::string error;
    if (!FailurePlan::Parse(EnvironmentText(kFailureVariable), state.failures, error)) {
        ReportError(std::string(kFailureVariable) + ": " + error);
        return kSafErrFailurePlan;
    }
    state.translatorsFile = EnvironmentPath(kTranslatorsFileVariable);
    // The defaults go in first, so the set is filled even when no file is named. Of the load
    // results only Failed stops the start; any other is accepted.
    state.translators = DefaultTranslators();
    if (state.translatorsFile &&
        LoadTranslatorFile(*state.translatorsFile, state.translators, error) == LoadResult::Failed) {
        ReportError(error);
        return kSafErrPreferences;
    }
    return NoError;
}

// Doubles as the test for known commands: no value means unknown. A new command needs a case here
// as well as in RunCommand, or it is refused before it gets there.
std::optional<Int32> ExpectedVersion(Int32 command) {
    switch (command) {
    case kCmdAcquireHandle:
    case kCmdReleaseHandle:
        return kHandleCommandVersion;
    case kCmdSetTranslator:
    case kCmdShowTranslatorDialog:
    case kCmdGetTranslator:
    case kCmdGetTranslatorList:
    case kCmdFillTranslatorPopup:
    case kCmdHandleReport:
        return kCommandVersion;
    default:
        return std::nullopt;
    }
}

// The caller's variable must hold null, so a handle it still owns is not overwritten and lost. The
// new handle starts with the set's current translator and changes on its own afterwards.
GSErrCode AcquireHandle(void* first, void* second) {
    auto* handle = static_cast<SafHandle*>(first);
    if (handle == nullptr || *handle != nullptr || second != nullptr)
        return kSafErrBadParameter;
    *handle = state.handles.Acquire(state.translators.current);
    return NoError;
}

GSErrCode ReleaseHandle(void* first, void* second) {
    auto* handle = static_cast<SafHandle*>(first);
    if (handle == nullptr || second != nullptr) {
        // The handle table never sees this call, so the bad release is counted here; Release
        // counts unknown handles itself.
        state.handles.CountBadRelease();
        return kSafErrBadParameter;
    }
    return state.handles.Release(*handle) ? NoError : kSafErrUnknownHandle;
}

// The handle is checked before the name, so an unknown handle with a null name answers
// kSafErrUnknownHandle. Find gives a pointer into the table, and assigning through it changes this
// handle alone.
GSErrCode SetTranslator(SafHandle handle, const GS::UniString* name) {
    GS::UniString* current = state.handles.Find(handle);
    if (current == nullptr)
        return kSafErrUnknownHandle;
    if (name == nullptr)
        return kSafErrBadParameter;
    if (!Contains(state.translators.names, *name))
        return kSafErrUnknownTranslator;
    *current = *name;
    return NoError;
}

GSErrCode ShowTranslatorDialog(void* first, SafHandle* handle) {
    if (first != nullptr || handle == nullptr)
        return kSafErrBadParameter;
    const GS::UniString* current = state.handles.Find(*handle);
    if (current == nullptr)
        return kSafErrUnknownHandle;

    // Declared before the dialog and so destroyed after it: the resources stay open for the
    // dialog's whole life.
    const ResourceCache resources;
    if (resources.Get() == InvalidResModule) {
        ReportError("the module's resources cannot be read; the translator dialog is not shown");
        return kSafErrNoDialog;
    }
    TranslatorDialog dialog(resources.Get(), state.translators.names, *current);
    if (!dialog.IsValid())
        return kSafErrNoDialog;
    // Cancelling returns before anything is written back, so the handle keeps its translator and
    // the shared list is not replaced.
    if (!dialog.Invoke())
        return kSafErrCancelled;

    // Looked up again: the handle table may have changed while the dialog was open.
    GS::UniString* chosen = state.handles.Find(*handle);
    if (chosen == nullptr)
        return kSafErrUnknownHandle;
    *chosen = dialog.GetSelectedName();
    // The new list is shared by all handles, while the chosen name belongs to this one. Both are
    // already in memory when the save runs and stay there if it fails.
    state.translators.names = dialog.GetNames();
    std::string error;
    if (state.translatorsFile && !SaveTranslatorFile(*state.translatorsFile, state.translators, error)) {
        GS::LostWrites::Report("SafAddOn: " + error); // the host tells the user and ends the run
        return kSafErrPreferences;
    }
    return NoError;
}

// The list and get commands take an empty container: what a caller left in one would be mixed
// with the answer, so a filled one is the caller's fault and is refused untouched.
GSErrCode GetTranslator(SafHandle handle, GS::UniString* name) {
    const GS::UniString* current = state.handles.Find(handle);
    if (current == nullptr)
        return kSafErrUnknownHandle;
    if (name == nullptr)
        return kSafErrBadParameter;
    if (!name->IsEmpty()) {
        GS::BoundaryFaults::Report("SafAddOn GSTD: the string for the translator name holds \"" +
                                   name->ToUtf8() + "\"; it must be empty; refused");
        return kSafErrBadParameter;
    }
    *name = *current;
    return NoError;
}

// Here the handle is the second argument and the data the first, the reverse of GetTranslator.
GSErrCode GetTranslatorList(GS::Array<GS::UniString>* list, SafHandle handle) {
    if (state.handles.Find(handle) == nullptr)
        return kSafErrUnknownHandle;
    if (list == nullptr)
        return kSafErrBadParameter;
    if (list->GetSize() != 0) {
        GS::BoundaryFaults::Report("SafAddOn GTRS: the array for the translator list holds " +
                                   std::to_string(list->GetSize()) + " name(s); it must be empty; refused");
        return kSafErrBadParameter;
    }
    *list = state.translators.names;
    return NoError;
}

GSErrCode FillPopUp(DG::PopUp* popUp, SafHandle handle) {
    const GS::UniString* current = state.handles.Find(handle);
    if (current == nullptr)
        return kSafErrUnknownHandle;
    if (popUp == nullptr)
        return kSafErrBadParameter;
    FillTranslatorPopUp(*popUp, state.translators.names, *current);
    return NoError;
}

// Writes either both counts or neither. After two acquires and two releases of the same handle, it
// reports 1 live handle and 1 bad release.
GSErrCode ReportHandles(Int32* liveHandles, Int32* badReleases) {
    if (liveHandles == nullptr || badReleases == nullptr)
        return kSafErrBadParameter;
    *liveHandles = state.handles.LiveCount();
    *badReleases = state.handles.BadReleaseCount();
    return NoError;
}

GSErrCode RunCommand(Int32 code, Int32 version, void* first, void* second) {
    const std::optional<Int32> expectedVersion = ExpectedVersion(code);
    if (!expectedVersion)
        return kSafErrUnknownCommand;
    // Checked before the failure plan, so a planned error replaces only calls with a known code
    // and the right version. "LADA" sent with version 1 instead of 12345 answers kSafErrBadVersion
    // whatever the plan says.
    if (version != *expectedVersion)
        return kSafErrBadVersion;

    if (const std::optional<GSErrCode> injected = state.failures.ErrorFor(code)) {
        // A failing release still releases, so that it does not show as a leak.
        if (code == kCmdReleaseHandle)
            ReleaseHandle(first, second);
        return *injected;
    }

    // Acquire, release and the dialog take a pointer to the handle, the other handle commands the
    // handle value itself. The casts cannot be checked, so each must match the argument types
    // listed in SafCommands.hpp.
    switch (code) {
    case kCmdAcquireHandle:
        return AcquireHandle(first, second);
    case kCmdReleaseHandle:
        return ReleaseHandle(first, second);
    case kCmdSetTranslator:
        return SetTranslator(first, static_cast<const GS::UniString*>(second));
    case kCmdShowTranslatorDialog:
        return ShowTranslatorDialog(first, static_cast<SafHandle*>(second));
    case kCmdGetTranslator:
        return GetTranslator(first, static_cast<GS::UniString*>(second));
    case kCmdGetTranslatorList:
        return GetTranslatorList(static_cast<GS::Array<GS::UniString>*>(first), second);
    case kCmdFillTranslatorPopup:
        return FillPopUp(static_cast<DG::PopUp*>(first), second);
    case kCmdHandleReport:
        return ReportHandles(static_cast<Int32*>(first), static_cast<Int32*>(second));
    default:
        return kSafErrUnknownCommand;
    }
}

// Takes the bytes from the most significant down, the reverse of FourCharCode: 0x53535444 gives
// "SSTD". Bytes outside printable ASCII become '?', so an unknown code can still be shown in the
// alert.
std::string CommandText(Int32 code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<UInt32>(code) >> shift) & 0xFF);
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

// Unless the caller asked for silence, a failure is told to the user in the add-on's own alert
// (a cancelled dialog is no failure the user needs to hear of).
void ShowFailure(Int32 code, GSErrCode result) {
    char number[16];
    // The unsigned cast prints a negative code as its eight hex digits, such as 0x81063004; with
    // "0x" and the terminator that takes 11 of the 16 characters.
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(result));
    constexpr Int16 kErrorAlert = -1;
    DGAlert(
        kErrorAlert,
        GS::UniString::FromUtf8("The SAF add-on could not carry out command \"" + CommandText(code) + "\"."),
        GS::UniString::FromUtf8(std::string("Error code ") + number + "."), GS::UniString(),
        GS::UniString("OK"), GS::UniString(), GS::UniString());
}

// The function the host calls for each command. Errors from the failure plan pass through here
// too, so they raise the alert like real ones; the result is returned unchanged whether or not it
// was shown.
GSErrCode HandleAddOnCommand(Int32 code, Int32 version, void* first, void* second, bool silent) {
    const GSErrCode result = RunCommand(code, version, first, second);
    if (result != NoError && result != kSafErrCancelled && !silent)
        ShowFailure(code, result);
    return result;
}

// Answers 1 after asking for both strings and 0 without a host table, so its result does not read
// like the NoError of the other entry points.
GSErrCode ReportEnvironment(EnvironmentRecord* environment) {
    if (!state.hostTableInstalled)
        return 0;
    const ResourceCache resources;
    RSGetIndString_ParamAdapter(__FILE__, __LINE__, &environment->name, kNameStringsId, 1, resources.Get(),
                                RST_Default);
    RSGetIndString_ParamAdapter(__FILE__, __LINE__, &environment->description, kNameStringsId, 2,
                                resources.Get(), RST_Default);
    return 1;
}

// The add-on has no menu: it only serves commands.
GSErrCode RegisterMenus(void*) {
    return state.hostTableInstalled ? NoError : kErrNoHostTable;
}

GSErrCode InstallHandlers(HostToken token) {
    if (!state.hostTableInstalled)
        return kErrNoHostTable;
    // Runs before the handler is installed, so no command can arrive while the plan and
    // translators are unread. An error here leaves the add-on without a handler.
    if (const GSErrCode error = InitialiseState(); error != NoError)
        return error;
    state.hostToken = token;
    if (state.hostTable.installAddOnCommandHandler == nullptr)
        return kErrServiceMissing;
    return state.hostTable.installAddOnCommandHandler(token, &HandleAddOnCommand);
}

GSErrCode ReleaseData(void*) {
    if (!state.hostTableInstalled)
        return kErrNoHostTable;
    state.hostToken = nullptr;
    return NoError;
}

} // namespace

extern "C" {

void GetExportedFuncAddrs(AddOnEntryTable* entryTable) {
    // Clears the whole table first, so any member not assigned below reads as zero.
    BNFillMemory(entryTable, sizeof(AddOnEntryTable), 0);
    entryTable->version = AddOnEntryTableVersion;
    entryTable->reportEnvironment = &ReportEnvironment;
    entryTable->registerMenus = &RegisterMenus;
    entryTable->installHandlers = &InstallHandlers;
    entryTable->releaseData = &ReleaseData;
    entryTable->level = AddOnEntryTableLevel;
}

GSErrCode SetImportedFuncAddrs(const HostFunctionTable* hostTable) {
    // Copies the table, so the host's own need not outlive this call, but it must be at least as
    // large as HostFunctionTable. The flag set next is what the other entry points test before
    // they do any work.
    std::memcpy(&state.hostTable, hostTable, sizeof(HostFunctionTable));
    state.hostTableInstalled = true;
    return NoError;
}

} // extern "C"
