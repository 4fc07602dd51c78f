/*
 * Answers the add-on's host calls from memory. The services are free functions placed in a
 * function table, and each finds its data through one current `FakeHost`, which the constructor
 * registers and the destructor clears. A test sets the answers it wants, calls `Initialise` to
 * hand over the table and install the handlers, runs add-on code and then reads the recorded
 * calls. Commands to another add-on pass through `CallAddOnCommand` into `FakeSafAddOn::Handle`,
 * which keeps one current translator per handle. Constructor and destructor both reset
 * `ModuleState`, so nothing carries over between tests.
 */
#include "FakeHost.hpp"

#include "AddOnMain.hpp"

#include "DG/DG.hpp"
#include "GS/Channels.hpp"
#include "GS/MemoryManager.hpp"
#include "IO/Location.hpp"

#include <algorithm>
#include <stdexcept>

namespace {

// The table's functions have no context argument that leads back to the host, so they reach it
// through this pointer.
FakeHost* currentHost = nullptr;

// Logs the call before comparing tokens, so a call with a wrong token is still counted. The
// mismatch flag is not reset by later correct calls, so a test can check it once at its end.
void Record(const char* service, HostToken token) {
    FakeHost& host = FakeHost::Current();
    host.serviceCalls.emplace_back(service);
    if (token != host.token)
        host.tokenMismatch = true;
}

// Takes no token, hence the direct log entry instead of `Record`. The registration is copied even
// when `addMenuResult` is an error.
GSErrCode AddMenuFromResource(const MenuRegistration* registration) {
    FakeHost& host = FakeHost::Current();
    host.serviceCalls.emplace_back("AddMenuFromResource");
    host.menuRegistration = *registration;
    return host.addMenuResult;
}

GSErrCode SetMenuCommandHandler(HostToken token, Int16 menuId, MenuCommandHandlerProc handler) {
    Record("SetMenuCommandHandler", token);
    FakeHost& host = FakeHost::Current();
    host.menuHandlerMenuId = menuId;
    host.menuHandler = handler;
    return host.setHandlerResult;
}

GSErrCode GetSpecialFolder(HostToken token, UInt32 code, const Int32* folderId, IO::Location* folder,
                           void* reserved) {
    Record("GetSpecialFolder", token);
    FakeHost& host = FakeHost::Current();
    // Checked before `folderId` is read or `folder` written: a wrong code leaves an entry in
    // `serviceCalls` but none in `specialFolderIds`.
    if (code != ServiceCodeSpecialFolder || reserved != nullptr)
        return ErrParam;
    host.specialFolderIds.push_back(*folderId);
    *folder = IO::Location(GS::UniString::FromUtf8(host.specialFolder));
    return 0;
}

GSErrCode SaveProjectAs(HostToken token, UInt32 code, const SaveTarget* target, const SaveOptions* options,
                        void* reserved) {
    Record("SaveProjectAs", token);
    FakeHost& host = FakeHost::Current();
    if (code != ServiceCodeSave || reserved != nullptr)
        return ErrParam;
    GS::UniString path;
    target->location->ToPath(&path);
    // Stored before `saveResult` is returned, so a test that makes the save fail can still inspect
    // the request. The texts are copied out because the pointers belong to the caller.
    host.saves.push_back({target->fileType, path.ToUtf8(), options->kind, options->translatorName.ToUtf8()});
    return host.saveResult;
}

GSErrCode CallAddOnCommand(HostToken token, const ModuleId* target, Int32 code, Int32 version,
                           void* firstData, void* secondData, bool silent) {
    Record("CallAddOnCommand", token);
    FakeHost& host = FakeHost::Current();
    // The call is already in `serviceCalls` here, but `saf.calls` stays empty because nothing is
    // forwarded.
    if (!host.safInstalled)
        return kErrModuleNotInstalled;
    return host.saf.Handle(*target, code, version, firstData, secondData, silent);
}

GSErrCode CreateAddOnObject(HostToken token, const GS::UniString* name, GSHandle* content, GS::Guid* newId) {
    Record("CreateAddOnObject", token);
    FakeHost& host = FakeHost::Current();
    ++host.createCount;
    const GS::Guid id = GS::Guid::Generate();
    const GSHandle handle = *content;
    // A handle points to the pointer to its bytes, so `*handle` is the first byte and the handle's
    // size gives the end. The store keeps its own copy and leaves the caller's handle allocated.
    StoredObject object{*name, std::vector<char>(*handle, *handle + BMGetHandleSize(handle))};
    host.objects[id] = object;
    *newId = id;
    return 0;
}

GSErrCode GetAddOnObjectContent(HostToken token, const GS::Guid* id, GS::UniString* name, GSHandle* content) {
    Record("GetAddOnObjectContent", token);
    FakeHost& host = FakeHost::Current();
    if (host.getContentResult != 0)
        return host.getContentResult;
    const auto object = host.objects.find(*id);
    if (object == host.objects.end())
        return ErrNotFound;
    *name = object->second.name;
    // Success with `name` written and `content` untouched: the case of a host that reports no
    // error yet delivers no handle.
    if (host.contentHandleNull)
        return 0;
    return BMPtrToHandle(object->second.content.data(), content,
                         static_cast<GSSize>(object->second.content.size()));
}

GSErrCode ModifyAddOnObject(HostToken token, const GS::Guid* id, const GS::UniString* name,
                            GSHandle* content) {
    Record("ModifyAddOnObject", token);
    FakeHost& host = FakeHost::Current();
    // Counts attempts: a call with an unknown id raises it too, although it ends in `ErrNotFound`.
    ++host.modifyCount;
    const auto object = host.objects.find(*id);
    if (object == host.objects.end())
        return ErrNotFound;
    const GSHandle handle = *content;
    object->second = StoredObject{*name, std::vector<char>(*handle, *handle + BMGetHandleSize(handle))};
    return 0;
}

GSErrCode GetAddOnObjectGuid(HostToken token, const GS::UniString* name, GS::Guid* id) {
    Record("GetAddOnObjectGuid", token);
    FakeHost& host = FakeHost::Current();
    if (host.getGuidResult != 0)
        return host.getGuidResult;
    // Cleared first, so a name without an object gives success and a cleared id, not an error. If
    // several objects share the name, the last one in the map's order wins.
    id->Clear();
    for (const auto& [objectId, object] : host.objects) {
        if (object.name == *name)
            *id = objectId;
    }
    return 0;
}

} // namespace

