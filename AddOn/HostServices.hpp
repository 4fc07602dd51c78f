// The host services the add-on calls, each through its slot of the installed host table. A service
// whose slot is empty makes no call and answers kErrServiceMissing; every other answer is the host's,
// unchanged. All but AddMenuFromResource pass the HostToken first.
#pragma once

#include "AddOnInterface.hpp"

namespace HostServices {

GSErrCode AddMenuFromResource(const MenuRegistration* registration);
GSErrCode SetMenuCommandHandler(Int16 menuId, MenuCommandHandlerProc handler);
GSErrCode GetSpecialFolder(const Int32* folderId, IO::Location* folder);
GSErrCode SaveProjectAs(const SaveTarget* target, const SaveOptions* options);
GSErrCode CallAddOnCommand(const ModuleId* target, Int32 code, Int32 version, void* firstData,
                           void* secondData, bool silent);
GSErrCode CreateAddOnObject(const GS::UniString* name, GSHandle* content, GS::Guid* newId);
GSErrCode GetAddOnObjectContent(const GS::Guid* id, GS::UniString* name, GSHandle* content);
GSErrCode ModifyAddOnObject(const GS::Guid* id, const GS::UniString* name, GSHandle* content);
GSErrCode GetAddOnObjectGuid(const GS::UniString* name, GS::Guid* id);

} // namespace HostServices
