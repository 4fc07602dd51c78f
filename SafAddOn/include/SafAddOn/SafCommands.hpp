// The add-on commands that the SAF add-on stand-in serves, as other modules send them through the
// host's CallAddOnCommand. A SafHandle is a pointer-sized value that only this add-on interprets;
// which data pointer carries what is listed with each command.
#pragma once

#include "AddOnInterface.hpp"

namespace Saf {

constexpr ModuleId kSafAddOnId = {1193553710u, 2374598038u};

using SafHandle = void*;

// Four-character codes, first character in the most significant byte.
constexpr Int32 FourCharCode(const char (&text)[5]) {
    return static_cast<Int32>((static_cast<UInt32>(static_cast<UInt8>(text[0])) << 24) |
                              (static_cast<UInt32>(static_cast<UInt8>(text[1])) << 16) |
                              (static_cast<UInt32>(static_cast<UInt8>(text[2])) << 8) |
                              static_cast<UInt32>(static_cast<UInt8>(text[3])));
}

// first: SafHandle* holding 0, receives a new handle (never 0); second: null.
constexpr Int32 kCmdAcquireHandle = FourCharCode("LADA");
// first: SafHandle* of the handle to release; second: null.
constexpr Int32 kCmdReleaseHandle = FourCharCode("FADA");
// first: the SafHandle; second: const GS::UniString* translator name. 0 only for a translator.
constexpr Int32 kCmdSetTranslator = FourCharCode("SSTD");
// first: null; second: SafHandle*. Runs the translator dialog; 0 when closed with OK.
constexpr Int32 kCmdShowTranslatorDialog = FourCharCode("ISID");
// first: the SafHandle; second: GS::UniString* receiving the current translator's name.
constexpr Int32 kCmdGetTranslator = FourCharCode("GSTD");
// first: GS::Array<GS::UniString>* receiving the translators in listing order; second: SafHandle.
constexpr Int32 kCmdGetTranslatorList = FourCharCode("GTRS");
// first: DG::PopUp* to fill (the current translator selected); second: the SafHandle.
constexpr Int32 kCmdFillTranslatorPopup = FourCharCode("FTRP");
// first: Int32* receiving the number of handles still acquired; second: Int32* receiving the number
// of releases of unknown or already released handles. The host asks before unloading the add-on.
constexpr Int32 kCmdHandleReport = FourCharCode("HNDL");

// Every command the add-on serves; what SAF_ADDON_FAIL may name.
inline constexpr Int32 kCommands[] = {kCmdAcquireHandle,        kCmdReleaseHandle, kCmdSetTranslator,
                                      kCmdShowTranslatorDialog, kCmdGetTranslator, kCmdGetTranslatorList,
                                      kCmdFillTranslatorPopup,  kCmdHandleReport};

static_assert(kCmdAcquireHandle == 0x4C414441);
static_assert(kCmdReleaseHandle == 0x46414441);
static_assert(kCmdSetTranslator == 0x53535444);
static_assert(kCmdShowTranslatorDialog == 0x49534944);
static_assert(kCmdGetTranslator == 0x47535444);
static_assert(kCmdGetTranslatorList == 0x47545253);
static_assert(kCmdFillTranslatorPopup == 0x46545250);
static_assert(kCmdHandleReport == 0x484E444C);

constexpr Int32 kHandleCommandVersion = 12345; // acquire and release
constexpr Int32 kCommandVersion = 1;           // every other command

// Answers of the add-on (0 is success).
constexpr GSErrCode kSafErrUnknownCommand = static_cast<GSErrCode>(0x81063001u);
constexpr GSErrCode kSafErrBadVersion = static_cast<GSErrCode>(0x81063002u);
// A data pointer is null where the command needs one, or set where it must be null.
constexpr GSErrCode kSafErrBadParameter = static_cast<GSErrCode>(0x81063003u);
constexpr GSErrCode kSafErrUnknownHandle = static_cast<GSErrCode>(0x81063004u);
constexpr GSErrCode kSafErrUnknownTranslator = static_cast<GSErrCode>(0x81063005u);
constexpr GSErrCode kSafErrCancelled = static_cast<GSErrCode>(0x81063006u);
// The translator dialog could not be built from the add-on's resources.
constexpr GSErrCode kSafErrNoDialog = static_cast<GSErrCode>(0x81063007u);
// The translator list could not be read or written.
constexpr GSErrCode kSafErrPreferences = static_cast<GSErrCode>(0x81063008u);
// SAF_ADDON_FAIL does not parse; the add-on then installs no handler.
constexpr GSErrCode kSafErrFailurePlan = static_cast<GSErrCode>(0x81063009u);

// Environment variables read when the add-on is initialised.
constexpr const char* kTranslatorsFileVariable = "SAF_TRANSLATORS_FILE";
constexpr const char* kFailureVariable = "SAF_ADDON_FAIL";

// Resources of the add-on.
constexpr Int16 kNameStringsId = 32000;
constexpr Int16 kTranslatorDialogId = 8000;
enum TranslatorDialogItem : Int16 {
    kDialogOkButton = 1,
    kDialogCancelButton = 2,
    kDialogLabel = 3,
    kDialogTranslatorPopUp = 4,
    kDialogNewButton = 5,
};

} // namespace Saf