std::vector<Int32> FakeSafAddOn::CommandCodes() const {
    std::vector<Int32> codes;
    for (const SafCommandCall& call : calls)
        codes.push_back(call.code);
    return codes;
}

// Checks run in a fixed order: log, address, version, command. A refused call therefore still
// appears in `calls`, and an unknown code reaches `kSafErrUnknownCommand` only if it carries
// `kCommandVersion`.
GSErrCode FakeSafAddOn::Handle(const ModuleId& target, Int32 code, Int32 version, void* firstData,
                               void* secondData, bool silent) {
    calls.push_back({code, version, firstData, secondData, silent});
    if (target.developerId != Saf::kSafAddOnId.developerId || target.localId != Saf::kSafAddOnId.localId)
        return kErrModuleNotInstalled;
    const Int32 expectedVersion = code == Saf::kCmdAcquireHandle || code == Saf::kCmdReleaseHandle
                                      ? Saf::kHandleCommandVersion
                                      : Saf::kCommandVersion;
    if (version != expectedVersion)
        return Saf::kSafErrBadVersion;
    // Looked up once, but each command decides when the failure takes effect, before or after its
    // change of state.
    const auto failure = failures.find(code);

    auto knownHandle = [this](void* handle) { return handles.find(handle) != handles.end(); };
    auto contains = [this](const std::string& name) {
        return std::find(translators.begin(), translators.end(), name) != translators.end();
    };

    switch (code) {
    case Saf::kCmdAcquireHandle: {
        if (failure != failures.end())
            return failure->second;
        // `firstData` is the address of the caller's handle variable. It must hold null, since a
        // handle already in it would be overwritten and could no longer be released.
        auto** variable = static_cast<void**>(firstData);
        if (*variable != nullptr)
            return ErrParam;
        *variable = reinterpret_cast<void*>(nextHandle++);
        // Handles are counted up from 0x1000 and serve as map keys; they are not dereferenced.
        // Each starts on `currentTranslator` and then keeps a name of its own.
        handles[*variable] = currentTranslator;
        return 0;
    }
    case Saf::kCmdReleaseHandle: {
        auto** variable = static_cast<void**>(firstData);
        if (!knownHandle(*variable))
            ++badReleases;
        // Erasing an unknown handle does nothing, so `badReleases` is its only trace. The erase
        // comes before the injected failure is returned: a failing release still lowers
        // `HandlesHeld`.
        handles.erase(*variable);
        return failure != failures.end() ? failure->second : 0;
    }
    case Saf::kCmdSetTranslator: {
        if (failure != failures.end())
            return failure->second;
        if (!knownHandle(firstData))
            return ErrParam;
        const std::string name = static_cast<GS::UniString*>(secondData)->ToUtf8();
        // Recorded before the lookup, so rejected names show up as well. The comparison is exact,
        // and a rejected name leaves the handle's current translator as it was.
        setTranslatorNames.push_back(name);
        if (!contains(name))
            return ErrNotFound;
        handles[firstData] = name;
        return 0;
    }
    case Saf::kCmdShowTranslatorDialog: {
        if (firstData != nullptr)
            return ErrParam;
        // This command takes the address of the handle variable, in the second pointer, while the
        // set and get commands take the handle itself in the first.
        void* handle = *static_cast<void**>(secondData);
        if (!knownHandle(handle))
            return ErrParam;
        ++dialogRuns;
        if (failure != failures.end())
            return failure->second;
        // The action gets the handle's stored name by reference, so what it assigns is what
        // `kCmdGetTranslator` returns afterwards.
        return dialogAction(handles[handle]);
    }
    case Saf::kCmdGetTranslator: {
        if (failure != failures.end())
            return failure->second;
        if (!knownHandle(firstData))
            return ErrParam;
        if (writeNameOnGet)
            *static_cast<GS::UniString*>(secondData) = GS::UniString::FromUtf8(handles[firstData]);
        return 0;
    }
    case Saf::kCmdGetTranslatorList: {
        if (failure != failures.end())
            return failure->second;
        if (!knownHandle(secondData))
            return ErrParam;
        auto* list = static_cast<GS::Array<GS::UniString>*>(firstData);
        for (const std::string& name : translators)
            list->Push(GS::UniString::FromUtf8(name));
        return 0;
    }
    case Saf::kCmdFillTranslatorPopup: {
        if (failure != failures.end())
            return failure->second;
        if (!knownHandle(secondData))
            return ErrParam;
        // The legacy SAF add-on lists the translators in reverse and selects the handle's current one.
        auto* popup = static_cast<DG::PopUp*>(firstData);
        // Old entries go first, so a refill does not add to them. With the default names the
        // pop-up reads Gamma, Beta, Alpha, and a handle on Beta selects entry 2.
        popup->DeleteItem(DG::PopUp::AllItems);
        for (auto name = translators.rbegin(); name != translators.rend(); ++name) {
            popup->AppendItem();
            popup->SetItemText(popup->GetItemCount(), GS::UniString::FromUtf8(*name));
            if (*name == handles[secondData])
                popup->SelectItem(popup->GetItemCount());
        }
        return 0;
    }
    default:
        return Saf::kSafErrUnknownCommand;
    }
}

