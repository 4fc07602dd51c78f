// The host's side of showing dialogs and alerts as real windows. The host registers a window
// system; from then on every dialog entering its modal loop gets a window from it, and every alert
// is shown by it. While a dialog has a window, the session's user actions are input sent to the
// window's controls and what the session reads comes back from the controls; the window passes
// its user's input on through WindowedDialog, which notifies the dialog's observers.
#pragma once

#include "DG/DialogDriver.hpp"

#if defined(TRIQ_ADDON_SOURCE)
#error "DG/DialogWindow.hpp is the host's header; the add-on uses DG/DG.hpp"
#endif

#include <memory>

namespace DG {

class DialogWindow {
public:
    DialogWindow() = default;
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;
    virtual ~DialogWindow() = default;

    virtual void Click(Int16 item) = 0;
    virtual void SelectEntry(Int16 item, Int16 entry) = 0;
    virtual void ResizeBy(Int32 horizontalChange, Int32 verticalChange) = 0;
    virtual void Close() = 0;
    // The item as its control shows it; `modelState` is the dialog's own state of the item.
    virtual ItemState ReadItem(const ItemState& modelState) const = 0;
    virtual void ReadSize(Int32& width, Int32& height) const = 0;
};

// The dialog a window shows, as the window sees it: the dialog's own state, which the window
// follows, and the input of the window's user, which reaches the dialog and its observers.
class DG_DLL_EXPORT WindowedDialog {
public:
    explicit WindowedDialog(ModalDialog& dialog) : dialog(dialog) {}

    Int16 GetResourceId() const;
    const GS::UniString& GetTitle() const;
    Int32 GetWidth() const;
    Int32 GetHeight() const;
    GrowType GetGrowType() const;
    GSResModule GetIconResModule() const;
    Int16 GetItemCount() const;
    // The state of item `item` (from 1); null when there is no such item.
    const ItemState* FindItem(Int16 item) const;

    // The user sized the window's client area to `width` by `height`; what the grow type allows
    // of the change is made, and the observers hear of it.
    void UserResized(Int32 width, Int32 height);
    void UserClickedButton(Int16 item);
    void UserSetCheckBox(Int16 item, bool checked);
    // Entries that do not exist or are disabled cannot be chosen: nothing changes, and the window
    // shows the selection again when it next follows the dialog.
    void UserChosePopUpEntry(Int16 item, Int16 entry);
    // The close box: a close request with Cancel.
    void UserClosed();

private:
    ModalDialog& dialog;
};

class DG_DLL_EXPORT DialogWindowSystem {
public:
    DialogWindowSystem() = default;
    DialogWindowSystem(const DialogWindowSystem&) = delete;
    DialogWindowSystem& operator=(const DialogWindowSystem&) = delete;
    virtual ~DialogWindowSystem();

    // The window of a dialog entering its modal loop, shown; null when it cannot be made (the
    // system reports why to the driver) and the dialog runs without one.
    virtual std::unique_ptr<DialogWindow> OpenDialogWindow(ModalDialog& dialog) = 0;
    // Shows the alert as a window and lets `driver` answer it there. False when the window cannot
    // be made; then the driver answers the alert itself.
    virtual bool RunAlertWindow(const AlertRequest& alert, DialogDriver& driver, AlertResponse& answer) = 0;
};

// The process-wide window system; null (the default) shows no windows.
DG_DLL_EXPORT void SetDialogWindowSystem(std::unique_ptr<DialogWindowSystem> windows);

} // namespace DG
