/*
 * Tests the dialog library by playing the user against dialogs built from in-memory layouts. The
 * fixture provides the layouts and captures the transcript; `Run` installs a driver whose callback
 * clicks, selects, resizes and closes while `Invoke` is running. `ChooserDialog` observes itself
 * and turns each notification into a text, so most tests compare a list of events with the
 * expected one. Misuse of the library is checked through `GS::BoundaryFaults::Recorder`, which
 * must be alive when the fault happens and whose `Take` hands over the messages gathered so far.
 */
#include "TestSupport.hpp"

#include "GS/BoundaryFaults.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Item numbers in the export dialog's layout. They count from 1, and the layout has 8 items: 7 is
// a further text and 8 the separator.
constexpr Int16 kOk = 1, kCancel = 2, kLabel = 3, kPopup = 4, kDetails = 5, kIcon = 6;

std::string Number(const DG::Item* item) {
    return item == nullptr ? "null" : std::to_string(item->GetIndex());
}

// Built the way the add-on builds its dialogs: the dialog observes itself and its items.
class ChooserDialog : public DG::ModalDialog,
                      public DG::PanelObserver,
                      public DG::ButtonItemObserver,
                      public DG::CompoundItemObserver,
                      public DG::PopUpObserver {
public:
    // The item members are bound by number to items the base class has already created from the
    // layout. Attaching before the entries are added is harmless, since changes made from code are
    // not announced. "Alpha", the first to arrive, becomes the selection.
    ChooserDialog()
        : DG::ModalDialog(1, kExportDialog, 1), ok(*this, kOk), cancel(*this, kCancel), popup(*this, kPopup),
          details(*this, kDetails) {
        Attach(*this);
        AttachToAllItems(*this);
        for (const char* name : {"Alpha", "Beta", "Gamma"}) {
            popup.AppendItem();
            popup.SetItemText(popup.GetItemCount(), name);
        }
    }
    // Both detach calls are needed, one for the panel and one for the items. Without them the
    // observer parts and the dialog would report a fault on destruction, as
    // `ADialogThatObservesItselfDetachesBeforeItGoes` shows.
    ~ChooserDialog() override {
        Detach(*this);
        DetachFromAllItems(*this);
    }

    std::vector<std::string> events;
    DG::Button ok;
    DG::Button cancel;
    DG::PopUp popup;
    DG::Button details;

private:
    void PanelOpened() override { events.push_back("opened"); }
    void PanelClosed() override { events.push_back("closed"); }
    void PanelResizing(const DG::PanelResizeEvent& event) override { Note("resizing", event); }
    // The library does not lay out items by itself, so the dialog does it here. `Move` and
    // `Resize` take differences, not positions: a resize by 40 moves OK from 255 to 295 and widens
    // the pop-up from 230 to 270.
    void PanelResized(const DG::PanelResizeEvent& event) override {
        Note("resized", event);
        ok.Move(event.GetHorizontalChange(), event.GetVerticalChange());
        popup.Resize(event.GetHorizontalChange(), 0);
    }
    void PanelResizeExited(const DG::PanelResizeEvent& event) override { Note("exited", event); }
    void Note(const char* what, const DG::PanelResizeEvent& event) {
        EXPECT_EQ(event.GetSource(), this);
        events.push_back(std::string(what) + " " + std::to_string(event.GetHorizontalChange()) + " " +
                         std::to_string(event.GetVerticalChange()));
    }
    void ButtonClicked(const DG::ButtonClickEvent& event) override {
        const DG::Button* source = event.GetSource();
        // Several handle objects can be bound to one item. Comparing addresses tells whether the
        // event names one of this dialog's members or a handle made elsewhere for the same item
        // number.
        const bool member = source == &ok || source == &cancel || source == &details;
        events.push_back("click " + Number(source) + (member ? "" : " (other handle)"));
        // The address decides here too: a click reported through another handle on item 1 would be
        // recorded but would not close the dialog.
        if (event.GetSource() == &ok)
            PostCloseRequest(DG::Accept);
        else if (event.GetSource() == &cancel)
            PostCloseRequest(DG::Cancel);
    }
    void PopUpChanged(const DG::PopUpChangeEvent& event) override {
        events.push_back("popup " + Number(event.GetSource()) + " from " +
                         std::to_string(event.GetPreviousSelection()) + " to " +
                         std::to_string(event.GetSource()->GetSelectedItem()));
    }
};

class Dialogs : public testing::Test {
protected:
    // Members of the fixture, so the layouts are in place before a test body builds its first
    // dialog and outlive the dialogs local to that body.
    ScopedLayouts resources{
        {{kExportDialog, ExportSettingsLayout()}, {kInformationDialog, InformationLayout()}}};
    TranscriptCapture transcript;

