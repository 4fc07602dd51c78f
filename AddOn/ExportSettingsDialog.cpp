/*
 * Lets the user pick the translator for export and stores the choice in the project. The
 * constructor loads the stored name, fills the pop-up through the SAF add-on and selects the
 * match, or a placeholder when there is none. From then on pop-up changes and the details dialog
 * lead to UpdateSelectionState, which ties OK to a real choice. The name is stored when OK is
 * clicked; Cancel stores nothing.
 */
#include "ExportSettingsDialog.hpp"

#include "AddOnMain.hpp"
#include "ResourceIds.hpp"
#include "StoredTranslatorName.hpp"
#include "TranslatorService.hpp"
#include "UtilityFunctions.hpp"

namespace {

enum ItemNumber : Int16 {
    kOkButtonItem = 1,
    kCancelButtonItem = 2,
    kTranslatorLabelItem = 3,
    kTranslatorPopupItem = 4,
    kDetailsButtonItem = 5,
    kInformationIconItem = 6,
    kHintTextItem = 7,
    kSeparatorItem = 8,
};

constexpr short kPlaceholderStringIndex = 8;
constexpr const char* kDialogUserDataKey = "ExportSettingsDialogData";

// The placeholder is recognised by its text, not by its position, so this must load the same
// string that the constructor puts into item 1.
bool IsPlaceholderText(const GS::UniString& text) {
    return text.IsEqual(LoadString(kPlaceholderStringIndex), GS::CaseSensitive);
}

GS::UniString SelectedText(const DG::PopUp& popup) {
    return popup.GetItemText(popup.GetSelectedItem());
}

} // namespace

namespace TRIQIO {

ExportSettingsDialog::ExportSettingsDialog()
    : DG::ModalDialog(ModuleState::resourceModule, kExportSettingsDialogId, ModuleState::resourceModule),
      cancelButton(*this, kCancelButtonItem), okButton(*this, kOkButtonItem),
      translatorLabel(*this, kTranslatorLabelItem), translatorPopup(*this, kTranslatorPopupItem),
      detailsButton(*this, kDetailsButtonItem), informationIcon(*this, kInformationIconItem),
      hintText(*this, kHintTextItem), separator(*this, kSeparatorItem) {
    // The dialog observes itself and its items; without this, clicks, pop-up changes and resizing
    // would not reach the handlers below.
    Attach(*this);
    AttachToAllItems(*this);
    SetGrowType(DG::HGrow);

    const GS::UniString storedName = LoadTranslatorName().value_or(GS::UniString());

    // When filling fails the pop-up keeps what it had; the placeholder below covers that case.
    FillTranslatorPopup(translatorPopup);

    // Counted wider than the pop-up's 16-bit item numbers, so that a full pop-up ends the loop.
    Int32 matchingItem = 0;
    for (Int32 item = 1; item <= translatorPopup.GetItemCount(); ++item) {
        if (translatorPopup.GetItemText(static_cast<Int16>(item)).IsEqual(storedName, GS::CaseSensitive))
            matchingItem = item; // the last match wins
    }
    // Either branch replaces the selection that filling made: the stored name counts here, not the
    // SAF add-on's current translator.
    if (matchingItem != 0) {
        translatorPopup.SelectItem(static_cast<Int16>(matchingItem));
    } else {
        const Int16 itemsBefore = translatorPopup.GetItemCount();
        translatorPopup.InsertItem(1);
        if (translatorPopup.GetItemCount() == itemsBefore) {
            // A full pop-up refuses the insert: it gives up its last translator, so that the
            // placeholder does not take the place of the first.
            translatorPopup.DeleteItem(DG::PopUp::BottomItem);
            translatorPopup.InsertItem(1);
        }
        translatorPopup.SelectItem(1);
        translatorPopup.SetItemText(1, LoadString(kPlaceholderStringIndex));
        translatorPopup.DisableItem(1);
    }

    Int16 storedWidth = static_cast<Int16>(GetWidth());
    if (DGRetrieveUserDataFromRegistry(GS::UniString(kDialogUserDataKey, CC_UTF8), &storedWidth,
                                       sizeof storedWidth) == sizeof storedWidth)
        Resize(storedWidth, 0, DG::TopLeft, false);

    UpdateSelectionState();
}

ExportSettingsDialog::~ExportSettingsDialog() {
    // Undoes the constructor's two registrations while the item members still exist; they are
    // destroyed after this body.
    Detach(*this);
    DetachFromAllItems(*this);
}

void ExportSettingsDialog::UpdateSelectionState() {
    const bool placeholderSelected = IsPlaceholderText(SelectedText(translatorPopup));
    okButton.SetStatus(!placeholderSelected);
    // With the items placeholder, A, B and A selected, item 1 goes and A moves up from 2 to 1. A
    // later call finds no placeholder in item 1 and deletes nothing.
    if (!placeholderSelected && IsPlaceholderText(translatorPopup.GetItemText(1)))
        translatorPopup.DeleteItem(1);
}

void ExportSettingsDialog::PanelResized(const DG::PanelResizeEvent& event) {
    // Wide items take up the change and the buttons shift by it: 20 units more width make the
    // pop-up 20 wider and move OK by 20. The icon keeps its place.
    const Int32 change = event.GetHorizontalChange();
    translatorLabel.Resize(change, 0);
    translatorPopup.Resize(change, 0);
    detailsButton.Move(change, 0);
    hintText.Resize(change, 0);
    separator.Resize(change, 0);
    okButton.Move(change, 0);
    cancelButton.Move(change, 0);
}

void ExportSettingsDialog::ButtonClicked(const DG::ButtonClickEvent& event) {
    const DG::Button* source = event.GetSource();
    if (source == &okButton) {
        // The dialog closes as accepted whether or not the store succeeded.
        SaveTranslatorName(SelectedText(translatorPopup));
        PostCloseRequest(DG::Accept);
    } else if (source == &cancelButton) {
        PostCloseRequest(DG::Cancel);
    } else if (source == &detailsButton) {
        ApplyTranslatorDetails();
    }
}

void ExportSettingsDialog::ApplyTranslatorDetails() {
    const std::optional<GS::UniString> chosen = EditTranslatorDetails(SelectedText(translatorPopup));
    if (!chosen.has_value())
        return;
    // The pop-up is not refilled: a translator it did not list is not found.
    for (Int32 item = 1; item <= translatorPopup.GetItemCount(); ++item) {
        // Stops at the first equal name, whereas the constructor keeps the last: for A, B, A the
        // choice A selects item 1 here and item 3 there.
        if (translatorPopup.GetItemText(static_cast<Int16>(item)).IsEqual(*chosen, GS::CaseSensitive)) {
            translatorPopup.SelectItem(static_cast<Int16>(item));
            break;
        }
    }
    // The selection may have moved off the placeholder, so OK and item 1 are brought up to date.
    UpdateSelectionState();
}

void ExportSettingsDialog::PopUpChanged(const DG::PopUpChangeEvent&) {
    UpdateSelectionState();
}

} // namespace TRIQIO

GSErrCode ShowExportSettings() {
    bool accepted = false;
    {
        TRIQIO::ExportSettingsDialog dialog;
        accepted = dialog.Invoke();
    }
    return accepted ? 0 : kResultCancelled;
}
