/*
 * Holds the live state behind each panel, loads it from the stored GSDG and DLGH resources, and
 * turns dialogs and items into text for transcripts and reports. A model reads everything in its
 * constructor, then enters a process-wide list through which dying observers and item handles are
 * forgotten. Afterwards the panel and item classes change the model's fields directly, while
 * resizes, clicks and selection changes come in through methods that notify the attached
 * observers. Pointers to observers and handles are borrowed, so whoever owns them must detach them
 * before they die.
 */
#include "DialogModel.hpp"

#include "GS/BoundaryFaults.hpp"

#include <algorithm>
#include <cstdio>

namespace DG {

namespace {

// A function-local static is constructed on first use, so a reader may be set even while other
// globals are still being initialised.
ResourceReader& CustomReader() {
    static ResourceReader reader;
    return reader;
}

bool ReadResource(GSResModule resModule, const RS::ResourceKey& type, Int16 resId, std::vector<UInt8>& data) {
    if (CustomReader())
        return CustomReader()(resModule, type, resId, data);
    // Resource keys take the id unsigned: a negative id wraps, so -1 is looked up as 65535.
    return RSLoadResourceData(resModule, type, RS::ResourceKey::Number(static_cast<UInt16>(resId)), data);
}

// Icon groups are named by their id and the resolution, "I32700&96"; the dialog manager asks for
// the one at 96 dpi.
bool IconExists(GSResModule resModule, UInt16 iconId) {
    std::vector<UInt8> data;
    // A replaced reader is asked by number, not by the "I…&96" name, so it has to answer for the
    // icon group type with the plain icon id. The loaded bytes are dropped; only success counts.
    if (CustomReader())
        return CustomReader()(resModule, RS::IconGroupType(), static_cast<Int16>(iconId), data);
    return RSLoadResourceData(resModule, RS::IconGroupType(),
                              RS::ResourceKey::Name("I" + std::to_string(iconId) + "&96"), data);
}

template <typename T>
bool Contains(const std::vector<T*>& list, const T* value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

// Models read their resources while they are constructed, so a new reader affects only dialogs
// made after this call.
void SetResourceReader(ResourceReader reader) {
    CustomReader() = std::move(reader);
}

namespace Impl {

// The list does not own the models: the constructor adds each one and the destructor takes it out.
// It has no lock, so dialogs, items and observers must be made and destroyed without overlapping
// on several threads.
std::vector<DialogModel*>& DialogModel::Live() {
    static std::vector<DialogModel*> models;
    return models;
}

// The owner is still under construction when it passes itself in, so only its reference is stored
// here. A failed load does not throw: the model stays in place with `valid` false, no items and
// size 0 by 0, and item lookups in it give null.
DialogModel::DialogModel(Panel& owner, GSResModule resModule, Int16 resId, GSResModule iconResModule)
    : owner(owner), resId(resId), iconResModule(iconResModule) {
    valid = Load(resModule);
    if (!valid)
        std::fprintf(stderr, "DG: dialog %d: %s\n", resId, loadError.c_str());
    else
        CheckIcons(iconResModule);
    Live().push_back(this);
}

// A missing icon is reported once for each item that uses it, but the dialog stays valid and can
// still be shown.
void DialogModel::CheckIcons(GSResModule iconResModule) const {
    for (const ItemData& item : items) {
        if (item.state.kind == ItemKind::Icon && !IconExists(iconResModule, item.state.iconId))
            GS::BoundaryFaults::Report(
                "DG::ModalDialog: " + DialogName(resId) + " item " + std::to_string(item.state.number) +
                ": icon " + std::to_string(item.state.iconId) + " is not in the icon resource module " +
                std::to_string(iconResModule) + " the dialog was given");
    }
}

DialogModel::~DialogModel() {
    std::erase(Live(), this);
}

// Both resources are read and parsed before any field but `loadError` is touched, so a failure
// leaves no half-filled dialog behind.
bool DialogModel::Load(GSResModule resModule) {
    const std::string id = std::to_string(resId);
    std::vector<UInt8> data;
    if (!ReadResource(resModule, RS::DialogLayoutType(), resId, data)) {
        loadError = "no layout (GSDG " + id + ") in resource module " + std::to_string(resModule);
        return false;
    }
    DialogLayout layout;
    LayoutError error;
    if (!ParseDialogLayout(data, layout, error)) {
        loadError = "damaged layout (GSDG " + id + ") " + error.ToString();
        return false;
    }
    // Help anchors are optional; damaged ones are not.
    std::vector<UInt8> help;
    // The parse runs only if the resource was found. It writes the anchors into `layout`, so it
    // has to come before the items are copied from there.
    if (ReadResource(resModule, RS::DialogHelpType(), resId, help) && !ParseDialogHelp(help, layout, error)) {
        loadError = "damaged help anchors (DLGH " + id + ") " + error.ToString();
        return false;
    }
    title = GS::UniString::FromUtf8(layout.title);
    width = layout.width;
    height = layout.height;
    for (const LayoutItem& stored : layout.items) {
        ItemData item;
        // The stored item is kept as it was read; moves, resizes and text changes touch only
        // `state`.
        item.stored = stored;
        item.state.number = stored.number;
        item.state.kind = stored.kind;
        item.state.text = GS::UniString::FromUtf8(stored.text);
        item.state.x = stored.x;
        item.state.y = stored.y;
        item.state.width = stored.width;
        item.state.height = stored.height;
        item.state.iconId = stored.iconId;
        items.push_back(std::move(item));
    }
    return true;
}

// Looks up by position, not by the stored number: item 1 is items[0], item 5 is items[4]. The
// pointer stays good only while `items` keeps its size, which nothing changes after loading.
ItemData* DialogModel::Find(Int16 number) {
    if (number < 1 || static_cast<std::size_t>(number) > items.size())
        return nullptr;
    return &items[static_cast<std::size_t>(number) - 1];
}

const ItemData* DialogModel::Find(Int16 number) const {
    return const_cast<DialogModel*>(this)->Find(number);
}

// Several handles may name one item. The newest living one is used, and when it is destroyed the
// one made before it takes over.
Item* DialogModel::CurrentHandle(Int16 number) const {
    const ItemData* item = Find(number);
    return item == nullptr || item->handles.empty() ? nullptr : item->handles.back();
}

template <typename Call>
void DialogModel::ForEachPanelObserver(Call call) {
    // An observer may detach others (or itself) while it is notified.
    const std::vector<PanelObserver*> snapshot = panelObservers;
    // An observer attached during the round is not in the snapshot and is first called in the next
    // round.
    for (PanelObserver* observer : snapshot) {
        if (Contains(panelObservers, observer))
            call(*observer);
    }
}

void DialogModel::ResizePanel(Int32 horizontalChange, Int32 verticalChange) {
    Int32 horizontal = (growType & HGrow) != 0 ? horizontalChange : 0;
    Int32 vertical = (growType & VGrow) != 0 ? verticalChange : 0;
    // A shrink stops at zero: at width 300 a change of -500 becomes -300. Observers are told this
    // applied change, not the one asked for.
    horizontal = std::max(horizontal, -width);
    vertical = std::max(vertical, -height);
    if (horizontal == 0 && vertical == 0)
        return;
    // The size changes before anyone is told, so an observer that asks the panel for its size gets
    // the new one.
    width += horizontal;
    height += vertical;
    const PanelResizeEvent event(&owner, horizontal, vertical);
    // Three full rounds: all attached observers hear PanelResizing before the first hears
    // PanelResized. Each round takes its own snapshot, so one attached during the first takes part
    // in the second.
    ForEachPanelObserver([&](PanelObserver& observer) { observer.PanelResizing(event); });
    ForEachPanelObserver([&](PanelObserver& observer) { observer.PanelResized(event); });
    ForEachPanelObserver([&](PanelObserver& observer) { observer.PanelResizeExited(event); });
}

void DialogModel::NotifyButtonClicked(Int16 number) {
    ItemData* item = Find(number);
    if (item == nullptr)
        return;
    // The event carries null when no handle is alive or the newest one is not a Button.
    const ButtonClickEvent event(dynamic_cast<Button*>(CurrentHandle(number)));
    const std::vector<ItemObserver*> snapshot = item->observers;
    for (ItemObserver* observer : snapshot) {
        auto* buttonObserver = dynamic_cast<ButtonItemObserver*>(observer);
        if (buttonObserver != nullptr && Contains(item->observers, observer))
            buttonObserver->ButtonClicked(event);
    }
}

// The previous selection is handed in because it is not looked up here. The item's one observer
// list may mix kinds, as a compound observer attaches to all items, so the cast picks those that
// understand pop-up events.
void DialogModel::NotifyPopUpChanged(Int16 number, Int16 previousSelection) {
    ItemData* item = Find(number);
    if (item == nullptr)
        return;
    const PopUpChangeEvent event(dynamic_cast<PopUp*>(CurrentHandle(number)), previousSelection);
    const std::vector<ItemObserver*> snapshot = item->observers;
    for (ItemObserver* observer : snapshot) {
        auto* popUpObserver = dynamic_cast<PopUpObserver*>(observer);
        if (popUpObserver != nullptr && Contains(item->observers, observer))
            popUpObserver->PopUpChanged(event);
    }
}

void DialogModel::NotifyOpened() {
    ForEachPanelObserver([](PanelObserver& observer) { observer.PanelOpened(); });
}

void DialogModel::NotifyClosed() {
    ForEachPanelObserver([](PanelObserver& observer) { observer.PanelClosed(); });
}

std::vector<std::string> DialogModel::Describe() const {
    std::vector<std::string> lines;
    // The first line reads like `dialog 7001 "Settings" 300x200`; the items follow, indented.
    lines.push_back(DescribeDialog(resId, title) + " " + std::to_string(width) + "x" +
                    std::to_string(height));
    for (const ItemData& item : items)
        lines.push_back("  " + DescribeItem(item.state));
    return lines;
}

std::string KindName(ItemKind kind) {
    switch (kind) {
    case ItemKind::Button:
        return "button";
    case ItemKind::CheckBox:
        return "checkbox";
    case ItemKind::PopUp:
        return "popup";
    case ItemKind::StaticText:
        return "text";
    case ItemKind::Separator:
        return "separator";
    case ItemKind::Icon:
        return "icon";
    }
    return "item";
}

std::string DialogName(Int16 resId) {
    return "dialog " + std::to_string(resId);
}

} // namespace Impl

// Makes one line of printable output from any text: a"b becomes "a\"b" with its outer quotes.
// Bytes from 0x80 up pass unchanged, which keeps UTF-8 sequences whole.
std::string Quote(const std::string& utf8) {
    std::string quoted = "\"";
    for (const char c : utf8) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            // A NUL or another control byte is shown, not passed on to end or garble the message.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                // Four characters and the terminator fit easily; a carriage return comes out as
                // \x0d.
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
                quoted += escaped;
            } else {
                quoted += c;
            }
        }
    }
    return quoted + "\"";
}