    // Runs `dialog` with `act` as the user; answers what Invoke answered.
    static bool Run(DG::ModalDialog& dialog, const std::function<void(DG::DialogSession&)>& act) {
        // The driver is installed just for this call and taken away on return, so each `Run` has
        // its own user.
        ScopedDriver driver(DG::CreateProgrammaticDriver(act, nullptr));
        return dialog.Invoke();
    }
};

// The state of a pop-up as "Text(disabled)*" entries, "*" marking the selection.
std::vector<std::string> Entries(const DG::PopUp& popup) {
    std::vector<std::string> entries;
    // Counts in `Int32` so that the loop can step past the largest `Int16` without overflow. The
    // mark for a disabled entry precedes the one for the selection, as in "Select
    // translator(disabled)*".
    for (Int32 number = 1; number <= popup.GetItemCount(); ++number) {
        const auto i = static_cast<Int16>(number);
        std::string entry = popup.GetItemText(i).ToUtf8();
        if (!popup.IsItemEnabled(i))
            entry += "(disabled)";
        if (popup.GetSelectedItem() == i)
            entry += "*";
        entries.push_back(entry);
    }
    return entries;
}

TEST_F(Dialogs, InvokeEndsWithTheFirstCloseRequest) {
    const struct {
        const char* description;
        std::function<void(DG::DialogSession&)> act;
        bool accepted;
        std::vector<std::string> events;
        // How many complaints the driver must hold after `Invoke`. It is 1 only where the callback
        // returns without closing the dialog.
        std::size_t driverErrors;
    } cases[] = {
        {"OK", [](auto& s) { EXPECT_TRUE(s.Click(kOk)); }, true, {"opened", "click 1", "closed"}, 0},
        {"Cancel", [](auto& s) { EXPECT_TRUE(s.Click(kCancel)); }, false, {"opened", "click 2", "closed"}, 0},
        {"close box", [](auto& s) { s.CloseByUser(); }, false, {"opened", "closed"}, 0},
        {"a later request changes nothing",
         [](auto& s) {
             EXPECT_TRUE(s.Click(kCancel));
             // The session hands out the dialog by its base type, and posting a request directly
             // needs the derived one. The cast is to a reference, so a wrong type would throw.
             // Accept comes after Cancel here and must not turn the result into true.
             dynamic_cast<ChooserDialog&>(s.GetDialog()).PostCloseRequest(DG::Accept);
             EXPECT_FALSE(s.Click(kOk)) << "a closing dialog takes no clicks";
         },
         false,
         {"opened", "click 2", "closed"},
         0},
        {"left open by the driver",
         [](auto& s) { EXPECT_TRUE(s.Click(kDetails)); },
         false,
         {"opened", "click 5", "closed"},
         1},
    };
    for (const auto& testCase : cases) {
        ChooserDialog dialog;
        // Installed here instead of through `Run` because the driver's errors are read after
        // `Invoke` has returned.
        ScopedDriver driver(DG::CreateProgrammaticDriver(testCase.act, nullptr));
        EXPECT_EQ(dialog.Invoke(), testCase.accepted) << testCase.description;
        EXPECT_EQ(dialog.events, testCase.events) << testCase.description;
        EXPECT_EQ(driver->GetErrors().size(), testCase.driverErrors) << testCase.description;
    }
}

TEST_F(Dialogs, EventsNameTheNewestLiveHandle) {
    ChooserDialog dialog;
    // A second handle on item 5, bound after the member `details`. While both live, a click is
    // reported through this one, hence "(other handle)" in the first event.
    auto newer = std::make_unique<DG::Button>(dialog, kDetails);
    Run(dialog, [&](DG::DialogSession& session) {
        ASSERT_TRUE(session.Click(kDetails));
        // Destroyed while the dialog is running. The next click falls back to the older handle,
        // `details`, and needs no new binding.
        newer.reset();
        ASSERT_TRUE(session.Click(kDetails));
        ASSERT_TRUE(session.Click(kCancel));
    });
    EXPECT_EQ(dialog.events,
              (std::vector<std::string>{"opened", "click 5 (other handle)", "click 5", "click 2", "closed"}));
}

