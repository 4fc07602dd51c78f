/*
 * Implements the panel, dialog, item and observer classes as thin handles over the shared
 * DialogModel. A panel owns its model; an item keeps only its panel and number and looks its state
 * up on each call, so several handles to one item see the same state. Invoke runs the modal loop:
 * it notifies observers, opens a window if there is one, lets the driver act, and writes the
 * outcome to the transcript. Calls on a missing item or one of the wrong kind do nothing or return
 * a neutral value, while the constructors report such a binding. Observers have to be detached
 * before either side is destroyed.
 */
#include "DialogModel.hpp"

#include "GS/BoundaryFaults.hpp"

#include <algorithm>

namespace DG {

using Impl::DialogModel;
using Impl::ItemData;

namespace {

// Keeps each observer in a list at most once, so attaching twice still brings one call per event
// and one detach is enough.
template <typename T>
void AddOnce(std::vector<T*>& list, T* value) {
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

// Entry `index` of a pop-up as an offset, with BottomItem for the last entry; -1 when out of range.
long EntryOffset(const ItemState& state, Int16 index) {
    const long count = static_cast<long>(state.entries.size());
    // With 3 entries, BottomItem gives offset 2 and a plain index of 4 gives -1. In an empty
    // pop-up even BottomItem gives -1, so callers need only test for a negative result.
    const long number = index == PopUp::BottomItem ? count : index;
    return number >= 1 && number <= count ? number - 1 : -1;
}

using GS::BoundaryFaults::Report;

} // namespace

// An observer destroyed while attached would be called through a dangling pointer by the real
// dialog manager: a fault of the module. It is forgotten, so that nothing here calls it.
PanelObserver::~PanelObserver() {
    // An observer does not know where it is attached, so every living model is searched. Each
    // dialog it was still attached to gets its own report.
    for (DialogModel* model : DialogModel::Live()) {
        if (std::erase(model->panelObservers, this) != 0)
            Report("DG::PanelObserver: destroyed while still attached to " + Impl::DialogName(model->resId) +
                   "; detach it (Panel::Detach) first");
    }
}

ItemObserver::~ItemObserver() {
    for (DialogModel* model : DialogModel::Live()) {
        // The numbers are gathered first so that a dialog gets one report, ending for example in
        // "item(s) 1, 2, 5", instead of one for each item.
        std::vector<Int16> attachedTo;
        for (ItemData& item : model->items) {
            if (std::erase(item.observers, this) != 0)
                attachedTo.push_back(item.state.number);
        }
        if (!attachedTo.empty()) {
            std::string items;
            for (const Int16 number : attachedTo)
                items += (items.empty() ? "" : ", ") + std::to_string(number);
            Report("DG::ItemObserver: destroyed while still attached to " + Impl::DialogName(model->resId) +
                   " item(s) " + items + "; detach it (Item::Detach, DetachFromAllItems) first");
        }
    }
}

ButtonItemObserver::~ButtonItemObserver() = default;

PopUpObserver::~PopUpObserver() = default;

CompoundItemObserver::~CompoundItemObserver() = default;

void CompoundItemObserver::AttachToAllItems(const Panel& panel) {
    // Casts sideways to the ItemObserver part of the complete object. An object without one cannot
    // be stored in the lists, so nothing is attached.
    auto* observer = dynamic_cast<ItemObserver*>(this);
    if (observer == nullptr)
        return;
    for (ItemData& item : panel.GetModel().items)
        AddOnce(item.observers, observer);
}

// Removes the observer from each item, also where it was attached singly through Item::Attach. A
// failed cast gives null, which matches nothing because the attach paths store no null.
void CompoundItemObserver::DetachFromAllItems(const Panel& panel) {
    auto* observer = dynamic_cast<ItemObserver*>(this);
    for (ItemData& item : panel.GetModel().items)
        std::erase(item.observers, observer);
}

Panel::Panel(GSResModule resModule, Int16 resId, GSResModule iconResModule)
    : model(std::make_unique<DialogModel>(*this, resModule, resId, iconResModule)) {}

// Observers left attached outlive the dialog that would still call them.
Panel::~Panel() {
    USize itemObservers = 0;
    for (const ItemData& item : model->items)
        itemObservers += item.observers.size();
    // This only reports. The model is destroyed after this body, and the lists go with it.
    if (!model->panelObservers.empty() || itemObservers != 0)
        Report("DG::Panel: " + Impl::DialogName(model->resId) + " destroyed with " +
               std::to_string(model->panelObservers.size()) + " panel observer(s) and " +
               std::to_string(itemObservers) + " item observer(s) still attached");
}

Int16 Panel::GetResourceId() const {
    return model->resId;
}
GS::UniString Panel::GetTitle() const {
    return model->title;
}
Int32 Panel::GetWidth() const {
    return model->width;
}
Int32 Panel::GetHeight() const {
    return model->height;
}
Int16 Panel::GetItemCount() const {
    return static_cast<Int16>(model->items.size());
}
bool Panel::IsValid() const {
    return model->valid;
}

void Panel::Attach(PanelObserver& observer) {
    AddOnce(model->panelObservers, &observer);
}
void Panel::Detach(PanelObserver& observer) {
    std::erase(model->panelObservers, &observer);
}

Dialog::~Dialog() = default;

// Only stored here; it takes effect at the next resize, and the current size stays as it is.
void Dialog::SetGrowType(GrowType growType) {
    GetModel().growType = growType;
}
GrowType Dialog::GetGrowType() const {
    return GetModel().growType;
}

// Items are placed from the dialog's top-left corner, so that corner is the one fix point a dialog
// may grow from; any other moves the dialog under its items. Keeping the old size would leave the
// dialog at a size its observers were not told about. Both are refused.
void Dialog::Resize(Int32 horizontalChange, Int32 verticalChange, FixPoint fixPoint, bool keepOldSize) {
    const std::string call = "DG::Dialog::Resize(" + Impl::DialogName(GetModel().resId) + "): ";
    if (fixPoint != TopLeft) {
        Report(call + "fix point " + std::to_string(static_cast<Int32>(fixPoint)) +
               " is not TopLeft (1), the only fix point of a dialog; refused");
        return;
    }
    if (keepOldSize) {
        Report(call + "keepOldSize true keeps a size its observers are not told about; refused");
        return;
    }
    // The grow type still applies: a direction it does not allow is dropped without a report.
    GetModel().ResizePanel(horizontalChange, verticalChange);
}

ModalDialog::ModalDialog(GSResModule resModule, Int16 resId, GSResModule iconResModule)
    : Dialog(resModule, resId, iconResModule) {}

ModalDialog::~ModalDialog() = default;

// Returns true only when the run ended with Accept. A dialog that could not be loaded returns
// false after a transcript line, with no observer notified.
bool ModalDialog::Invoke() {
    DialogModel& model = GetModel();
    if (!model.valid) {
        WriteTranscriptLine(DescribeDialog(model.resId, model.title) + " not shown: " + model.loadError);
        return false;
    }
    if (model.running)
        return false; // already in its modal loop
    // Set before the first notification, so an observer that calls Invoke again from PanelOpened
    // gets false instead of a nested loop.
    model.running = true;
    model.NotifyOpened();
    // An observer may already have asked to close from PanelOpened; then neither window nor driver
    // is used, but the closing steps below still run.
    if (!model.closeRequested) {
        // Opened after PanelOpened, so that the window starts from items the observers have
        // already filled in. It may be null, and the driver then works on the model alone.
        const std::unique_ptr<DialogWindow> window = Impl::OpenDialogWindow(*this);
        model.window = window.get();
        DialogSession session(*this);
        DialogDriver& driver = GetDialogDriver();
        driver.RunDialog(session);
        // A driver may return without closing the dialog. Posting Cancel gives the run a definite
        // response, so it cannot count as accepted.
        if (!model.closeRequested) {
            driver.ReportError(DescribeDialog(model.resId, model.title) +
                               " was left open by the dialog driver; closed with Cancel");
            PostCloseRequest(Cancel);
        }
        // The window is destroyed at the end of this block, so the model's borrowed pointer is
        // cleared first.
        model.window = nullptr;
    }
    // Written before PanelClosed, so the transcript shows the items as the run left them, not as
    // observers change them while closing.
    for (const std::string& line : model.Describe())
        WriteTranscriptLine(line);
    WriteTranscriptLine("closed: response " + ResponseName(model.response));
    model.NotifyClosed();
    // `closeRequested` is still set during PanelClosed, so a request posted there cannot change
    // this result.
    const bool accepted = model.response == Accept;
    // Both flags are reset only after the last notification: an Invoke from PanelClosed is
    // refused, and a later one starts afresh with the driver.
    model.running = false;
    model.closeRequested = false;
    return accepted;
}

// The first request of a run decides the response.
void ModalDialog::PostCloseRequest(ModalResponse response) {
    DialogModel& model = GetModel();
    if (model.closeRequested)
        return;
    // Only records the request. The driver has to return before Invoke carries on and closes the
    // dialog.
    model.closeRequested = true;
    model.response = response;
}

// Joins the item's handles, so that events name this object while it is the newest. If the number
// does not exist, the handle is still made but belongs to no item. The panel is kept by pointer
// and must outlive every later call except the destructor.
Item::Item(const Panel& panel, Int16 index) : panel(&panel), index(index) {
    if (ItemData* item = panel.GetModel().Find(index))
        item->handles.push_back(this);
}

Item::~Item() {
    // Searched through the live dialogs: the panel may already be gone.
    for (DialogModel* model : DialogModel::Live()) {
        for (ItemData& item : model->items)
            std::erase(item.handles, this);
    }
}

namespace {

// The state is fetched anew for each call, so no handle holds a pointer into the model.
ItemData* DataOf(const Panel* panel, Int16 index) {
    return panel->GetModel().Find(index);
}

// Also checks the kind, so that a CheckBox handle bound to a button cannot change the button's
// state.
ItemData* DataOf(const Panel* panel, Int16 index, ItemKind kind) {
    ItemData* item = DataOf(panel, index);
    return item != nullptr && item->state.kind == kind ? item : nullptr;
}

// An item class binds only items of its own type code: the real dialog manager would treat the
// item as what it is not. A dialog whose layout could not be read has been reported already.
void CheckBinding(const Panel& panel, Int16 index, ItemKind kind, const char* className) {
    // Reports only; the handle stays as it is. A CheckBox on a button gives: DG::CheckBox(dialog
    // 7001, item 3): its type is button; DG::CheckBox binds only checkbox items.
    const DialogModel& model = panel.GetModel();
    if (!model.valid)
        return;
    const std::string call = std::string(className) + "(" + Impl::DialogName(model.resId) + ", item " +
                             std::to_string(index) + "): ";
    const ItemData* item = model.Find(index);
    if (item == nullptr)
        Report(call + "the dialog has no such item (it has " + std::to_string(model.items.size()) + ")");
    else if (item->state.kind != kind)
        Report(call + "its type is " + Impl::KindName(item->state.kind) + "; " + className + " binds only " +
               Impl::KindName(kind) + " items");
}

} // namespace

// Compares the handle's class at run time with the item's kind.
bool Item::IsValid() const {
    const ItemData* item = DataOf(panel, index);
    if (item == nullptr)
        return false;
    const ItemKind kind = item->state.kind;
    if (dynamic_cast<const Button*>(this) != nullptr)
        return kind == ItemKind::Button;
    if (dynamic_cast<const CheckBox*>(this) != nullptr)
        return kind == ItemKind::CheckBox;
    if (dynamic_cast<const PopUp*>(this) != nullptr)
        return kind == ItemKind::PopUp;
    if (dynamic_cast<const LeftText*>(this) != nullptr)
        return kind == ItemKind::StaticText;
    if (dynamic_cast<const Separator*>(this) != nullptr)
        return kind == ItemKind::Separator;
    if (dynamic_cast<const IconItem*>(this) != nullptr)
        return kind == ItemKind::Icon;
    // A handle of none of these classes makes no claim about the kind, so any existing item will
    // do.
    return true;
}

// The observer belongs to the item, not to this handle: it stays attached when the handle is
// destroyed and can be detached through another handle of the same item.
void Item::Attach(ItemObserver& observer) {
    if (ItemData* item = DataOf(panel, index))
        AddOnce(item->observers, &observer);
}

void Item::Detach(ItemObserver& observer) {
    if (ItemData* item = DataOf(panel, index))
        std::erase(item->observers, &observer);
}

void Item::SetStatus(bool enabled) {
    if (ItemData* item = DataOf(panel, index))
        item->state.enabled = enabled;
}

// A missing item reads as disabled.
bool Item::IsEnabled() const {
    const ItemData* item = DataOf(panel, index);
    return item != nullptr && item->state.enabled;
}

void Item::Move(Int32 horizontalChange, Int32 verticalChange) {
    if (ItemData* item = DataOf(panel, index)) {
        // The changes are added to the current position without limits, so an item may end up
        // outside the dialog or at negative coordinates.
        item->state.x += horizontalChange;
        item->state.y += verticalChange;
    }
}

void Item::Resize(Int32 horizontalChange, Int32 verticalChange) {
    if (ItemData* item = DataOf(panel, index)) {
        // Sizes stop at 0: a width of 50 changed by -80 becomes 0, not -30. Unlike a panel's
        // resize, this tells no observer.
        item->state.width = std::max(0, item->state.width + horizontalChange);
        item->state.height = std::max(0, item->state.height + verticalChange);
    }
}

Int32 Item::GetX() const {
    const ItemData* item = DataOf(panel, index);
    return item != nullptr ? item->state.x : 0;
}

Int32 Item::GetY() const {
    const ItemData* item = DataOf(panel, index);
    return item != nullptr ? item->state.y : 0;
}

Int32 Item::GetWidth() const {
    const ItemData* item = DataOf(panel, index);
    return item != nullptr ? item->state.width : 0;
}

Int32 Item::GetHeight() const {
    const ItemData* item = DataOf(panel, index);
    return item != nullptr ? item->state.height : 0;
}

// A pop-up's text is that of its selected entry.
GS::UniString Item::GetText() const {
    const ItemData* item = DataOf(panel, index);
    if (item == nullptr)
        return GS::UniString();
    if (item->state.kind == ItemKind::PopUp) {
        // An empty pop-up has no selected entry, so its text is empty.
        const long offset = EntryOffset(item->state, item->state.selectedEntry);
        return offset < 0 ? GS::UniString() : item->state.entries[static_cast<std::size_t>(offset)].text;
    }
    return item->state.text;
}

// Pop-ups ignore this because their text comes from the entries; use PopUp::SetItemText there.
// Separators and icons have no text to set.
void Item::SetText(const GS::UniString& text) {
    ItemData* item = DataOf(panel, index);
    if (item == nullptr)
        return;
    switch (item->state.kind) {
    case ItemKind::Button:
    case ItemKind::CheckBox:
    case ItemKind::StaticText:
        item->state.text = text;
        break;
    case ItemKind::PopUp:
    case ItemKind::Separator:
    case ItemKind::Icon:
        break;
    }
}

// The base constructor has already registered the handle when the kind is checked. A wrong binding
// is therefore reported, yet the handle stays registered and its IsValid returns false. The other
// item classes work the same way.
Button::Button(const Panel& panel, Int16 index) : Item(panel, index) {
    CheckBinding(panel, index, ItemKind::Button, "DG::Button");
}
Button::~Button() = default;
LeftText::LeftText(const Panel& panel, Int16 index) : Item(panel, index) {
    CheckBinding(panel, index, ItemKind::StaticText, "DG::LeftText");
}
LeftText::~LeftText() = default;
Separator::Separator(const Panel& panel, Int16 index) : Item(panel, index) {
    CheckBinding(panel, index, ItemKind::Separator, "DG::Separator");
}
Separator::~Separator() = default;
IconItem::IconItem(const Panel& panel, Int16 index) : Item(panel, index) {
    CheckBinding(panel, index, ItemKind::Icon, "DG::IconItem");
}
IconItem::~IconItem() = default;
CheckBox::CheckBox(const Panel& panel, Int16 index) : Item(panel, index) {
    CheckBinding(panel, index, ItemKind::CheckBox, "DG::CheckBox");
}
CheckBox::~CheckBox() = default;

bool CheckBox::IsChecked() const {
    const ItemData* item = DataOf(GetPanel(), GetIndex(), ItemKind::CheckBox);
    return item != nullptr && item->state.checked;
}

// Setting the state from code notifies no observer.
void CheckBox::SetState(bool checked) {
    if (ItemData* item = DataOf(GetPanel(), GetIndex(), ItemKind::CheckBox))
        item->state.checked = checked;
}

PopUp::PopUp(const Panel& panel, Int16 index) : Item(panel, index) {
    CheckBinding(panel, index, ItemKind::PopUp, "DG::PopUp");
}
PopUp::~PopUp() = default;

// A pop-up that holds entries always has one selected; the selection stays on its entry while
// others come and go.
void PopUp::AppendItem() {
    InsertItem(BottomItem);
}

void PopUp::InsertItem(Int16 itemIndex) {
    ItemData* item = DataOf(GetPanel(), GetIndex(), ItemKind::PopUp);
    if (item == nullptr)
        return;
    ItemState& state = item->state;
    const long count = static_cast<long>(state.entries.size());
    // Here BottomItem means the place after the last entry: with 3 entries it is 4. In the other
    // calls, through EntryOffset, it means the last existing entry, 3.
    const long number = itemIndex == BottomItem ? count + 1 : itemIndex;
    // Positions run from 1 to one past the end. A bad position or a full pop-up is passed over in
    // silence, so a caller that must know compares GetItemCount before and after.
    if (number < 1 || number > count + 1 || count >= MaxItemCount)
        return;
    state.entries.insert(state.entries.begin() + (number - 1), PopUpEntryState{});
    // The first entry becomes the selected one. Later the number follows its entry: with 2
    // selected, inserting at 2 makes it 3, while inserting at 3 leaves it at 2.
    if (state.selectedEntry == 0)
        state.selectedEntry = 1;
    else if (state.selectedEntry >= number)
        ++state.selectedEntry;
}

void PopUp::DeleteItem(Int16 itemIndex) {
    ItemData* item = DataOf(GetPanel(), GetIndex(), ItemKind::PopUp);
    if (item == nullptr)
        return;
    ItemState& state = item->state;
    // Tested before the offset is worked out, because AllItems is a special value and not an entry
    // number.
    if (itemIndex == AllItems) {
        state.entries.clear();
        state.selectedEntry = 0;
        return;
    }
    const long offset = EntryOffset(state, itemIndex);
    if (offset < 0)
        return;
    state.entries.erase(state.entries.begin() + offset);
    const long number = offset + 1;
    const auto count = static_cast<Int16>(state.entries.size());
    // With 3 entries and 3 selected, deleting 1 gives 2. Deleting the selected entry 3 gives
    // min(3, 2) = 2, and deleting the only entry gives min(1, 0) = 0, meaning no selection.
    if (state.selectedEntry > number)
        --state.selectedEntry;
    else if (state.selectedEntry == number) // the entry that takes its place, or the new last one
        state.selectedEntry = std::min(static_cast<Int16>(number), count);
}

Int16 PopUp::GetItemCount() const {
    const ItemData* item = DataOf(GetPanel(), GetIndex(), ItemKind::PopUp);
    return item != nullptr ? static_cast<Int16>(item->state.entries.size()) : 0;
}

// Accepts BottomItem, so AppendItem followed by SetItemText(BottomItem, text) fills the entry just
// added.
void PopUp::SetItemText(Int16 itemIndex, const GS::UniString& text) {
    if (ItemData* item = DataOf(GetPanel(), GetIndex(), ItemKind::PopUp)) {
        const long offset = EntryOffset(item->state, itemIndex);
        if (offset >= 0)
            item->state.entries[static_cast<std::size_t>(offset)].text = text;
    }
}

// An entry that does not exist gives an empty string, the same as an entry without text.
GS::UniString PopUp::GetItemText(Int16 itemIndex) const {
    if (const ItemData* item = DataOf(GetPanel(), GetIndex(), ItemKind::PopUp)) {
        const long offset = EntryOffset(item->state, itemIndex);
        if (offset >= 0)
            return item->state.entries[static_cast<std::size_t>(offset)].text;
    }
    return GS::UniString();
}

// Selecting from code notifies nobody, and may pick a disabled entry.
void PopUp::SelectItem(Int16 itemIndex) {
    if (ItemData* item = DataOf(GetPanel(), GetIndex(), ItemKind::PopUp)) {
        const long offset = EntryOffset(item->state, itemIndex);
        // The resolved number is stored, not BottomItem: with 4 entries it is 4, and it stays on
        // that entry when more are appended. An index out of range leaves the selection alone.
        if (offset >= 0)
            item->state.selectedEntry = static_cast<Int16>(offset + 1);
    }
}

// 0 means that the pop-up is empty or the item is not a pop-up.
Int16 PopUp::GetSelectedItem() const {
    const ItemData* item = DataOf(GetPanel(), GetIndex(), ItemKind::PopUp);
    return item != nullptr ? item->state.selectedEntry : 0;
}

namespace {

// Disabling the selected entry leaves it selected; only the choice by a window's user is limited
// to enabled entries.
void SetEntryStatus(const Panel* panel, Int16 index, Int16 itemIndex, bool enabled) {
    if (ItemData* item = DataOf(panel, index, ItemKind::PopUp)) {
        const long offset = EntryOffset(item->state, itemIndex);
        if (offset >= 0)
            item->state.entries[static_cast<std::size_t>(offset)].enabled = enabled;
    }
}

} // namespace

void PopUp::EnableItem(Int16 itemIndex) {
    SetEntryStatus(GetPanel(), GetIndex(), itemIndex, true);
}
void PopUp::DisableItem(Int16 itemIndex) {
    SetEntryStatus(GetPanel(), GetIndex(), itemIndex, false);
}

// False can mean a disabled entry, one out of range, or an item that is not a pop-up.
bool PopUp::IsItemEnabled(Int16 itemIndex) const {
    if (const ItemData* item = DataOf(GetPanel(), GetIndex(), ItemKind::PopUp)) {
        const long offset = EntryOffset(item->state, itemIndex);
        return offset >= 0 && item->state.entries[static_cast<std::size_t>(offset)].enabled;
    }
    return false;
}

} // namespace DG
