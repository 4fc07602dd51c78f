// The commands of the host's SAF add-on that the host itself knows: the handle report it asks for
// before unloading the add-on, and the commands whose data its trace decodes.
#pragma once

#include "AddOnInterface.hpp"

namespace Host {

constexpr ModuleId kSafAddOnId = {1193553710u, 2374598038u};

enum SafCommand : Int32 {
    kSafAcquire = 0x4C414441,       // 'LADA' 12345: first SafHandle* receives the handle
    kSafRelease = 0x46414441,       // 'FADA' 12345: first SafHandle*
    kSafSetTranslator = 0x53535444, // 'SSTD': first the handle, second const GS::UniString*
    kSafShowDialog = 0x49534944,    // 'ISID': second SafHandle*
    kSafGetTranslator = 0x47535444, // 'GSTD': first the handle, second GS::UniString* receives the name
    kSafGetList = 0x47545253, // 'GTRS': first GS::Array<GS::UniString>* receives the names, second the handle
    kSafFillPopUp = 0x46545250,    // 'FTRP': first DG::PopUp*, second the handle
    kSafHandleReport = 0x484E444C, // 'HNDL' 1: first and second Int32* receive the counts
};

constexpr Int32 kSafHandleReportVersion = 1;

} // namespace Host
