// The module-wide state that the entry functions and the library's load and unload write, and that
// the host services, the string loader and the dialogs read. One instance per loaded module; no
// guard, because the host never overlaps its calls into the add-on.
#pragma once

#include "AddOnInterface.hpp"

#include "GS/UniString.hpp"

namespace ModuleState {

extern HostFunctionTable hostFunctionTable; // copy of the host's table, all zero until installed
extern bool hostTableInstalled;
extern HostToken hostToken;        // set by InstallHandlers, cleared by ReleaseData and unload
extern GSResModule resourceModule; // -1 while no resource cache is open

// Built when the library is loaded, before the load steps.
extern const GS::UniString translatorObjectName; // the project-stored add-on object
extern const GS::UniString exportFileName;       // the SAF file written into the exchange folder
extern const GS::UniString informationDialogKey; // don't-show-again key of dialog 7000

} // namespace ModuleState

extern "C" {
// The module's two exports.
void GetExportedFuncAddrs(AddOnEntryTable* entryTable);
GSErrCode SetImportedFuncAddrs(const HostFunctionTable* hostTable);

GSErrCode ReportEnvironment(EnvironmentRecord* environment);
GSErrCode RegisterMenus(void* unused);
GSErrCode InstallHandlers(HostToken token);
GSErrCode ReleaseData(void* unused);
GSErrCode HandleMenuCommand(const MenuCommandParams* params);
}
