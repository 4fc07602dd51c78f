/*
 * Runs a resource dialog unless a stored choice for its key says to skip it. The choice is a DWORD
 * under one per-user registry key, read before the dialog is built and written after it closes. In
 * between, the dialog's items are scanned, its buttons are wired to one observer that closes it,
 * and its last check box is wrapped so that its state can be read.
 */
#include "UD/DontShowAgainDialogUtils.hpp"

#include "DG/DialogDriver.hpp"
#include "GSPref/GSPref.hpp"

#include <memory>
#include <string>
#include <vector>

namespace UD::DontShowAgainDialogUtils {

namespace {

const std::string& ChoicesKey() {
    static const std::string key = std::string(GSPref::HostUserKeyPath) + "\\DontShowAgain";
    return key;
}

bool IsSwitchedOff(const std::string& key) {
    GSPref::IRoot* root = GSPref::OpenRootKey(GSPref::RootKeyDomain::CurrentUser, ChoicesKey().c_str());
    UInt32 value = 0;
    // A key that cannot be opened, a failed read or a value other than 1 counts as not switched
    // off, so the dialog is shown.
    const bool off = root != nullptr && root->ReadDWordValue("", key.c_str(), value) == NoError && value == 1;
    GSPref::CloseRootKey(&root);
    return off;
}

void SwitchOff(const std::string& key) {
    GSPref::IRoot* root = GSPref::OpenRootKey(GSPref::RootKeyDomain::CurrentUser, ChoicesKey().c_str());
    if (root != nullptr)
        root->WriteDWordValue("", key.c_str(), 1);
    GSPref::CloseRootKey(&root);
}

// Any button closes the dialog: the first one accepts it.
class CloseOnClick : public DG::ButtonItemObserver {
public:
    CloseOnClick(DG::ModalDialog& dialog, Int16 firstButton) : dialog(dialog), firstButton(firstButton) {}

    void ButtonClicked(const DG::ButtonClickEvent& event) override {
        const bool first = event.GetSource() != nullptr && event.GetSource()->GetIndex() == firstButton;
        dialog.PostCloseRequest(first ? DG::Accept : DG::Cancel);
    }

private:
    DG::ModalDialog& dialog;
    Int16 firstButton;
};

} // namespace

void InvokeDontShowAgainDialog(GSResModule resModule, Int16 resId, const GS::UniString& key,
                               GSResModule iconResModule) {
    const std::string keyName = key.ToUtf8();
    if (IsSwitchedOff(keyName))
        return;
    DG::ModalDialog dialog(resModule, resId, iconResModule);
    if (!dialog.IsValid())
        return; // the dialog manager has reported the damaged layout

    const DG::DialogSession view(dialog);
    std::vector<std::unique_ptr<DG::Button>> buttons;
    // Items are numbered from 1, so 0 can stand for no check box; each later check box overwrites
    // an earlier one.
    Int16 lastCheckBox = 0;
    for (Int16 number = 1; number <= view.GetItemCount(); ++number) {
        const DG::ItemKind kind = view.GetItem(number).kind;
        if (kind == DG::ItemKind::Button)
            buttons.push_back(std::make_unique<DG::Button>(dialog, number));
        else if (kind == DG::ItemKind::CheckBox)
            lastCheckBox = number;
    }
    // Buttons were collected in item order, so the front one has the lowest number.
    CloseOnClick closer(dialog, buttons.empty() ? Int16(0) : buttons.front()->GetIndex());
    for (const auto& button : buttons)
        button->Attach(closer);
    std::unique_ptr<DG::CheckBox> dontShowAgain;
    if (lastCheckBox != 0)
        dontShowAgain = std::make_unique<DG::CheckBox>(dialog, lastCheckBox);

    dialog.Invoke();

    for (const auto& button : buttons)
        button->Detach(closer);
    // The tick counts whichever button closed the dialog, not just the accepting one.
    if (dontShowAgain != nullptr && dontShowAgain->IsChecked())
        SwitchOff(keyName);
}

} // namespace UD::DontShowAgainDialogUtils
