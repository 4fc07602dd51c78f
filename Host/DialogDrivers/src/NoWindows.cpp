// Builds without a window system: dialogs and alerts exist only for their drivers.
#include "DialogDrivers/DialogDrivers.hpp"

namespace DG {

bool ShowDialogsAsWindows(const std::string& /*picturesFolder*/, std::string& error) {
    error = "dialogs are shown as windows only in the Windows build";
    return false;
}

std::unique_ptr<DialogDriver> CreateWindowUserDriver() {
    return nullptr;
}

bool PressAlertKey(Key key, AlertResponse& answer, std::string& error) {
    answer = 0;
    error = "key " + KeyName(key) +
            ": the alert is not a real window, so no button has the focus (keys need "
            "the host's --windows)";
    return false;
}

} // namespace DG