TEST_F(Dialogs, ObserversHearOnlyWhileAttached) {
    struct Clicks : DG::ButtonItemObserver {
        int count = 0;
        void ButtonClicked(const DG::ButtonClickEvent&) override { ++count; }
    };
    ChooserDialog dialog;
    // Three observers on one button: one attached twice, one attached and detached again, and one
    // that dies while attached. The single click on Details must reach just the first, and once.
    Clicks attached, detached;
    auto gone = std::make_unique<Clicks>();
    dialog.details.Attach(attached);
    dialog.details.Attach(attached); // once only
    dialog.details.Attach(detached);
    dialog.details.Detach(detached);
    dialog.details.Attach(*gone);
    {
        // Limits the recording to the destruction below, which is expected to be a fault. The
        // click that follows shows that the dead observer is no longer called.
        GS::BoundaryFaults::Recorder faults;
        gone.reset(); // destroyed while attached: a fault, and forgotten
        EXPECT_EQ(faults.Take(),
                  std::vector<std::string>{"DG::ItemObserver: destroyed while still attached to "
                                           "dialog 7001 item(s) 5; detach it (Item::Detach, "
                                           "DetachFromAllItems) first"});
    }
    Run(dialog, [](DG::DialogSession& session) {
        ASSERT_TRUE(session.Click(kDetails));
        ASSERT_TRUE(session.Click(kOk));
    });
    EXPECT_EQ(attached.count, 1);
    EXPECT_EQ(detached.count, 0);

    // Removes the dialog as an observer of its items but not of its panel, so "opened" and
    // "closed" still arrive. With `ButtonClicked` no longer called, OK does not close the dialog,
    // and the session has to close it.
    dialog.DetachFromAllItems(dialog);
    dialog.events.clear();
    Run(dialog, [](DG::DialogSession& session) {
        ASSERT_TRUE(session.Click(kOk));
        ASSERT_TRUE(session.SelectPopUpEntry(kPopup, 2));
        session.CloseByUser();
    });
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"opened", "closed"})) << "detached from all items";
    // Locals are destroyed in reverse order, so `attached` goes before `dialog`. Left attached, it
    // would cause the same fault as `gone`.
    dialog.details.Detach(attached);
}

TEST_F(Dialogs, OnlyTheUsersChoiceOfAnotherEntryIsAnnounced) {
    ChooserDialog dialog;
    dialog.popup.SelectItem(3); // from code: nobody hears of it
    Run(dialog, [](DG::DialogSession& session) {
        // Choosing the entry that is already selected succeeds but announces nothing. The choice
        // after it is announced as "from 3 to 1": the event carries the old number, and the pop-up
        // already holds the new one.
        ASSERT_TRUE(session.SelectPopUpEntry(kPopup, 3)); // already selected
        ASSERT_TRUE(session.SelectPopUpEntry(kPopup, 1));
        ASSERT_TRUE(session.Click(kOk));
    });
    EXPECT_EQ(dialog.events,
              (std::vector<std::string>{"opened", "popup 4 from 3 to 1", "click 1", "closed"}));
}

TEST_F(Dialogs, TheUserCannotActWhereNoUserCould) {
    const struct {
        const char* description;
        std::function<bool(DG::DialogSession&, std::string&)> act;
        const char* error;
    } cases[] = {
        {"a disabled button", [](auto& s, auto& e) { return s.Click(kOk, &e); },
         "item 1 (button \"OK\") of dialog 7001 \"TRIQ Engineer Export Settings\" is disabled"},
        {"a static text", [](auto& s, auto& e) { return s.Click(kLabel, &e); }, "cannot be clicked"},
        {"an icon", [](auto& s, auto& e) { return s.Click(kIcon, &e); }, "cannot be clicked"},
        {"an item that does not exist", [](auto& s, auto& e) { return s.Click(9, &e); },
         "has no item 9 (it has 8)"},
        {"a pop-up entry that does not exist",
         [](auto& s, auto& e) { return s.SelectPopUpEntry(kPopup, 4, &e); }, "has no entry 4 (it has 3)"},
        {"entry 0", [](auto& s, auto& e) { return s.SelectPopUpEntry(kPopup, 0, &e); }, "has no entry 0"},
        {"a disabled entry", [](auto& s, auto& e) { return s.SelectPopUpEntry(kPopup, 2, &e); },
         "entry 2 \"Beta\" of pop-up 4"},
        {"an entry of a button", [](auto& s, auto& e) { return s.SelectPopUpEntry(kCancel, 1, &e); },
         "is not a pop-up"},
        {"a disabled pop-up",
         [](auto& s, auto& e) {
             // Disabled through a temporary handle of the general item class. The state belongs to
             // the item, so it outlasts the handle.
             DG::Item(s.GetDialog(), kPopup).Disable();
             return s.SelectPopUpEntry(kPopup, 1, &e);
         },
         "(popup) of dialog 7001"},
        {"a resize the grow type forbids", [](auto& s, auto& e) { return s.ResizeByUser(40, 0, &e); },
         "cannot be resized horizontally"},
    };
    for (const auto& testCase : cases) {
        // Each case gets the same dialog: OK disabled and entry 2 disabled. The other refusals
        // come from the kind of item, a number out of range or the grow type. Cancel, for
        // instance, is enabled and still refuses an entry because it is a button.
        ChooserDialog dialog;
        dialog.ok.Disable();
        dialog.popup.DisableItem(2);
        Run(dialog, [&](DG::DialogSession& session) {
            std::string error;
            EXPECT_FALSE(testCase.act(session, error)) << testCase.description;
            // A part of the message is enough, so the table can name just the words that matter
            // for the case.
            EXPECT_NE(error.find(testCase.error), std::string::npos) << testCase.description << ": " << error;
            // OK is disabled, so the dialog is ended by its close box. The event list then proves
            // that the refused action reached no observer.
            session.CloseByUser();
        });
        EXPECT_EQ(dialog.events, (std::vector<std::string>{"opened", "closed"})) << testCase.description;
        EXPECT_EQ(dialog.popup.GetSelectedItem(), 1) << testCase.description;
    }
}

