// The modal dialog in which the user picks the SAF translator used for export (dialog 7001).
#pragma once

#include "DG/DG.hpp"

namespace TRIQIO {

class ExportSettingsDialog : public DG::ModalDialog,
                             public DG::PanelObserver,
                             public DG::ButtonItemObserver,
                             public DG::CompoundItemObserver,
                             public DG::PopUpObserver {
public:
    ExportSettingsDialog();
    ~ExportSettingsDialog() override;

    // Enables OK only while a real translator is selected, and drops the placeholder for good once
    // one is.
    void UpdateSelectionState();

private:
    void PanelResized(const DG::PanelResizeEvent& event) override;
    void ButtonClicked(const DG::ButtonClickEvent& event) override;
    void PopUpChanged(const DG::PopUpChangeEvent& event) override;

    void ApplyTranslatorDetails();

    DG::Button cancelButton;
    DG::Button okButton;
    DG::LeftText translatorLabel;
    DG::PopUp translatorPopup;
    DG::Button detailsButton;
    DG::IconItem informationIcon;
    DG::LeftText hintText;
    DG::Separator separator;
};

} // namespace TRIQIO

// Runs the export settings dialog; 0 when closed with OK, kResultCancelled otherwise.
GSErrCode ShowExportSettings();
