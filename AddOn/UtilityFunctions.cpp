/*
 * Looks up the add-on's message strings by index in the resource module that ModuleState holds.
 */
#include "UtilityFunctions.hpp"

#include "AddOnMain.hpp"
#include "ResourceIds.hpp"

#include "RS/RS.hpp"

GS::UniString LoadString(short index) {
    return RSGetIndString_ParamAdapter(__FILE__, __LINE__, kMessageStringsId, static_cast<Int32>(index),
                                       ModuleState::resourceModule, RST_Default);
}