TEST_F(Dialogs, PopUpEntriesKeepTheirSelection) {
    using Entries_ = std::vector<std::string>;
    const struct {
        const char* description;
        std::function<void(DG::PopUp&)> edit;
        Entries_ expected;
    } cases[] = {
        {"the first entry to arrive is selected", [](DG::PopUp&) {}, {"A*", "B", "C"}},
        {"inserting before the selection keeps it on its entry",
         [](DG::PopUp& p) {
             p.SelectItem(2);
             // The new entry arrives empty at 1 and pushes the rest down: the selected "B" moves
             // from 2 to 3 and stays selected. The selection follows the entry, not the number.
             p.InsertItem(1);
         },
         {"", "A", "B*", "C"}},
        {"a placeholder at 1, selected and disabled",
         [](DG::PopUp& p) {
             p.SelectItem(3);
             // The steps for a placeholder: make room at the top, select it, name it, then disable
             // it. Disabling does not take the selection away, so the text stays shown while the
             // user cannot choose it again.
             p.InsertItem(DG::PopUp::TopItem);
             p.SelectItem(1);
             p.SetItemText(1, "Select translator");
             p.DisableItem(1);
         },
         {"Select translator(disabled)*", "A", "B", "C"}},
        {"delete 0 deletes all", [](DG::PopUp& p) { p.DeleteItem(DG::PopUp::AllItems); }, {}},
        {"deleting the selection selects the entry in its place",
         [](DG::PopUp& p) {
             p.SelectItem(2);
             // Entry 2 goes and "C" moves up into its place, so the selected number stays 2. When
             // the last entry is deleted there is none to move up, and the number drops from 3 to
             // 2.
             p.DeleteItem(2);
         },
         {"A", "C*"}},
        {"deleting the selected last entry selects the new last",
         [](DG::PopUp& p) {
             p.SelectItem(3);
             p.DeleteItem(DG::PopUp::BottomItem);
         },
         {"A", "B*"}},
        {"deleting before the selection keeps it on its entry",
         [](DG::PopUp& p) {
             p.SelectItem(3);
             p.DeleteItem(1);
         },
         {"B", "C*"}},
        {"inserting at the end", [](DG::PopUp& p) { p.InsertItem(4); }, {"A*", "B", "C", ""}},
        {"re-enabling an entry",
         [](DG::PopUp& p) {
             p.DisableItem(2);
             p.DisableItem(3);
             p.EnableItem(2);
         },
         {"A*", "B", "C(disabled)"}},
        {"out-of-range numbers change nothing",
         [](DG::PopUp& p) {
             // With three entries, 4 is still a valid place to insert, directly behind the last,
             // and 5 is not. For calls that need an existing entry, 4 is already out of range.
             p.InsertItem(5);
             p.InsertItem(0);
             p.DeleteItem(4);
             p.SelectItem(9);
             p.SelectItem(0);
             p.SetItemText(4, "X");
             p.DisableItem(7);
         },
         {"A*", "B", "C"}},
    };
    for (const auto& testCase : cases) {
        DG::ModalDialog dialog(1, kExportDialog, 1);
        DG::PopUp popup(dialog, kPopup);
        EXPECT_EQ(popup.GetSelectedItem(), 0) << "an empty pop-up has no selection";
        for (const char* name : {"A", "B", "C"}) {
            popup.AppendItem();
            // `BottomItem` addresses the entry just appended, whatever its number.
            popup.SetItemText(DG::PopUp::BottomItem, name);
        }
        testCase.edit(popup);
        EXPECT_EQ(Entries(popup), testCase.expected) << testCase.description;
        // The text of the pop-up is that of its selected entry. This also holds after all entries
        // are deleted, when the selected number is 0.
        EXPECT_EQ(popup.GetText(), popup.GetItemText(popup.GetSelectedItem())) << testCase.description;
    }
}

