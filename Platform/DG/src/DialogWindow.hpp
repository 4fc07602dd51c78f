// A dialog or alert shown as a real window (the Windows build). While a dialog has one, the
// session's user actions are input sent to the window's controls, and what the session reads comes
// back from the controls; the window's notifications reach the dialog's observers.
#pragma once

#include "DG/DialogDriver.hpp"

#include <memory>

namespace DG::Impl {

struct ItemData;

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
    // Posts the key's messages to the control with the focus and handles them.
    virtual void PressKey(Key key) = 0;
    virtual ItemState ReadItem(const ItemData& item) const = 0;
    virtual void ReadSize(Int32& width, Int32& height) const = 0;
};

// The window of a dialog entering its modal loop, shown; null while dialogs are not windows.
std::unique_ptr<DialogWindow> OpenDialogWindow(ModalDialog& dialog);

// Shows the alert as a window and lets `driver` answer it there. False while alerts are not
// windows; then the driver answers the alert itself.
bool RunAlertWindow(const AlertRequest& alert, DialogDriver& driver, AlertResponse& answer);

// Presses `key` on the alert window being answered; `answer` is 0 while it stays open. False when
// no alert is shown as a window.
bool PressAlertWindowKey(Key key, AlertResponse& answer);

} // namespace DG::Impl
