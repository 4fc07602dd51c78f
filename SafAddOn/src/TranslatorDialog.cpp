/*
 * Lets the user choose a translator in a modal dialog that works on its own copy of the names. The
 * constructor attaches the dialog to its items, fills the pop-up and sets the state of OK; clicks
 * and selection changes then arrive as events. Once the dialog is accepted, the caller reads the
 * selected name and the list back. The filling of the pop-up is a free function, so that it can
 * serve a pop-up outside this dialog too.
 */
#include "TranslatorDialog.hpp"

#include "SafAddOn/SafCommands.hpp"
#include "Translators.hpp"

namespace Saf {

void FillTranslatorPopUp(DG::PopUp& popUp, const GS::Array<GS::UniString>& names,
                         const GS::UniString& current) {
    popUp.DeleteItem(DG::PopUp::AllItems);
    for (const GS::UniString& name : names) {
        popUp.AppendItem();
        // Items count from 1, so the count after appending is the number of the new item, and 0 is
        // left to mean no selection.
        const Int16 item = popUp.GetItemCount();
        popUp.SetItemText(item, name);
        if (name == current)
            popUp.SelectItem(item);
    }
}

TranslatorDialog::TranslatorDialog(GSResModule resModule, const GS::Array<GS::UniString>& names,
                                   const GS::UniString& current)
    : DG::ModalDialog(resModule, kTranslatorDialogId, resModule), okButton(*this, kDialogOkButton),
      cancelButton(*this, kDialogCancelButton), popUp(*this, kDialogTranslatorPopUp),
      newButton(*this, kDialogNewButton), names(names) {
    AttachToAllItems(*this);
    FillTranslatorPopUp(popUp, names, current);
    UpdateOkButton();
}

TranslatorDialog::~TranslatorDialog() {
    // Done in the destructor's body because the items, being members, are destroyed right after
    // it.
    DetachFromAllItems(*this);
}

GS::UniString TranslatorDialog::GetSelectedName() const {
    const Int16 selected = popUp.GetSelectedItem();
    return selected == 0 ? GS::UniString() : popUp.GetItemText(selected);
}

void TranslatorDialog::ButtonClicked(const DG::ButtonClickEvent& event) {
    if (event.GetSource() == &okButton) {
        PostCloseRequest(DG::Accept);
    } else if (event.GetSource() == &cancelButton) {
        PostCloseRequest(DG::Cancel);
    } else if (event.GetSource() == &newButton) {
        // The name goes to the end of both the list and the pop-up, which keeps the two in the
        // same order.
        const GS::UniString name = NewTranslatorName(names);
        names.Push(name);
        popUp.AppendItem();
        popUp.SetItemText(popUp.GetItemCount(), name);
        popUp.SelectItem(popUp.GetItemCount());
        // Called directly, so that OK does not depend on a change event for a selection made in
        // code.
        UpdateOkButton();
    }
}

void TranslatorDialog::PopUpChanged(const DG::PopUpChangeEvent&) {
    UpdateOkButton();
}

// With nothing selected there is nothing that OK could make current.
void TranslatorDialog::UpdateOkButton() {
    okButton.SetStatus(popUp.GetSelectedItem() != 0);
}

} // namespace Saf