TEST_F(Dialogs, AFullPopUpRefusesFurtherEntries) {
    constexpr Int16 kCapacity = DG::PopUp::MaxItemCount; // a value: the class's member lives in the DLL
    DG::ModalDialog dialog(1, kExportDialog, 1);
    DG::PopUp popup(dialog, kPopup);
    for (Int32 number = 1; number <= kCapacity; ++number) {
        popup.AppendItem();
        // Each entry carries its own number as text, so any shift caused by a refused insert would
        // show in the comparison below.
        popup.SetItemText(DG::PopUp::BottomItem, GS::UniString::FromUtf8(std::to_string(number)));
    }
    popup.SelectItem(DG::PopUp::BottomItem);
    const std::vector<std::string> full = Entries(popup);
    // Tried at the end, at the top and at the last position, since a full pop-up must refuse all
    // three without moving entries or the selection.
    popup.AppendItem();
    popup.InsertItem(DG::PopUp::TopItem);
    popup.InsertItem(kCapacity);
    EXPECT_EQ(popup.GetItemCount(), kCapacity);
    EXPECT_EQ(Entries(popup), full);
    EXPECT_EQ(popup.GetSelectedItem(), kCapacity);
    // Once there is room again it takes an entry.
    popup.DeleteItem(1);
    // One deletion makes room for exactly one entry. The count is full again, and entry 1 is the
    // new one because its text is empty and not a number.
    popup.InsertItem(DG::PopUp::TopItem);
    EXPECT_EQ(popup.GetItemCount(), kCapacity);
    EXPECT_EQ(popup.GetItemText(1).ToUtf8(), "");
}

TEST_F(Dialogs, ItemClassesBindOnlyItemsOfTheirType) {
    DG::ModalDialog dialog(1, kExportDialog, 1);
    const struct {
        const char* description;
        // Binding is wrapped in a function so that it happens inside the loop, under that case's
        // recorder. The general item class is the return type because the cases create different
        // classes.
        std::function<std::unique_ptr<DG::Item>()> bind;
        const char* fault; // null: none
    } cases[] = {
        {"a button on a button", [&] { return std::make_unique<DG::Button>(dialog, kOk); }, nullptr},
        {"a pop-up on a pop-up", [&] { return std::make_unique<DG::PopUp>(dialog, kPopup); }, nullptr},
        {"a text on a text", [&] { return std::make_unique<DG::LeftText>(dialog, kLabel); }, nullptr},
        {"an icon on an icon", [&] { return std::make_unique<DG::IconItem>(dialog, kIcon); }, nullptr},
        {"a separator on a separator", [&] { return std::make_unique<DG::Separator>(dialog, 8); }, nullptr},
        {"a plain item on anything", [&] { return std::make_unique<DG::Item>(dialog, kIcon); }, nullptr},
        {"a button on a pop-up", [&] { return std::make_unique<DG::Button>(dialog, kPopup); },
         "DG::Button(dialog 7001, item 4): its type is popup; DG::Button binds only button items"},
        {"a pop-up on a button", [&] { return std::make_unique<DG::PopUp>(dialog, kOk); },
         "DG::PopUp(dialog 7001, item 1): its type is button; DG::PopUp binds only popup items"},
        {"a check box on a button", [&] { return std::make_unique<DG::CheckBox>(dialog, kOk); },
         "DG::CheckBox(dialog 7001, item 1): its type is button; DG::CheckBox binds only checkbox items"},
        {"a text on an icon", [&] { return std::make_unique<DG::LeftText>(dialog, kIcon); },
         "DG::LeftText(dialog 7001, item 6): its type is icon; DG::LeftText binds only text items"},
        {"an icon on a separator", [&] { return std::make_unique<DG::IconItem>(dialog, 8); },
         "DG::IconItem(dialog 7001, item 8): its type is separator; DG::IconItem binds only icon items"},
        {"a separator on a text", [&] { return std::make_unique<DG::Separator>(dialog, kLabel); },
         "DG::Separator(dialog 7001, item 3): its type is text; DG::Separator binds only separator items"},
        {"an item that does not exist", [&] { return std::make_unique<DG::Button>(dialog, 9); },
         "DG::Button(dialog 7001, item 9): the dialog has no such item (it has 8)"},
        {"item 0", [&] { return std::make_unique<DG::Button>(dialog, 0); },
         "DG::Button(dialog 7001, item 0): the dialog has no such item (it has 8)"},
    };
    for (const auto& testCase : cases) {
        GS::BoundaryFaults::Recorder faults;
        const std::unique_ptr<DG::Item> item = testCase.bind();
        const std::vector<std::string> expected =
            testCase.fault != nullptr ? std::vector<std::string>{testCase.fault} : std::vector<std::string>{};
        EXPECT_EQ(faults.Take(), expected) << testCase.description;
        // A refused binding does not throw. It reports one fault and leaves a handle that exists
        // but is not valid, and this holds for a wrong type as well as for a missing item.
        EXPECT_EQ(item->IsValid(), testCase.fault == nullptr) << testCase.description;
    }
}

