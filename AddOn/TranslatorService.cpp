/*
 * Talks to the SAF add-on by numbered commands sent through the host. An operation acquires a
 * handle, sends its commands with it and releases it again, also when a command in between fails;
 * if the acquire fails, nothing else is sent. Results come back through the pointers passed along,
 * while the return codes tell success, 0, from failure.
 */
#include "TranslatorService.hpp"

#include "HostServices.hpp"

#include "DG/DG.hpp"
#include "GS/Array.hpp"
#include "GSUtils/GSUtils.hpp"

namespace {

using SafHandle = void*;

GSErrCode SendCommand(Int32 code, Int32 version, void* firstData, void* secondData) {
    return HostServices::CallAddOnCommand(&SafAddOnId, code, version, firstData, secondData, true);
}

GSErrCode AcquireHandle(SafHandle& handle) {
    return SendCommand(kCmdAcquireHandle, kHandleCommandVersion, &handle, nullptr);
}

GSErrCode ReleaseHandle(SafHandle& handle) {
    return SendCommand(kCmdReleaseHandle, kHandleCommandVersion, &handle, nullptr);
}

GSErrCode SetTranslator(SafHandle handle, GS::UniString& name) {
    // The handle goes first here, but second in the list and fill commands. Both parameters are
    // void pointers, so the compiler does not catch a swap.
    return SendCommand(kCmdSetTranslator, kTranslatorCommandVersion, handle, &name);
}

GSErrCode GetTranslator(SafHandle handle, GS::UniString& name) {
    return SendCommand(kCmdGetTranslator, kTranslatorCommandVersion, handle, &name);
}

bool IsLegacyHost() {
    const SU::ProductVersionInfo versionInfo;
    // Both parts must hold: 26 build 3999 is legacy, while 26 build 4000 and any build of 27 are
    // not.
    return versionInfo.GetShortVersionString() == "26" && versionInfo.GetBuildNum() < 4000;
}

GSErrCode FillPopupBySafAddOn(DG::PopUp& popup) {
    SafHandle handle = nullptr;
    if (const GSErrCode error = AcquireHandle(handle); error != 0)
        return error;
    const GSErrCode fillResult =
        SendCommand(kCmdFillTranslatorPopup, kTranslatorCommandVersion, &popup, handle);
    const GSErrCode releaseResult = ReleaseHandle(handle);
    // Zero only when both codes are zero. Two failures blend into one value, as 4 | 1 gives 5, so
    // the result is fit only for a test against 0.
    return fillResult | releaseResult;
}

GSErrCode FillPopupFromList(DG::PopUp& popup) {
    SafHandle handle = nullptr;
    if (const GSErrCode error = AcquireHandle(handle); error != 0)
        return error;

    GS::Array<GS::UniString> translators;
    GS::UniString currentTranslator;
    GSErrCode error = SendCommand(kCmdGetTranslatorList, kTranslatorCommandVersion, &translators, handle);
    if (error == 0)
        error = GetTranslator(handle, currentTranslator);
    // Both answers are in before the pop-up is touched, so a failure leaves its items alone. The
    // first error is returned and the release's own is dropped.
    if (error != 0) {
        ReleaseHandle(handle);
        return error;
    }

    popup.DeleteItem(DG::PopUp::AllItems);
    for (const GS::UniString& name : translators) {
        const Int16 itemsBefore = popup.GetItemCount();
        popup.AppendItem();
        const Int16 newItem = popup.GetItemCount();
        if (newItem == itemsBefore)
            break; // the pop-up is full: the names past its capacity are not offered
        popup.SetItemText(newItem, name);
        // Later equal names select again: with duplicates the last one stays selected.
        if (name == currentTranslator)
            popup.SelectItem(newItem);
    }
    return ReleaseHandle(handle);
}

} // namespace

bool IsTranslatorAvailable(GS::UniString name) {
    SafHandle handle = nullptr;
    if (AcquireHandle(handle) != 0)
        return false;
    const bool available = SetTranslator(handle, name) == 0;
    ReleaseHandle(handle);
    return available;
}

std::optional<GS::UniString> EditTranslatorDetails(GS::UniString name) {
    SafHandle handle = nullptr;
    if (AcquireHandle(handle) != 0)
        return std::nullopt;

    // Opens the SAF dialog on that translator; a name it does not know still shows the dialog.
    SetTranslator(handle, name);
    // Takes the address of the handle, as acquire and release do, where the other commands take
    // its value.
    const GSErrCode dialogResult =
        SendCommand(kCmdShowTranslatorDialog, kTranslatorCommandVersion, nullptr, &handle);
    GS::UniString currentTranslator;
    GSErrCode readResult = 0;
    if (dialogResult == 0)
        readResult = GetTranslator(handle, currentTranslator);
    const GSErrCode releaseResult = ReleaseHandle(handle);

    // The release counts too: a name already read is discarded when the release fails.
    if (dialogResult != 0 || readResult != 0 || releaseResult != 0)
        return std::nullopt;
    return currentTranslator;
}

GSErrCode FillTranslatorPopup(DG::PopUp& popup) {
    return IsLegacyHost() ? FillPopupBySafAddOn(popup) : FillPopupFromList(popup);
}
