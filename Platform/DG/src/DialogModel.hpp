// The state behind a panel: the layout it was built from, the live state of its items, the item
// handles and the observers.
#pragma once

#include "DG/DialogDriver.hpp"
#include "DG/DialogLayout.hpp"
#include "DG/DialogWindow.hpp"

#include <string>
#include <vector>

namespace DG::Impl {

struct ItemData {
    LayoutItem stored;
    ItemState state;
    std::vector<Item*> handles; // in construction order; the last one names the item's events
    std::vector<ItemObserver*> observers;
};

class DialogModel {
public:
    DialogModel(Panel& owner, GSResModule resModule, Int16 resId, GSResModule iconResModule);
    ~DialogModel();
    DialogModel(const DialogModel&) = delete;
    DialogModel& operator=(const DialogModel&) = delete;

    Panel& owner;
    Int16 resId;
    bool valid = false;
    std::string loadError; // why the dialog is not valid
    GS::UniString title;
    Int32 width = 0;
    Int32 height = 0;
    GrowType growType = NoGrow;
    std::vector<ItemData> items;
    std::vector<PanelObserver*> panelObservers;

    GSResModule iconResModule = InvalidResModule;
    DialogWindow* window = nullptr; // while the dialog is shown as a real window

    bool running = false;
    bool closeRequested = false;
    ModalResponse response = Cancel;

    ItemData* Find(Int16 number);
    const ItemData* Find(Int16 number) const;
    // The handle that names events of the item; null when none is alive.
    Item* CurrentHandle(Int16 number) const;

    // Applies a size change as the grow type allows (the size never drops below 0), and notifies
    // the panel observers when anything changed.
    void ResizePanel(Int32 horizontalChange, Int32 verticalChange);
    void NotifyButtonClicked(Int16 number);
    void NotifyPopUpChanged(Int16 number, Int16 previousSelection);
    void NotifyOpened();
    void NotifyClosed();

    std::vector<std::string> Describe() const;

    // Every model alive, so that observers and handles going away can be forgotten everywhere.
    static std::vector<DialogModel*>& Live();

private:
    bool Load(GSResModule resModule);
    // Every icon item's icon has to be in the icon resource module the dialog was given.
    void CheckIcons(GSResModule iconResModule) const;
    template <typename Call>
    void ForEachPanelObserver(Call call);
};

std::string KindName(ItemKind kind);
// "dialog 7001", for fault reports.
std::string DialogName(Int16 resId);

// Alerts and dialogs reach the driver through here, which also writes the transcript.
AlertResponse RunAlert(const AlertRequest& alert);

// The window of a dialog entering its modal loop, from the host's window system; null while there
// is none.
std::unique_ptr<DialogWindow> OpenDialogWindow(ModalDialog& dialog);

} // namespace DG::Impl