TEST_F(Dialogs, HandlesOfTheWrongKindChangeNothing) {
    DG::ModalDialog dialog(1, kExportDialog, 1);
    GS::BoundaryFaults::Recorder faults; // each binding is a fault, seen above
    DG::PopUp notAPopUp(dialog, kOk);
    DG::CheckBox notACheckBox(dialog, kOk);
    // Calls through invalid handles do nothing and add no faults of their own: the count below
    // stays at 2, one for each binding. The text read through a proper button handle shows that
    // item 1 is unharmed.
    notAPopUp.AppendItem();
    notACheckBox.SetState(true);
    EXPECT_EQ(notAPopUp.GetItemCount(), 0);
    EXPECT_FALSE(notACheckBox.IsChecked());
    EXPECT_EQ(DG::Button(dialog, kOk).GetText(), "OK");
    EXPECT_EQ(faults.Take().size(), 2u);
}

TEST_F(Dialogs, IconsComeFromTheIconResourceModule) {
    {
        GS::BoundaryFaults::Recorder faults;
        DG::ModalDialog right(1, kExportDialog, kIconModule);
        EXPECT_EQ(faults.Take(), std::vector<std::string>{});
    }
    // The icon is looked up when the dialog is constructed, so the fault arises without `Invoke`.
    // Both a neighbouring module number and the invalid one must be refused, and the message names
    // the module that was given.
    for (const GSResModule wrong : {kIconModule + 1, InvalidResModule}) {
        GS::BoundaryFaults::Recorder faults;
        DG::ModalDialog dialog(1, kExportDialog, wrong);
        EXPECT_EQ(faults.Take(),
                  std::vector<std::string>{"DG::ModalDialog: dialog 7001 item 6: icon 32700 is not in "
                                           "the icon resource module " +
                                           std::to_string(wrong) + " the dialog was given"});
    }
}

TEST_F(Dialogs, ObserversLeftAttachedOutliveTheDialog) {
    struct Quiet : DG::PanelObserver, DG::ButtonItemObserver {};
    const struct {
        const char* description;
        bool panel, item, detach;
        const char* fault;
    } cases[] = {
        {"detached in time", true, true, true, nullptr},
        {"a panel observer left", true, false, false,
         "DG::Panel: dialog 7001 destroyed with 1 panel observer(s) and 0 item observer(s) still attached"},
        {"an item observer left", false, true, false,
         "DG::Panel: dialog 7001 destroyed with 0 panel observer(s) and 1 item observer(s) still attached"},
    };
    for (const auto& testCase : cases) {
        // Declared outside the inner block so that the dialog goes first. The fault then comes
        // from the dialog, which counts panel and item observers separately; an observer that dies
        // first reports the fault itself.
        Quiet observer;
        GS::BoundaryFaults::Recorder faults;
        {
            DG::ModalDialog dialog(1, kExportDialog, 1);
            DG::Button details(dialog, kDetails);
            if (testCase.panel)
                dialog.Attach(observer);
            if (testCase.item)
                details.Attach(observer);
            if (testCase.detach) {
                dialog.Detach(observer);
                details.Detach(observer);
            }
        }
        const std::vector<std::string> expected =
            testCase.fault != nullptr ? std::vector<std::string>{testCase.fault} : std::vector<std::string>{};
        EXPECT_EQ(faults.Take(), expected) << testCase.description;
    }
}

TEST_F(Dialogs, ADialogThatObservesItselfDetachesBeforeItGoes) {
    struct Forgetful : DG::ModalDialog, DG::PanelObserver, DG::ButtonItemObserver, DG::CompoundItemObserver {
        Forgetful() : DG::ModalDialog(1, kExportDialog, 1) {
            Attach(*this);
            AttachToAllItems(*this);
        }
    };
    // Bases are destroyed in reverse order, so the panel observer part goes before the dialog part
    // and reports itself. The dialog then counts 0 panel observers. `AttachToAllItems` attached
    // the object to each of the 8 items, hence the 8 in the second message.
    GS::BoundaryFaults::Recorder faults;
    { Forgetful dialog; }
    // The item observer part is a virtual base: it goes after the dialog, which sees it attached.
    EXPECT_EQ(faults.Take(), (std::vector<std::string>{
                                 "DG::PanelObserver: destroyed while still attached to dialog 7001; detach "
                                 "it (Panel::Detach) first",
                                 "DG::Panel: dialog 7001 destroyed with 0 panel observer(s) and 8 item "
                                 "observer(s) still attached"}));
    { ChooserDialog tidy; }
    // The earlier `Take` emptied the recorder, so this covers `ChooserDialog` alone, whose
    // destructor detaches from both the panel and the items.
    EXPECT_EQ(faults.Take(), std::vector<std::string>{});
}

