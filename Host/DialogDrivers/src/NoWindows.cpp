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

} // namespace DG
