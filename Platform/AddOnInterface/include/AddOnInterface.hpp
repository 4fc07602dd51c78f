// The boundary between the host and an add-on module: the two exported functions, the entry
// table the add-on fills, the records the host passes, and the host's function table. Every record
// here is laid out as the host lays it out (little-endian, 64-bit); the offsets are checked below.
//
// Every export, entry callback, handler and served slot carries its rule in one fixed form:
//   [where; called by whom and when; whether the host's token comes first; owns: what it owns and
//   hands over; whether it may be null; null arguments: which pointers may be null; answers: ...]
// The substitute host checks each of them.
//
// Lifecycle, as the host drives it:
//   load -> GetExportedFuncAddrs -> SetImportedFuncAddrs -> ReportEnvironment -> RegisterMenus
//        -> InstallHandlers -> menu commands* -> ReleaseData -> unload
#pragma once

#include "GS/Guid.hpp"
#include "GS/UniString.hpp"

#include <cstddef>

namespace IO {
class Location;
}

extern "C" {

// The opaque context the host hands to InstallHandlers; every service but AddMenuFromResource
// takes it first.
using HostToken = void*;

// An add-on's identity: developer id and local id.
struct ModuleId {
    UInt32 developerId;
    UInt32 localId;
};
static_assert(sizeof(ModuleId) == 8);
static_assert(offsetof(ModuleId, developerId) == 0);
static_assert(offsetof(ModuleId, localId) == 4);

// ---- Records the host passes to the add-on -------------------------------------------------------

// Passed to ReportEnvironment. The host constructs both strings; the add-on assigns to them.
struct EnvironmentRecord {
    UInt32 recordSize;         // 0: sizeof(EnvironmentRecord)
    UInt32 hostVersion;        // 4: the host's interface version (upper 16 bits major)
    ModuleId moduleId;         // 8: the id the host read from the module's MDID resource
    UInt8 reserved[32];        // 16
    GS::UniString name;        // 48: [add-on writes] the add-on's name
    GS::UniString description; // 64: [add-on writes] the add-on's description
};
static_assert(offsetof(EnvironmentRecord, moduleId) == 8);
static_assert(offsetof(EnvironmentRecord, name) == 48);
static_assert(offsetof(EnvironmentRecord, description) == 64);
static_assert(sizeof(EnvironmentRecord) == 80);

// Passed to a menu command handler.
struct MenuCommandParams {
    Int16 menuId;     // 0: the string list id the menu was registered with
    Int16 reserved0;  // 2
    Int32 itemIndex;  // 4: from 1, in the order of the menu's items
    UInt32 flags;     // 8: always 0 from this host
    UInt32 reserved1; // 12
};
static_assert(offsetof(MenuCommandParams, menuId) == 0);
static_assert(offsetof(MenuCommandParams, itemIndex) == 4);
static_assert(sizeof(MenuCommandParams) == 16);

// ---- The add-on's entry table ---------------------------------------------------------------------

// [entry 8; called by the host once loaded; no token; owns: assigns the record's name and description,
// nothing else; never null; null arguments: none; answers: 1, before the table 0]
using ReportEnvironmentProc = GSErrCode (*)(EnvironmentRecord* environment);
// [entry 16; called by the host once loaded; no token; owns: nothing; never null; null arguments: its
// argument; answers: 0 or the error a service answered it in the call, before the table 0x81060001]
using RegisterMenusProc = GSErrCode (*)(void* unused);
// [entry 24; called by the host once loaded; no token; owns: the token is lent until ReleaseData returns;
// before the table it is not kept; never null; null arguments: none; answers: 0 or the error a service
// answered it in the call, before the table 0x81060001]
using InstallHandlersProc = GSErrCode (*)(HostToken token);
// [entry 32; called by the host once loaded; no token; owns: gives the token back; never null; null
// arguments: its argument; answers: 0, before the table 0x81060001]
using ReleaseDataProc = GSErrCode (*)(void* unused);
// [handler MenuCommandHandler; called by the host after InstallHandlers, before ReleaseData; no token; owns:
// reads the host's parameters in the call; never null; null arguments: none; answers: 0]
// The handler SetMenuCommandHandler installs for a menu.
using MenuCommandHandlerProc = GSErrCode (*)(const MenuCommandParams* params);

constexpr UInt32 AddOnEntryTableVersion = 0x001C0001u; // 28 in the upper 16 bits, 1 in the lower
constexpr UInt32 AddOnEntryTableLevel = 28000;

// Filled by GetExportedFuncAddrs.
struct AddOnEntryTable {
    UInt32 version;                          // 0: AddOnEntryTableVersion
    UInt32 reserved0;                        // 4: 0
    ReportEnvironmentProc reportEnvironment; // 8
    RegisterMenusProc registerMenus;         // 16
    InstallHandlersProc installHandlers;     // 24
    ReleaseDataProc releaseData;             // 32
    UInt32 level;                            // 40: AddOnEntryTableLevel
    UInt8 reserved1[76];                     // 44: 0
};
static_assert(offsetof(AddOnEntryTable, version) == 0);
static_assert(offsetof(AddOnEntryTable, reserved0) == 4);
static_assert(offsetof(AddOnEntryTable, reportEnvironment) == 8);
static_assert(offsetof(AddOnEntryTable, registerMenus) == 16);
static_assert(offsetof(AddOnEntryTable, installHandlers) == 24);
static_assert(offsetof(AddOnEntryTable, releaseData) == 32);
static_assert(offsetof(AddOnEntryTable, level) == 40);
static_assert(offsetof(AddOnEntryTable, reserved1) == 44);
static_assert(sizeof(AddOnEntryTable) == 120);

// ---- Records the add-on passes to the host services -----------------------------------------------

constexpr Int32 MenuPositionInteroperability = 18;

// Passed to AddMenuFromResource.
struct MenuRegistration {
    Int16 menuStringsId;   // 0: string list of the title and items
    Int16 promptStringsId; // 2: string list of the prompts, one for each string of the menu list
    Int32 positionCode;    // 4: where the host puts the menu
    UInt32 flags;          // 8
    UInt8 reserved[20];    // 12: 0
};
static_assert(offsetof(MenuRegistration, menuStringsId) == 0);
static_assert(offsetof(MenuRegistration, promptStringsId) == 2);
static_assert(offsetof(MenuRegistration, positionCode) == 4);
static_assert(offsetof(MenuRegistration, flags) == 8);
static_assert(offsetof(MenuRegistration, reserved) == 12);
static_assert(sizeof(MenuRegistration) == 32);

constexpr Int32 SaveFileTypeSaf = 67;

// Passed first to SaveProjectAs. The host may read fields beyond these two; a caller sets only
// these.
struct SaveTarget {
    Int32 fileType;               // 0
    UInt32 padding;               // 4
    const IO::Location* location; // 8: the file to write
};
static_assert(offsetof(SaveTarget, fileType) == 0);
static_assert(offsetof(SaveTarget, location) == 8);
static_assert(sizeof(SaveTarget) == 16);

constexpr Int32 SaveOptionsSafExport = 2;

// Passed second to SaveProjectAs.
struct SaveOptions {
    Int32 kind;                   // 0: SaveOptionsSafExport
    Int32 reserved0;              // 4: 0
    GS::UniString translatorName; // 8: the SAF translator to save with
    UInt64 reserved1;             // 24: 0
    Int32 reserved2;              // 32: 0
    UInt32 padding;               // 36
};
static_assert(offsetof(SaveOptions, kind) == 0);
static_assert(offsetof(SaveOptions, reserved0) == 4);
static_assert(offsetof(SaveOptions, translatorName) == 8);
static_assert(offsetof(SaveOptions, reserved1) == 24);
static_assert(offsetof(SaveOptions, reserved2) == 32);
static_assert(sizeof(SaveOptions) == 40);

// ---- The host's function table --------------------------------------------------------------------

constexpr UInt32 ServiceCodeSpecialFolder = 0x47535046u; // 'GSPF'
constexpr UInt32 ServiceCodeSave = 0x53415645u;          // 'SAVE'

// [slot 40; called by the module inside RegisterMenus; no token; owns: reads the registration in the call;
// its 20 reserved bytes are 0; may be null, then never called; null arguments: none; answers: 0 or an error
// code]
// Adds the menu described by `registration`. 0 when added.
using AddMenuFromResourceProc = GSErrCode (*)(const MenuRegistration* registration);
// [slot 200; called by the module from InstallHandlers until ReleaseData returns; token first; owns: keeps
// the handler, called until ReleaseData; may be null, then never called; null arguments: none; answers: 0 or
// an error code]
// Sends every command of menu `menuId` to `handler` from now on.
using SetMenuCommandHandlerProc = GSErrCode (*)(HostToken token, Int16 menuId,
                                                MenuCommandHandlerProc handler);
// [slot 624; called by the module from InstallHandlers until ReleaseData returns; token first; owns: assigns
// the caller's location; may be null, then never called; null arguments: none but the reserved one, which is
// null; answers: 0 or an error code]
// Writes the location of special folder `*folderId` into `*folder`.
using GetSpecialFolderProc = GSErrCode (*)(HostToken token, UInt32 code, const Int32* folderId,
                                           IO::Location* folder, void* reserved);
// [slot 648; called by the module from InstallHandlers until ReleaseData returns; token first; owns: reads
// target and options in the call; their reserved fields are 0; may be null, then never called; null
// arguments: none but the reserved one, which is null; answers: 0 or an error code]
// Saves the project as `target` says, with `options`. 0 when written.
using SaveProjectAsProc = GSErrCode (*)(HostToken token, UInt32 code, const SaveTarget* target,
                                        const SaveOptions* options, void* reserved);
// [slot 2888; called by the module from InstallHandlers until ReleaseData returns; token first; owns: hands
// both data pointers and the silent flag to the target as given; may be null, then never called; null
// arguments: the data pointers, as the command says; answers: any code, handed to the caller unchanged]
// Sends command `code` (version `version`) to the add-on `target`; what the two data pointers carry
// is the command's. The target answers the code.
using CallAddOnCommandProc = GSErrCode (*)(HostToken token, const ModuleId* target, Int32 code, Int32 version,
                                           void* firstData, void* secondData, bool silent);
// [handler AddOnCommandHandler; called by the host after InstallHandlers, before ReleaseData; no token; owns:
// the data pointers are the caller's, for the call; never null; null arguments: the data pointers, as the
// command says; answers: any code, handed to the caller unchanged]
// Serves the add-on commands other add-ons send to this one (CallAddOnCommand with this module's
// id, the id of its MDID resource). The answer goes back to the caller unchanged.
using AddOnCommandHandlerProc = GSErrCode (*)(Int32 code, Int32 version, void* firstData, void* secondData,
                                              bool silent);
// [slot 2896; called by the module from InstallHandlers until ReleaseData returns; token first; owns: keeps
// the handler, called until ReleaseData; may be null, then never called; null arguments: none; answers: 0 or
// an error code]
// Installs the module's add-on command handler.
using InstallAddOnCommandHandlerProc = GSErrCode (*)(HostToken token, AddOnCommandHandlerProc handler);
// [slot 4280; called by the module from InstallHandlers until ReleaseData returns; token first; owns: copies
// the content; the handle stays the caller's, who frees it when the call returns; may be null, then never
// called; null arguments: none; answers: 0 or an error code]
// Creates an object of the calling add-on in the project, with a copy of the content handle's bytes;
// writes its id. The caller keeps its handle.
using CreateAddOnObjectProc = GSErrCode (*)(HostToken token, const GS::UniString* name, GSHandle* content,
                                            GS::Guid* newId);
// [slot 4296; called by the module from InstallHandlers until ReleaseData returns; token first; owns: the
// handle it writes becomes the caller's, who frees it once read; may be null, then never called; null
// arguments: none; answers: 0 or an error code]
// Writes the object's name and a new handle with its content; the handle becomes the caller's.
using GetAddOnObjectContentProc = GSErrCode (*)(HostToken token, const GS::Guid* id, GS::UniString* name,
                                                GSHandle* content);
// [slot 4304; called by the module from InstallHandlers until ReleaseData returns; token first; owns: copies
// the content; the handle stays the caller's, who frees it when the call returns; may be null, then never
// called; null arguments: none; answers: 0 or an error code]
// Replaces the object's content with a copy of the handle's bytes.
using ModifyAddOnObjectProc = GSErrCode (*)(HostToken token, const GS::Guid* id, const GS::UniString* name,
                                            GSHandle* content);
// [slot 4336; called by the module from InstallHandlers until ReleaseData returns; token first; owns: writes
// the caller's id; may be null, then never called; null arguments: none; answers: 0 or an error code]
// Writes the id of the caller's object named `*name`; the null id when there is none.
using GetAddOnObjectGuidProc = GSErrCode (*)(HostToken token, const GS::UniString* name, GS::Guid* id);

constexpr USize HostFunctionTableSize = 5144;

// The host's table of services, 643 slots of 8 bytes. Only the slots below are served; every other
// slot is null. A null slot is never called.
struct HostFunctionTable {
    void* reserved0[5];                                        // 0
    AddMenuFromResourceProc addMenuFromResource;               // 40
    void* reserved1[19];                                       // 48
    SetMenuCommandHandlerProc setMenuCommandHandler;           // 200
    void* reserved2[52];                                       // 208
    GetSpecialFolderProc getSpecialFolder;                     // 624
    void* reserved3[2];                                        // 632
    SaveProjectAsProc saveProjectAs;                           // 648
    void* reserved4[279];                                      // 656
    CallAddOnCommandProc callAddOnCommand;                     // 2888
    InstallAddOnCommandHandlerProc installAddOnCommandHandler; // 2896
    void* reserved5[172];                                      // 2904
    CreateAddOnObjectProc createAddOnObject;                   // 4280
    void* reserved6[1];                                        // 4288
    GetAddOnObjectContentProc getAddOnObjectContent;           // 4296
    ModifyAddOnObjectProc modifyAddOnObject;                   // 4304
    void* reserved7[3];                                        // 4312
    GetAddOnObjectGuidProc getAddOnObjectGuid;                 // 4336
    void* reserved8[100];                                      // 4344
};
static_assert(offsetof(HostFunctionTable, addMenuFromResource) == 40);
static_assert(offsetof(HostFunctionTable, setMenuCommandHandler) == 200);
static_assert(offsetof(HostFunctionTable, getSpecialFolder) == 624);
static_assert(offsetof(HostFunctionTable, saveProjectAs) == 648);
static_assert(offsetof(HostFunctionTable, callAddOnCommand) == 2888);
static_assert(offsetof(HostFunctionTable, installAddOnCommandHandler) == 2896);
static_assert(offsetof(HostFunctionTable, createAddOnObject) == 4280);
static_assert(offsetof(HostFunctionTable, getAddOnObjectContent) == 4296);
static_assert(offsetof(HostFunctionTable, modifyAddOnObject) == 4304);
static_assert(offsetof(HostFunctionTable, getAddOnObjectGuid) == 4336);
static_assert(sizeof(HostFunctionTable) == HostFunctionTableSize);

// ---- The module's exports -------------------------------------------------------------------------

// [export GetExportedFuncAddrs; called by the host once loaded; no token; owns: fills the host's entry table,
// unused bytes 0; never null; null arguments: none; answers: nothing]
using GetExportedFuncAddrsProc = void (*)(AddOnEntryTable* entryTable);
// [export SetImportedFuncAddrs; called by the host once loaded; no token; owns: copies the host's table,
// which it never refers to afterwards; never null; null arguments: none; answers: 0]
using SetImportedFuncAddrsProc = GSErrCode (*)(const HostFunctionTable* hostTable);

constexpr const char* GetExportedFuncAddrsName = "GetExportedFuncAddrs";
constexpr const char* SetImportedFuncAddrsName = "SetImportedFuncAddrs";

} // extern "C"

// Error codes of the add-on boundary.
constexpr GSErrCode kErrNoHostTable = static_cast<GSErrCode>(0x81060001u);
constexpr GSErrCode kErrServiceMissing = static_cast<GSErrCode>(0x81060387u);
// Answered by the host for a command to a module that is not loaded.
constexpr GSErrCode kErrModuleNotInstalled = static_cast<GSErrCode>(0x81060390u);
// Answered by the host for a service call it refuses (wrong token, wrong state, wrong thread).
constexpr GSErrCode kErrServiceRefused = static_cast<GSErrCode>(0x81060391u);
