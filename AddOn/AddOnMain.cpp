#include "AddOnMain.hpp"

#include "ExportSettingsDialog.hpp"
#include "HostServices.hpp"
#include "OpenInTriqEngineer.hpp"
#include "ResourceIds.hpp"
#include "TriqEngineerLocator.hpp"

#include "GS/Debug.hpp"
#include "GS/MemoryManager.hpp"
#include "GSXML/XercescInitializer.hpp"
#include "RS/RS.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace ModuleState {

HostFunctionTable hostFunctionTable{};
bool hostTableInstalled = false;
HostToken hostToken = nullptr;
GSResModule resourceModule = InvalidResModule;

const GS::UniString translatorObjectName("TRIQExportTranslatorName", CC_UTF8);
const GS::UniString exportFileName("ACToTRIQEngineer.xlsx", CC_UTF8);
const GS::UniString informationDialogKey("TRIQEXPORTERINVOKEINFORMATIONDIALOG", CC_UTF8);

} // namespace ModuleState

namespace {

// Keeps the host's XML library initialised for as long as the module is loaded.
const GSXML::XercescInitializer xmlLibraryHolder;

// The library file's path, as the loader reports it; written at load, read at unload.
WCHAR modulePath[MAX_PATH] = {};

std::string ModulePathText() {
    static_assert(sizeof(WCHAR) == sizeof(GS::UniChar));
    return GS::UniString(reinterpret_cast<const GS::UniChar*>(modulePath)).ToUtf8();
}

} // namespace

extern "C" {

GSErrCode ReportEnvironment(EnvironmentRecord* environment) {
    if (!ModuleState::hostTableInstalled)
        return 0;
    // The lookups' answers are not examined: a missing list leaves the host's strings as they were.
    RSGetIndString_ParamAdapter(__FILE__, __LINE__, &environment->name, kAddOnInfoStringsId, 1,
                                ModuleState::resourceModule, RST_Default);
    RSGetIndString_ParamAdapter(__FILE__, __LINE__, &environment->description, kAddOnInfoStringsId, 2,
                                ModuleState::resourceModule, RST_Default);
    return 1;
}

GSErrCode RegisterMenus(void*) {
    if (!ModuleState::hostTableInstalled)
        return kErrNoHostTable;
    // Only whether TRIQ Engineer is installed matters here; the location itself is dropped.
    if (!LocateTriqEngineer().has_value())
        return 0;
    MenuRegistration registration{};
    registration.menuStringsId = kMenuStringsId;
    registration.promptStringsId = kMenuPromptStringsId;
    registration.positionCode = MenuPositionInteroperability;
    registration.flags = 0;
    return HostServices::AddMenuFromResource(&registration);
}

GSErrCode InstallHandlers(HostToken token) {
    if (!ModuleState::hostTableInstalled)
        return kErrNoHostTable;
    ModuleState::hostToken = token;
    return HostServices::SetMenuCommandHandler(kMenuStringsId, HandleMenuCommand);
}

GSErrCode ReleaseData(void*) {
    if (!ModuleState::hostTableInstalled)
        return kErrNoHostTable;
    ModuleState::hostToken = nullptr;
    return 0;
}

GSErrCode HandleMenuCommand(const MenuCommandParams* params) {
    if (params->menuId != kMenuStringsId)
        return 0;
    // Each command tells the user of its own failures; its result goes no further.
    switch (params->itemIndex) {
    case 1:
        OpenInTriqEngineer();
        break;
    case 2:
        ShowExportSettings();
        break;
    default:
        break;
    }
    return 0;
}

void GetExportedFuncAddrs(AddOnEntryTable* entryTable) {
    BNFillMemory(entryTable, sizeof(AddOnEntryTable), 0);
    entryTable->version = AddOnEntryTableVersion;
    entryTable->reportEnvironment = ReportEnvironment;
    entryTable->registerMenus = RegisterMenus;
    entryTable->installHandlers = InstallHandlers;
    entryTable->releaseData = ReleaseData;
    entryTable->level = AddOnEntryTableLevel;
}

GSErrCode SetImportedFuncAddrs(const HostFunctionTable* hostTable) {
    std::memcpy(&ModuleState::hostFunctionTable, hostTable, HostFunctionTableSize);
    ModuleState::hostTableInstalled = true;
    return 0;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        RegisterWindowMessageW(TEXT("commdlg_FileNameOK"));
        // The Windows loader fills a buffer that is too short without a terminator: cut the path
        // to MAX_PATH - 1 units and terminate it whatever the call wrote.
        modulePath[std::min<DWORD>(GetModuleFileNameW(instance, modulePath, MAX_PATH), MAX_PATH - 1)] = 0;
        ModuleState::resourceModule = RSInitModuleImageCache(instance);
        break;
    case DLL_PROCESS_DETACH:
        if (ModuleState::resourceModule != InvalidResModule)
            RSRemoveModuleImageCache(ModuleState::resourceModule);
        ModuleState::resourceModule = InvalidResModule;
        if (ModuleState::hostToken != nullptr) {
            // The host is unloading the add-on without having released it.
            DBPrintf("Abnormal add-on termination (\"%s\")", ModulePathText().c_str());
            DBPrintf("\n");
            ModuleState::hostToken = nullptr;
        }
        break;
    default:
        break;
    }
    return TRUE;
}

} // extern "C"
