// Keys on the real windows (the Windows build, on an X display under Wine), in dialogs of the
// tests' own making: what the add-on's dialogs do not reach. A pop-up with disabled entries among
// enabled ones, and an item 2 that is no enabled push button.
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Drives dialogs through real windows with key presses, then checks which events reached the
// observers and how the dialog closed. The fixture switches dialogs to windows once for the suite
// and serves two small layouts to each test. Run invokes a dialog under a programmatic driver
// whose callback sends keys with Press, while KeysDialog notes clicks and selection changes as
// strings that the tests compare once Invoke has returned. Each callback ends by closing the
// dialog, with Escape, Enter or CloseByUser.
constexpr Int16 kKeysDialog = 100;     // OK, Cancel, a pop-up
constexpr Int16 kCheckBoxDialog = 101; // OK, a check box as item 2
constexpr Int16 kOk = 1, kSecond = 2, kPopup = 3;

// Observes its own items. The button and pop-up members refer to the dialog base, which C++ builds
// before them, so they can be bound to *this in the initialiser list.
class KeysDialog : public DG::ModalDialog, public DG::ButtonItemObserver, public DG::PopUpObserver {
public:
    explicit KeysDialog(bool cancelEnabled)
        : DG::ModalDialog(1, kKeysDialog, 1), ok(*this, kOk), cancel(*this, kSecond), popup(*this, kPopup) {
        ok.Attach(*this);
        cancel.Attach(*this);
        popup.Attach(*this);
        // A, B (disabled), C, D (disabled), E (disabled)
        for (const char* name : {"A", "B", "C", "D", "E"}) {
            popup.AppendItem();
            // Entries count from 1 and the new one is last, so GetItemCount() is the index of the
            // entry just appended.
            popup.SetItemText(popup.GetItemCount(), name);
        }
        // Leaves 1 (A) and 3 (C) as the only entries a key can land on.
        for (Int16 disabled : {2, 4, 5})
            popup.DisableItem(disabled);
        cancel.SetStatus(cancelEnabled);
    }
    // Detaches while the item members still exist; they are destroyed right after this body.
    ~KeysDialog() override {
        ok.Detach(*this);
        cancel.Detach(*this);
        popup.Detach(*this);
    }

    std::vector<std::string> events;
    DG::Button ok;
    DG::Button cancel;
    DG::PopUp popup;

private:
    void ButtonClicked(const DG::ButtonClickEvent& event) override {
        events.push_back(event.GetSource() == &ok ? "click OK" : "click Cancel");
        // The click itself does not close the dialog, this request does: Accept makes Invoke
        // return true, Cancel false.
        PostCloseRequest(event.GetSource() == &ok ? DG::Accept : DG::Cancel);
    }
    void PopUpChanged(const DG::PopUpChangeEvent& event) override {
        // The dialog already holds the new selection when the observer is told, so the old one has
        // to come from the event.
        events.push_back("popup " + std::to_string(event.GetPreviousSelection()) + " to " +
                         std::to_string(popup.GetSelectedItem()));
    }
};

class WindowKeys : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(DG::ShowDialogsAsWindows("", error)) << error;
    }

    // Items are numbered in the order they are added, which is what kOk, kSecond and kPopup rely
    // on: OK is 1, Cancel or the check box 2, the pop-up 3.
    ScopedLayouts resources{{
        {kKeysDialog, LayoutBytes(300, 100, "Keys")
                          .Button(200, 70, 90, 23, "OK")
                          .Button(100, 70, 90, 23, "Cancel")
                          .PopUp(15, 15, 170, 100, 23)
                          .Bytes()},
        {kCheckBoxDialog, LayoutBytes(300, 100, "Check")
                              .Button(200, 70, 90, 23, "OK")
                              .CheckBox(15, 15, 200, 23, "Tick")
                              .Bytes()},
    }};

    // Returns whether the dialog was accepted. The driver's errors are read before the scope ends,
    // because afterwards the default driver is back in place.
    static bool Run(DG::ModalDialog& dialog, const std::function<void(DG::DialogSession&)>& act) {
        ScopedDriver driver(DG::CreateProgrammaticDriver(act, nullptr));
        const bool accepted = dialog.Invoke();
        EXPECT_FALSE(driver->HasError()) << (driver->GetErrors().empty() ? "" : driver->GetErrors()[0]);
        return accepted;
    }

    static void Press(DG::DialogSession& session, DG::Key key) {
        std::string error;
        // A failed ASSERT leaves only Press, not the calling callback, so the remaining keys are
        // still sent and the dialog still gets its closing key.
        ASSERT_TRUE(session.PressKey(key, &error)) << error;
    }
};

