// Client of the host's SAF add-on, which owns the SAF translators. Each operation is one short
// command sequence on a handle of its own: acquire, the work, release. Nothing survives an
// operation and nothing is shown to the user.
#pragma once

#include "AddOnInterface.hpp"

#include "GS/UniString.hpp"

#include <optional>

namespace DG {
class PopUp;
}

// The SAF add-on's module id, the target of every command below.
constexpr ModuleId SafAddOnId = {1193553710u, 2374598038u};

constexpr Int32 kCmdAcquireHandle = 0x4C414441;        // 'LADA'
constexpr Int32 kCmdReleaseHandle = 0x46414441;        // 'FADA'
constexpr Int32 kCmdSetTranslator = 0x53535444;        // 'SSTD'
constexpr Int32 kCmdShowTranslatorDialog = 0x49534944; // 'ISID'
constexpr Int32 kCmdGetTranslator = 0x47535444;        // 'GSTD'
constexpr Int32 kCmdGetTranslatorList = 0x47545253;    // 'GTRS'
constexpr Int32 kCmdFillTranslatorPopup = 0x46545250;  // 'FTRP'

constexpr Int32 kHandleCommandVersion = 12345; // acquire and release
constexpr Int32 kTranslatorCommandVersion = 1; // all other commands

// True when the SAF add-on accepts `name` as a translator.
bool IsTranslatorAvailable(GS::UniString name);

// Runs the SAF add-on's translator dialog, opened on `name`; the translator current when it closes,
// or nothing.
std::optional<GS::UniString> EditTranslatorDetails(GS::UniString name);

// Fills `popup` with the translators and selects the current one; 0 when every command succeeded.
// Hosts of version 26 below build 4000 let the SAF add-on fill the pop-up itself.
GSErrCode FillTranslatorPopup(DG::PopUp& popup);
