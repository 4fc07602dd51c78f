// The host's dialog manager, as the add-ons use it. Dialogs are built from the GSDG layout and
// DLGH help anchors of a module's resources; items are bound by number. The modal loop is run by
// the dialog driver that the host chose (see DG/DialogDriver.hpp).
#pragma once

#include "GS/UniString.hpp"

#include <memory>

#if defined(DG_EXPORTS)
#define DG_DLL_EXPORT GS_DLL_EXPORT
#else
#define DG_DLL_EXPORT GS_DLL_IMPORT
#endif

// Every polymorphic class here has its destructor defined in the library, so that the library is
// the one place of its tables (vtable, typeinfo) on every platform, as a DLL keeps them.

namespace DG {

namespace Impl {
class DialogModel;
}

enum ModalResponse : Int32 { Accept = 1, Cancel = 2 };
enum GrowType : Int32 { NoGrow = 0, HGrow = 1, VGrow = 2, HVGrow = 3 };
enum FixPoint : Int32 { TopLeft = 1, TopRight = 2, BottomLeft = 3, BottomRight = 4, Center = 5 };
// The number of the button the user answered an alert with, counted from 1.
using AlertResponse = Int32;

class Panel;
class Item;
class Button;
class PopUp;
class PanelObserver;
class ItemObserver;

class DG_DLL_EXPORT PanelResizeEvent {
public:
    PanelResizeEvent(Panel* source, Int32 horizontalChange, Int32 verticalChange)
        : source(source), horizontalChange(horizontalChange), verticalChange(verticalChange) {}
    Panel* GetSource() const { return source; }
    Int32 GetHorizontalChange() const { return horizontalChange; }
    Int32 GetVerticalChange() const { return verticalChange; }

private:
    Panel* source;
    Int32 horizontalChange;
    Int32 verticalChange;
};

class DG_DLL_EXPORT ButtonClickEvent {
public:
    explicit ButtonClickEvent(Button* source) : source(source) {}
    Button* GetSource() const { return source; }

private:
    Button* source;
};

class DG_DLL_EXPORT PopUpChangeEvent {
public:
    PopUpChangeEvent(PopUp* source, Int16 previousSelection)
        : source(source), previousSelection(previousSelection) {}
    PopUp* GetSource() const { return source; }
    Int16 GetPreviousSelection() const { return previousSelection; }

private:
    PopUp* source;
    Int16 previousSelection;
};

class DG_DLL_EXPORT PanelObserver {
public:
    virtual ~PanelObserver();
    virtual void PanelOpened() {}
    virtual void PanelResizing(const PanelResizeEvent&) {}
    virtual void PanelResized(const PanelResizeEvent&) {}
    virtual void PanelResizeExited(const PanelResizeEvent&) {}
    virtual void PanelClosed() {}
};

class DG_DLL_EXPORT ItemObserver {
public:
    virtual ~ItemObserver();
};

class DG_DLL_EXPORT ButtonItemObserver : public virtual ItemObserver {
public:
    ~ButtonItemObserver() override;
    virtual void ButtonClicked(const ButtonClickEvent&) {}
};

class DG_DLL_EXPORT PopUpObserver : public virtual ItemObserver {
public:
    ~PopUpObserver() override;
    virtual void PopUpChanged(const PopUpChangeEvent&) {}
};

// Attaches the object it is part of, as every item observer kind it implements, to all items of a
// panel.
class DG_DLL_EXPORT CompoundItemObserver {
public:
    virtual ~CompoundItemObserver();
    void AttachToAllItems(const Panel& panel);
    void DetachFromAllItems(const Panel& panel);
};

class DG_DLL_EXPORT Panel {
public:
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;
    virtual ~Panel();

    Int16 GetResourceId() const;
    GS::UniString GetTitle() const;
    Int32 GetWidth() const;
    Int32 GetHeight() const;
    Int16 GetItemCount() const;
    // False when the layout could not be read; such a dialog is never shown.
    bool IsValid() const;

    void Attach(PanelObserver& observer);
    void Detach(PanelObserver& observer);

    Impl::DialogModel& GetModel() const { return *model; }

protected:
    Panel(GSResModule resModule, Int16 resId, GSResModule iconResModule);

private:
    std::unique_ptr<Impl::DialogModel> model;
};

class DG_DLL_EXPORT Dialog : public Panel {
public:
    void SetGrowType(GrowType growType);
    GrowType GetGrowType() const;
    // Grows the dialog by the given amounts (negative shrinks) around `fixPoint`; the observers'
    // resize notifications follow.
    void Resize(Int32 horizontalChange, Int32 verticalChange, FixPoint fixPoint = TopLeft,
                bool keepOldSize = false);