namespace {
// The sink is a plain function pointer and cannot capture a local list, so the messages collect
// here. The test must clear the list before each case.
std::vector<std::string> notModelledCalls;
void NoteNotModelled(const char* message) {
    notModelledCalls.emplace_back(message);
}
} // namespace

// Every fix point keeps a point of the dialog in place on the screen; the size and the items change
// alike. A value that is no fix point is refused; keepOldSize is a call the library does not model.
TEST_F(Dialogs, ResizeFromEveryFixPointAndNotModelledKeepOldSize) {
    const struct {
        Int32 fixPoint;
        bool keepOldSize;
        const char* fault;
        const char* notModelled;
    } cases[] = {
        {DG::TopLeft, false, nullptr, nullptr},
        {DG::TopRight, false, nullptr, nullptr},
        {DG::BottomLeft, false, nullptr, nullptr},
        {DG::BottomRight, false, nullptr, nullptr},
        {DG::Center, false, nullptr, nullptr},
        {0, false,
         "DG::Dialog::Resize(dialog 7001): fix point 0 is none of TopLeft (1) to Center (5); refused",
         nullptr},
        {6, false,
         "DG::Dialog::Resize(dialog 7001): fix point 6 is none of TopLeft (1) to Center (5); refused",
         nullptr},
        {DG::TopLeft, true, nullptr, "DG::Dialog::Resize(dialog 7001): keepOldSize true"},
    };
    // Stays installed beyond this test unless reset, which is why the last line of the test sets
    // it back to null.
    GS::BoundaryFaults::SetNotModelledSink(&NoteNotModelled);
    for (const auto& testCase : cases) {
        ChooserDialog dialog;
        // Set to allow horizontal growth before the recorder starts. A case that leaves the width
        // at 360 therefore does so because of its fix point or `keepOldSize`, not because of the
        // grow type.
        dialog.SetGrowType(DG::HGrow);
        GS::BoundaryFaults::Recorder faults;
        notModelledCalls.clear();
        dialog.Resize(40, 0, static_cast<DG::FixPoint>(testCase.fixPoint), testCase.keepOldSize);
        // A refused fix point and an unmodelled call have the same effect on the dialog: no change
        // of size and no event. They differ in where they are reported.
        const bool resized = testCase.fault == nullptr && testCase.notModelled == nullptr;
        const auto listOf = [](const char* text) {
            return text != nullptr ? std::vector<std::string>{text} : std::vector<std::string>{};
        };
        EXPECT_EQ(faults.Take(), listOf(testCase.fault)) << testCase.fixPoint;
        EXPECT_EQ(notModelledCalls, listOf(testCase.notModelled)) << testCase.fixPoint;
        EXPECT_EQ(dialog.GetWidth(), resized ? 400 : 360) << testCase.fixPoint;
        // A resize that takes place sends three events: resizing, resized and exited.
        EXPECT_EQ(dialog.events.size(), resized ? 3u : 0u) << testCase.fixPoint;
    }
    GS::BoundaryFaults::SetNotModelledSink(nullptr);
}

TEST_F(Dialogs, ItemsMoveResizeAndChangeText) {
    DG::ModalDialog dialog(1, kExportDialog, 1);
    DG::Button details(dialog, kDetails);
    // Differences again. Details starts at 255,35 with size 90x23, so it moves to 295,30 and
    // becomes 100 wide. Its height would be 23 - 30 = -7 and is held at 0.
    details.Move(40, -5);
    details.Resize(10, -30);
    details.SetText("More...");
    EXPECT_EQ(details.GetX(), 295);
    EXPECT_EQ(details.GetY(), 30);
    EXPECT_EQ(details.GetWidth(), 100);
    EXPECT_EQ(details.GetHeight(), 0) << "a size never drops below 0";
    EXPECT_EQ(details.GetText(), "More...");
    DG::Separator separator(dialog, 8);
    // A separator has no text: setting one is accepted and ignored.
    separator.SetText("ignored");
    EXPECT_EQ(separator.GetText(), "");
}