FakeHost::FakeHost() : token(reinterpret_cast<HostToken>(static_cast<std::uintptr_t>(0x7A11C0DE))) {
    // Thrown before `currentHost` changes. A destructor does not run for an object whose
    // constructor threw, so the first host stays current.
    if (currentHost != nullptr)
        throw std::logic_error("one FakeHost at a time");
    currentHost = this;
    table.addMenuFromResource = AddMenuFromResource;
    table.setMenuCommandHandler = SetMenuCommandHandler;
    table.getSpecialFolder = GetSpecialFolder;
    table.saveProjectAs = SaveProjectAs;
    table.callAddOnCommand = CallAddOnCommand;
    table.createAddOnObject = CreateAddOnObject;
    table.getAddOnObjectContent = GetAddOnObjectContent;
    table.modifyAddOnObject = ModifyAddOnObject;
    table.getAddOnObjectGuid = GetAddOnObjectGuid;

    // Every test starts from a freshly loaded module.
    ModuleState::hostFunctionTable = HostFunctionTable{};
    ModuleState::hostTableInstalled = false;
    ModuleState::hostToken = nullptr;
}

FakeHost::~FakeHost() {
    ModuleState::hostFunctionTable = HostFunctionTable{};
    ModuleState::hostTableInstalled = false;
    ModuleState::hostToken = nullptr;
    currentHost = nullptr;
}

FakeHost& FakeHost::Current() {
    if (currentHost == nullptr)
        throw std::logic_error("no FakeHost");
    return *currentHost;
}

void FakeHost::InstallTable() {
    SetImportedFuncAddrs(&table);
}

// The log is emptied last so that tests see just the calls made after start-up. Other records,
// such as `menuRegistration`, are kept.
void FakeHost::Initialise() {
    InstallTable();
    InstallHandlers(token);
    serviceCalls.clear();
}

void FakeHost::StoreTranslatorObject(const GS::UniString& name) {
    // Starts without a buffer and grows as the name is written; the bytes are copied into a vector
    // before the channel goes.
    GS::MemoryOChannel32 channel(nullptr, 0, GS::Growable);
    channel.Write(name);
    StoreRawTranslatorObject(
        std::vector<char>(channel.GetDestination(), channel.GetDestination() + channel.GetDataSize()));
}

void FakeHost::StoreRawTranslatorObject(const std::vector<char>& content) {
    // Goes straight into the store, so neither `createCount` nor `serviceCalls` changes. Each call
    // adds another object under the same name; none is replaced.
    objects[GS::Guid::Generate()] = StoredObject{GS::UniString("TRIQExportTranslatorName"), content};
}

int FakeHost::CountServiceCalls(const std::string& service) const {
    return static_cast<int>(std::count(serviceCalls.begin(), serviceCalls.end(), service));
}