std::string Quote(const GS::UniString& text) {
    return Quote(text.ToUtf8());
}

std::string DescribeItem(const ItemState& item, bool withGeometry) {
    std::string line = "[" + std::to_string(item.number) + "] " + Impl::KindName(item.kind);
    switch (item.kind) {
    case ItemKind::Button:
    case ItemKind::CheckBox:
    case ItemKind::StaticText:
        line += " " + Quote(item.text);
        break;
    case ItemKind::Icon:
        line += " " + std::to_string(item.iconId);
        break;
    case ItemKind::PopUp:
    case ItemKind::Separator:
        break;
    }
    if (!item.enabled)
        line += " disabled";
    // Both states are spelled out, so a line never leaves open whether the box was checked.
    if (item.kind == ItemKind::CheckBox)
        line += item.checked ? " checked" : " unchecked";
    if (withGeometry)
        line += " at " + std::to_string(item.x) + "," + std::to_string(item.y) + " size " +
                std::to_string(item.width) + "x" + std::to_string(item.height);
    if (item.kind == ItemKind::PopUp) {
        line += ":";
        if (item.entries.empty())
            line += " (no entries)";
        for (std::size_t i = 0; i < item.entries.size(); ++i) {
            // Entries count from 1, as in the PopUp calls. Two entries with the second selected
            // give: [3] popup: 1 "Low", 2 "High" *selected*. A selection of 0 marks none.
            line += (i == 0 ? " " : ", ") + std::to_string(i + 1) + " " + Quote(item.entries[i].text);
            if (!item.entries[i].enabled)
                line += " (disabled)";
            if (static_cast<std::size_t>(item.selectedEntry) == i + 1)
                line += " *selected*";
        }
    }
    return line;
}

std::string DescribeDialog(Int16 resId, const GS::UniString& title) {
    return "dialog " + std::to_string(resId) + " " + Quote(title);
}

// A response may be any number a module posts, so values other than the two named ones are written
// as plain digits.
std::string ResponseName(ModalResponse response) {
    switch (response) {
    case Accept:
        return "1 (accept)";
    case Cancel:
        return "2 (cancel)";
    }
    return std::to_string(static_cast<Int32>(response));
}

} // namespace DG
