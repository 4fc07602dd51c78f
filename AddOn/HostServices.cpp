/*
 * Forwards calls to the host through the function table that SetImportedFuncAddrs copies into
 * ModuleState. Each wrapper takes its slot, tests it and passes its arguments on, with the current
 * host token where the service wants one. Before the table is installed its slots are all null, so
 * calls end in kErrServiceMissing without a look at the installed flag.
 */
#include "HostServices.hpp"

#include "AddOnMain.hpp"

namespace HostServices {

namespace {

const HostFunctionTable& Table() {
    return ModuleState::hostFunctionTable;
}

} // namespace

GSErrCode AddMenuFromResource(const MenuRegistration* registration) {
    const auto service = Table().addMenuFromResource;
    return service != nullptr ? service(registration) : kErrServiceMissing;
}

GSErrCode SetMenuCommandHandler(Int16 menuId, MenuCommandHandlerProc handler) {
    const auto service = Table().setMenuCommandHandler;
    // The token must be in place first: InstallHandlers stores it just before it makes this call.
    return service != nullptr ? service(ModuleState::hostToken, menuId, handler) : kErrServiceMissing;
}

GSErrCode GetSpecialFolder(const Int32* folderId, IO::Location* folder) {
    const auto service = Table().getSpecialFolder;
    return service != nullptr
               ? service(ModuleState::hostToken, ServiceCodeSpecialFolder, folderId, folder, nullptr)
               : kErrServiceMissing;
}

GSErrCode SaveProjectAs(const SaveTarget* target, const SaveOptions* options) {
    const auto service = Table().saveProjectAs;
    return service != nullptr ? service(ModuleState::hostToken, ServiceCodeSave, target, options, nullptr)
                              : kErrServiceMissing;
}

// The two data pointers go through untyped; what each must point to depends on the command code,
// so the caller has to match them.
GSErrCode CallAddOnCommand(const ModuleId* target, Int32 code, Int32 version, void* firstData,
                           void* secondData, bool silent) {
    const auto service = Table().callAddOnCommand;
    return service != nullptr
               ? service(ModuleState::hostToken, target, code, version, firstData, secondData, silent)
               : kErrServiceMissing;
}

GSErrCode CreateAddOnObject(const GS::UniString* name, GSHandle* content, GS::Guid* newId) {
    const auto service = Table().createAddOnObject;
    return service != nullptr ? service(ModuleState::hostToken, name, content, newId) : kErrServiceMissing;
}

// On success the name and the content handle are filled in; LoadTranslatorName frees that handle
// itself.
GSErrCode GetAddOnObjectContent(const GS::Guid* id, GS::UniString* name, GSHandle* content) {
    const auto service = Table().getAddOnObjectContent;
    return service != nullptr ? service(ModuleState::hostToken, id, name, content) : kErrServiceMissing;
}

GSErrCode ModifyAddOnObject(const GS::Guid* id, const GS::UniString* name, GSHandle* content) {
    const auto service = Table().modifyAddOnObject;
    return service != nullptr ? service(ModuleState::hostToken, id, name, content) : kErrServiceMissing;
}

// Success alone does not mean that the object exists: the callers also test the id for null.
GSErrCode GetAddOnObjectGuid(const GS::UniString* name, GS::Guid* id) {
    const auto service = Table().getAddOnObjectGuid;
    return service != nullptr ? service(ModuleState::hostToken, name, id) : kErrServiceMissing;
}

} // namespace HostServices
