// Builds without a window system: dialogs and alerts exist only for their drivers.
#include "DialogWindow.hpp"

namespace DG {

bool ShowDialogsAsWindows(const std::string& /*picturesFolder*/, std::string& error) {
    error = "dialogs are shown as windows only in the Windows build";
    return false;
}

std::unique_ptr<DialogDriver> CreateWindowUserDriver() {
    return nullptr;
}

namespace Impl {

std::unique_ptr<DialogWindow> OpenDialogWindow(ModalDialog& /*dialog*/) {
    return nullptr;
}

bool RunAlertWindow(const AlertRequest& /*alert*/, DialogDriver& /*driver*/, AlertResponse& /*answer*/) {
    return false;
}

bool PressAlertWindowKey(Key /*key*/, AlertResponse& answer) {
    answer = 0;
    return false;
}

} // namespace Impl
} // namespace DG