    ~Dialog() override;

protected:
    using Panel::Panel;
};

class DG_DLL_EXPORT ModalDialog : public Dialog {
public:
    ModalDialog(GSResModule resModule, Int16 resId, GSResModule iconResModule);
    ~ModalDialog() override;

    // Runs the modal loop until a close request; true when it was closed with Accept.
    bool Invoke();
    void PostCloseRequest(ModalResponse response);
};

// A handle on item `index` of a panel. Several handles may stand for one item; events name the
// handle constructed last for the item.
class DG_DLL_EXPORT Item {
public:
    Item(const Panel& panel, Int16 index);
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    virtual ~Item();

    Int16 GetIndex() const { return index; }
    const Panel* GetPanel() const { return panel; }
    bool IsValid() const; // the panel has such an item

    void Attach(ItemObserver& observer);
    void Detach(ItemObserver& observer);

    void Enable() { SetStatus(true); }
    void Disable() { SetStatus(false); }
    void SetStatus(bool enabled);
    bool IsEnabled() const;

    void Move(Int32 horizontalChange, Int32 verticalChange);
    void Resize(Int32 horizontalChange, Int32 verticalChange);
    Int32 GetX() const;
    Int32 GetY() const;
    Int32 GetWidth() const;
    Int32 GetHeight() const;

    GS::UniString GetText() const;
    void SetText(const GS::UniString& text);

private:
    const Panel* panel;
    Int16 index;
};

class DG_DLL_EXPORT Button : public Item {
public:
    Button(const Panel& panel, Int16 index);
    ~Button() override;
};

class DG_DLL_EXPORT LeftText : public Item {
public:
    LeftText(const Panel& panel, Int16 index);
    ~LeftText() override;
};

class DG_DLL_EXPORT Separator : public Item {
public:
    Separator(const Panel& panel, Int16 index);
    ~Separator() override;
};

class DG_DLL_EXPORT IconItem : public Item {
public:
    IconItem(const Panel& panel, Int16 index);
    ~IconItem() override;
};

class DG_DLL_EXPORT CheckBox : public Item {
public:
    CheckBox(const Panel& panel, Int16 index);
    ~CheckBox() override;
    bool IsChecked() const;
    void SetState(bool checked);
};

// A pop-up choice. Its items count from 1; 0 in DeleteItem stands for all items.
class DG_DLL_EXPORT PopUp : public Item {
public:
    static constexpr Int16 AllItems = 0;
    static constexpr Int16 TopItem = 1;
    static constexpr Int16 BottomItem = -1;
    // Item numbers are 16-bit: an insert past this many entries is refused.
    static constexpr Int16 MaxItemCount = 32767;

    PopUp(const Panel& panel, Int16 index);
    ~PopUp() override;

    void AppendItem();
    void InsertItem(Int16 itemIndex); // a new empty item that becomes item `itemIndex`
    void DeleteItem(Int16 itemIndex);
    Int16 GetItemCount() const;

    void SetItemText(Int16 itemIndex, const GS::UniString& text);
    GS::UniString GetItemText(Int16 itemIndex) const;

    void SelectItem(Int16 itemIndex);
    Int16 GetSelectedItem() const; // 0 when none is selected

    void EnableItem(Int16 itemIndex);
    void DisableItem(Int16 itemIndex);
    bool IsItemEnabled(Int16 itemIndex) const;
};

// A modal warning with up to three buttons (empty texts show no button); answers the button's
// number.
DG_DLL_EXPORT AlertResponse WarningAlert(const GS::UniString& largeText, const GS::UniString& smallText,
                                         const GS::UniString& button1Text,
                                         const GS::UniString& button2Text = GS::UniString(),
                                         const GS::UniString& button3Text = GS::UniString());

} // namespace DG

// A modal alert; `alertType` -1 is an error. Answers the number of the button pressed.
DG_DLL_EXPORT Int16 DGAlert(Int16 alertType, const GS::UniString& largeText, const GS::UniString& smallText,
                            const GS::UniString& guideText, const GS::UniString& button1Text,
                            const GS::UniString& button2Text, const GS::UniString& button3Text);

// Dialog user data kept under the host's per-user registry key. Retrieve copies at most `size`
// bytes into `data` and answers the number of bytes stored under `key` (0 when there is none); a
// stored entry of another size is not copied.
DG_DLL_EXPORT Int32 DGRetrieveUserDataFromRegistry(const GS::UniString& key, void* data, Int32 size);
DG_DLL_EXPORT bool DGStoreUserDataToRegistry(const GS::UniString& key, const void* data, Int32 size);
