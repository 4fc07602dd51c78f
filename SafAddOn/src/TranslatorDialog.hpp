// The SAF add-on's translator dialog: the user picks the current translator in a pop-up or adds
// a new one; OK keeps the choice, Cancel drops it together with the translators added.
#pragma once

#include "DG/DG.hpp"
#include "GS/Array.hpp"
#include "GS/UniString.hpp"

namespace Saf {

// Replaces the pop-up's items with the names and selects the current one (the last of equal
// names, as the export dialog's own filling does). Nothing is selected when it is not listed.
void FillTranslatorPopUp(DG::PopUp& popUp, const GS::Array<GS::UniString>& names,
                         const GS::UniString& current);

class TranslatorDialog : public DG::ModalDialog,
                         public DG::ButtonItemObserver,
                         public DG::PopUpObserver,
                         public DG::CompoundItemObserver {
public:
    TranslatorDialog(GSResModule resModule, const GS::Array<GS::UniString>& names,
                     const GS::UniString& current);
    ~TranslatorDialog() override;

    // The list as the dialog left it, translators added with "New" included.
    const GS::Array<GS::UniString>& GetNames() const { return names; }
    // The selected translator's name; empty when nothing is selected.
    GS::UniString GetSelectedName() const;

private:
    void ButtonClicked(const DG::ButtonClickEvent& event) override;
    void PopUpChanged(const DG::PopUpChangeEvent& event) override;
    void UpdateOkButton();

    DG::Button okButton;
    DG::Button cancelButton;
    DG::PopUp popUp;
    DG::Button newButton;
    GS::Array<GS::UniString> names;
};

} // namespace Saf