TEST_F(Dialogs, ResizeFollowsTheGrowType) {
    const struct {
        DG::GrowType growType;
        Int32 horizontal, vertical;
        Int32 width, height;
        std::vector<std::string> events;
    } cases[] = {
        {DG::HGrow, 40, 30, 400, 150, {"resizing 40 0", "resized 40 0", "exited 40 0"}},
        {DG::HGrow, 0, 30, 360, 150, {}},
        {DG::VGrow, 40, 30, 360, 180, {"resizing 0 30", "resized 0 30", "exited 0 30"}},
        {DG::HVGrow, -60, 30, 300, 180, {"resizing -60 30", "resized -60 30", "exited -60 30"}},
        {DG::NoGrow, 40, 30, 360, 150, {}},
        {DG::HGrow, -1000, 0, 0, 150, {"resizing -360 0", "resized -360 0", "exited -360 0"}},
    };
    for (const auto& testCase : cases) {
        const std::string description = "grow type " + std::to_string(testCase.growType) + ", resize by " +
                                        std::to_string(testCase.horizontal) + " " +
                                        std::to_string(testCase.vertical);
        ChooserDialog dialog;
        dialog.SetGrowType(testCase.growType);
        EXPECT_EQ(dialog.GetGrowType(), testCase.growType);
        dialog.Resize(testCase.horizontal, testCase.vertical, DG::TopLeft, false);
        EXPECT_EQ(dialog.GetWidth(), testCase.width) << description;
        EXPECT_EQ(dialog.GetHeight(), testCase.height) << description;
        EXPECT_EQ(dialog.events, testCase.events) << description;
        // The observer moves items by the reported change, so the expected values follow from the
        // real width and not from the request. For the last case that is 255 - 360 = -105 for OK:
        // a position may become negative, while the pop-up's width stops at 0.
        const Int32 change = testCase.width - 360;
        EXPECT_EQ(dialog.ok.GetX(), 255 + change) << description << ": moved by the observer";
        EXPECT_EQ(dialog.popup.GetWidth(), std::max(0, 230 + change)) << description << ": never below 0";
    }
}

TEST_F(Dialogs, TheUserResizesLikeCodeDoes) {
    ChooserDialog dialog;
    dialog.SetGrowType(DG::HGrow);
    Run(dialog, [](DG::DialogSession& session) {
        ASSERT_TRUE(session.ResizeByUser(25, 0));
        std::string error;
        // The user's side is stricter than `Resize`: a forbidden direction is refused with a
        // message, where code has it silently dropped. The event list confirms that just the first
        // resize took effect.
        EXPECT_FALSE(session.ResizeByUser(0, 10, &error));
        EXPECT_NE(error.find("cannot be resized vertically"), std::string::npos) << error;
        ASSERT_TRUE(session.Click(kOk));
    });
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"opened", "resizing 25 0", "resized 25 0",
                                                       "exited 25 0", "click 1", "closed"}));
    EXPECT_EQ(dialog.ok.GetX(), 280);
}

TEST_F(Dialogs, TheTranscriptShowsTheStateAtClosing) {
    DG::ModalDialog info(1, kInformationDialog, 1);
    Run(info, [](DG::DialogSession& session) {
        // Item 5 of the information dialog is its check box, not a Details button. The click
        // changes its state, and the transcript lists it as checked.
        ASSERT_TRUE(session.Click(5));
        session.CloseByUser();
    });
    ChooserDialog chooser;
    chooser.ok.Disable();
    chooser.popup.DisableItem(1);
    // Entry 1 was the selection and stays so when disabled, so the selection is moved explicitly.
    chooser.popup.SelectItem(2);
    chooser.SetGrowType(DG::HGrow);
    Run(chooser, [](DG::DialogSession& session) {
        // Done during the run to show that the transcript is taken at closing: it lists the width
        // 370, OK at 265 and the pop-up 240 wide. Cancel stays at 155 because the observer does
        // not move it.
        ASSERT_TRUE(session.ResizeByUser(10, 0));
        ASSERT_TRUE(session.Click(kCancel));
    });
    const std::vector<std::string> expected = {
        "dialog 7000 \"Information\" 360x165",
        "  [1] button \"OK\" at 255,132 size 90x23",
        "  [2] icon 32700 at 15,10 size 18x18",
        "  [3] text \"Model is opening in TRIQ Engineer.\" at 40,5 size 305x23",
        "  [4] text \"To change export settings: ...\" at 40,35 size 305x53",
        "  [5] checkbox \"Don't show this dialog again.\" checked at 15,95 size 330x23",
        "closed: response 2 (cancel)",
        "dialog 7001 \"TRIQ Engineer Export Settings\" 370x150",
        "  [1] button \"OK\" disabled at 265,117 size 90x23",
        "  [2] button \"Cancel\" at 155,117 size 90x23",
        "  [3] text \"SAF Translator for Export\" at 15,5 size 330x23",
        "  [4] popup at 15,35 size 240x23: 1 \"Alpha\" (disabled), 2 \"Beta\" *selected*, 3 \"Gamma\"",
        "  [5] button \"Details...\" at 255,35 size 90x23",
        "  [6] icon 32700 at 15,68 size 18x18",
        "  [7] text \"To edit or create Translators, navigate to the SAF Translators dialog box.\" at 40,65 "
        "size "
        "305x33",
        "  [8] separator at 15,105 size 330x2",
        "closed: response 2 (cancel)",
    };
    // Both dialogs append to the same capture in the order they were run. The close box and the
    // Cancel button end in the same response line.
    EXPECT_EQ(transcript.lines, expected);
}

} // namespace