// Selection starts at entry 1. Down skips 2 and lands on 3; a second Down finds only 4 and 5, both
// disabled, so it stays and reports no event. End likewise stops at 3, not at 5.
TEST_F(WindowKeys, ThePopUpsKeysPassOverDisabledEntries) {
    using DG::Key;
    const struct {
        const char* description;
        std::vector<Key> keys;
        Int16 selected;
        std::vector<std::string> events;
    } cases[] = {
        {"Down passes over B", {Key::Down}, 3, {"popup 1 to 3"}},
        {"no enabled entry after C: Down stays", {Key::Down, Key::Down}, 3, {"popup 1 to 3"}},
        {"Up passes over B", {Key::Down, Key::Up}, 1, {"popup 1 to 3", "popup 3 to 1"}},
        {"End: the last enabled entry", {Key::End}, 3, {"popup 1 to 3"}},
        {"Home: the first", {Key::End, Key::Home}, 1, {"popup 1 to 3", "popup 3 to 1"}},
    };
    for (const auto& testCase : cases) {
        KeysDialog dialog(true);
        Run(dialog, [&](DG::DialogSession& session) {
            Press(session, Key::Tab); // from OK, the first tab stop, to Cancel
            Press(session, Key::Tab); // and to the pop-up
            for (Key key : testCase.keys)
                Press(session, key);
            // The session's view and the dialog's own selection must agree, and both are checked
            // before Escape closes the dialog.
            EXPECT_EQ(session.GetItem(kPopup).selectedEntry, testCase.selected) << testCase.description;
            EXPECT_EQ(dialog.popup.GetSelectedItem(), testCase.selected) << testCase.description;
            Press(session, Key::Escape);
        });
        std::vector<std::string> expected = testCase.events;
        // The closing Escape clicks the enabled Cancel, so each case ends with this one extra
        // event.
        expected.push_back("click Cancel");
        EXPECT_EQ(dialog.events, expected) << testCase.description;
    }
}

TEST_F(WindowKeys, EscapeClicksItemTwoOnlyWhenItIsAnEnabledPushButton) {
    {
        KeysDialog dialog(true);
        EXPECT_FALSE(Run(dialog, [](DG::DialogSession& session) { Press(session, DG::Key::Escape); }));
        EXPECT_EQ(dialog.events, std::vector<std::string>{"click Cancel"});
    }
    {
        // A disabled Cancel: Escape does nothing, as Windows does with a disabled IDCANCEL.
        KeysDialog dialog(false);
        EXPECT_FALSE(Run(dialog, [](DG::DialogSession& session) {
            Press(session, DG::Key::Escape);
            // Since Escape had no effect here, the dialog needs CloseByUser to end. That too
            // yields a false result, but without a button click, so events stays empty.
            EXPECT_FALSE(session.IsCloseRequested());
            session.CloseByUser();
        }));
        EXPECT_EQ(dialog.events, std::vector<std::string>{});
    }
    {
        // Item 2 is a check box: Escape closes with Cancel and leaves the box as it was.
        DG::ModalDialog dialog(1, kCheckBoxDialog, 1);
        EXPECT_FALSE(Run(dialog, [](DG::DialogSession& session) {
            Press(session, DG::Key::Escape);
            EXPECT_TRUE(session.IsCloseRequested());
            // This dialog is a plain ModalDialog with no observers, so the Cancel response cannot
            // have come from a ButtonClicked handler.
            EXPECT_EQ(session.GetResponse(), DG::Cancel);
        }));
        EXPECT_FALSE(DG::CheckBox(dialog, kSecond).IsChecked());
    }
}

// No closing key is added to the cases: Enter ends in a click on OK or Cancel, and either click
// closes the dialog. With the pop-up focused, Enter falls back to item 1, hence accepted is true.
TEST_F(WindowKeys, EnterPressesTheFocusedPushButtonElseItemOne) {
    const struct {
        const char* description;
        std::vector<DG::Key> keys;
        bool accepted;
        std::vector<std::string> events;
    } cases[] = {
        {"OK has the focus", {DG::Key::Enter}, true, {"click OK"}},
        {"Tab to Cancel", {DG::Key::Tab, DG::Key::Enter}, false, {"click Cancel"}},
        {"Tab over Cancel to the pop-up: OK again",
         {DG::Key::Tab, DG::Key::Tab, DG::Key::Enter},
         true,
         {"click OK"}},
    };
    for (const auto& testCase : cases) {
        KeysDialog dialog(true);
        EXPECT_EQ(Run(dialog,
                      [&](DG::DialogSession& session) {
                          for (DG::Key key : testCase.keys)
                              Press(session, key);
                      }),
                  testCase.accepted)
            << testCase.description;
        EXPECT_EQ(dialog.events, testCase.events) << testCase.description;
    }
}

} // namespace
