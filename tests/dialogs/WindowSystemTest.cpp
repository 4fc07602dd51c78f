// The host's window system as DG sees it: a stand-in window that behaves as the real controls do
// (a button click is reported back, a check box toggles itself), so that what DG does with the
// window, and what it lets the window do to the dialog, can be checked without a window system.
#include "TestSupport.hpp"

#include "DG/DialogWindow.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Puts a fake window between the driver's session and the dialog, and checks both directions of
// traffic. What the session does goes to FakeWindow, which logs the call and passes it on through
// DG::WindowedDialog as a user's action; the dialog then tells ObservedDialog, which notes the
// event. Reads come back through the window with marked values, so a test can tell them from the
// dialog's own state. The fixture owns the WindowLog that the fake system and its windows write to
// by reference, so it outlives them.
constexpr Int16 kOk = 1, kLabel = 3, kPopup = 4;

struct WindowLog {
    std::vector<std::string> calls;
    // Windows alive now: raised by FakeWindow's constructor and lowered by its destructor, so 0
    // after Invoke shows that the window was destroyed.
    int open = 0;
};

// Changes nothing in the dialog directly; user actions go through the WindowedDialog member, which
// decides whether they take effect.
class FakeWindow final : public DG::DialogWindow {
public:
    FakeWindow(DG::ModalDialog& dialog, WindowLog& log) : dialog(dialog), log(log) { ++log.open; }
    ~FakeWindow() override { --log.open; }

    void Click(Int16 item) override {
        log.calls.push_back("click " + std::to_string(item));
        const DG::ItemState* state = dialog.FindItem(item);
        // FindItem may give null for an unknown item. Such an item, like every kind other than a
        // check box, is passed on as a button click and left to the dialog to judge.
        if (state != nullptr && state->kind == DG::ItemKind::CheckBox)
            dialog.UserSetCheckBox(item, !state->checked);
        else
            dialog.UserClickedButton(item);
    }
    void SelectEntry(Int16 item, Int16 entry) override {
        log.calls.push_back("select " + std::to_string(item) + " " + std::to_string(entry));
        dialog.UserChosePopUpEntry(item, entry);
    }
    void ResizeBy(Int32 horizontalChange, Int32 verticalChange) override {
        log.calls.push_back("resize");
        // The dialog is told the new total size, not the change: 360x150 resized by 40 and 0 is
        // reported as 400x150, from which the observer hears "40 0".
        dialog.UserResized(dialog.GetWidth() + horizontalChange, dialog.GetHeight() + verticalChange);
    }
    void Close() override {
        log.calls.push_back("close");
        dialog.UserClosed();
    }
    // The control shows what the model holds, its text marked so that reads from it can be told.
    DG::ItemState ReadItem(const DG::ItemState& modelState) const override {
        DG::ItemState shown = modelState;
        shown.text = GS::UniString("window: ") + modelState.text;
        return shown;
    }
    void ReadSize(Int32& width, Int32& height) const override {
        // The offset marks the size as the window's: a dialog 360 wide reads as 1360 through the
        // window.
        width = dialog.GetWidth() + 1000;
        height = dialog.GetHeight() + 1000;
    }

private:
    DG::WindowedDialog dialog;
    WindowLog& log;
};

class FakeWindowSystem final : public DG::DialogWindowSystem {
public:
    FakeWindowSystem(WindowLog& log, bool alertWindows) : log(log), alertWindows(alertWindows) {}

    std::unique_ptr<DG::DialogWindow> OpenDialogWindow(DG::ModalDialog& dialog) override {
        log.calls.push_back("open " + std::to_string(dialog.GetResourceId()));
        return std::make_unique<FakeWindow>(dialog, log);
    }
    // Returning false means no alert window was shown and leaves the answer to the driver. The
    // call is logged in both cases, so a test can see that the window system was asked first.
    bool RunAlertWindow(const DG::AlertRequest& alert, DG::DialogDriver& driver,
                        DG::AlertResponse& answer) override {
        log.calls.push_back("alert window");
        if (!alertWindows)
            return false;
        // The person pressed the window's first button, whatever the driver would have answered.
        driver.RunAlert(alert);
        // The driver's own answer, 2 in the alert test, is dropped; the caller must get 1.
        answer = 1;
        return true;
    }

private:
    WindowLog& log;
    bool alertWindows;
};

// Installs a window system for one scope. The end of the scope leaves no system at all rather than
// the one before, so these scopes must not be nested.
class ScopedWindowSystem {
public:
    explicit ScopedWindowSystem(std::unique_ptr<DG::DialogWindowSystem> windows) {
        DG::SetDialogWindowSystem(std::move(windows));
    }
    ~ScopedWindowSystem() { DG::SetDialogWindowSystem(nullptr); }
    ScopedWindowSystem(const ScopedWindowSystem&) = delete;
    ScopedWindowSystem& operator=(const ScopedWindowSystem&) = delete;
};

// The export settings dialog with observers that note what they hear.
class ObservedDialog : public DG::ModalDialog,
                       public DG::PanelObserver,
                       public DG::ButtonItemObserver,
                       public DG::CompoundItemObserver,
                       public DG::PopUpObserver {
public:
    ObservedDialog() : DG::ModalDialog(1, kExportDialog, kIconModule), ok(*this, kOk), popup(*this, kPopup) {
        Attach(*this);
        // Listens to all items, not just OK and the pop-up, so that an event from any other item
        // would show up in events too.
        AttachToAllItems(*this);
        for (const char* name : {"Alpha", "Beta", "Gamma"}) {
            popup.AppendItem();
            popup.SetItemText(popup.GetItemCount(), name);
        }
        // Beta becomes the disabled entry, between the enabled Alpha (1, selected at the start)
        // and Gamma (3).
        popup.DisableItem(2);
    }
    // Detaches in the destructor body, while the items and the dialog base still exist.
    ~ObservedDialog() override {
        Detach(*this);
        DetachFromAllItems(*this);
    }

    std::vector<std::string> events;
    DG::Button ok;
    DG::PopUp popup;

private:
    void PanelResized(const DG::PanelResizeEvent& event) override {
        events.push_back("resized " + std::to_string(event.GetHorizontalChange()) + " " +
                         std::to_string(event.GetVerticalChange()));
    }
    void ButtonClicked(const DG::ButtonClickEvent& event) override {
        // Notes the index of whichever item was clicked, though only OK closes the dialog.
        events.push_back("click " + std::to_string(event.GetSource()->GetIndex()));
        if (event.GetSource() == &ok)
            PostCloseRequest(DG::Accept);
    }
    void PopUpChanged(const DG::PopUpChangeEvent& event) override {
        events.push_back("popup to " + std::to_string(event.GetSource()->GetSelectedItem()));
    }
};

class WindowSystem : public testing::Test {
protected:
    // Declared first, so the layouts are there before a test body creates its dialog and go after
    // the other members.
    ScopedLayouts resources{{{kExportDialog, ExportSettingsLayout()}}};
    TranscriptCapture transcript;
    WindowLog log;
};

TEST_F(WindowSystem, TheSessionActsAndReadsThroughTheDialogsWindow) {
    ScopedWindowSystem windows(std::make_unique<FakeWindowSystem>(log, true));
    ObservedDialog dialog;
    // Without a grow type that permits it, the 40 wider resize below would be ignored, as the next
    // test shows for a dialog left at its default.
    dialog.SetGrowType(DG::HGrow);
    ScopedDriver driver(DG::CreateProgrammaticDriver(
        [&](DG::DialogSession& session) {
            // The window is already open when the driver's callback starts.
            EXPECT_EQ(log.open, 1);
            EXPECT_EQ(session.GetItem(kLabel).text.ToUtf8(), "window: SAF Translator for Export");
            EXPECT_EQ(session.GetWidth(), 1360) << "the size is the window's";
            EXPECT_TRUE(session.SelectPopUpEntry(kPopup, 3));
            EXPECT_TRUE(session.ResizeByUser(40, 0));
            // Comes last because OK closes the dialog.
            EXPECT_TRUE(session.Click(kOk));
        },
        nullptr));
    EXPECT_TRUE(dialog.Invoke());
    EXPECT_EQ(log.calls, (std::vector<std::string>{"open 7001", "select 4 3", "resize", "click 1"}));
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"popup to 3", "resized 40 0", "click 1"}));
    // The dialog object still exists here, so the window's life ends with Invoke and not with the
    // dialog.
    EXPECT_EQ(log.open, 0) << "the window goes when the dialog closes";
    // 400 is 360 plus the resize of 40. Had the size been read from the window, it would be
    // 1400x1150.
    EXPECT_NE(transcript.Text().find("dialog 7001 \"TRIQ Engineer Export Settings\" 400x150"),
              std::string::npos)
        << "the transcript shows the dialog's own state:\n"
        << transcript.Text();
}

// Calls WindowedDialog directly, as a misbehaving window might. Each act must leave size,
// selection and close state as they were and reach no observer. With three entries of which 2 is
// disabled and 1 is selected, choosing 0, 1, 2 or 4 must all come to nothing.
TEST_F(WindowSystem, AWindowCannotDoWhatNoUserCould) {
    const struct {
        const char* description;
        std::function<void(DG::WindowedDialog&)> act;
    } cases[] = {
        {"a disabled entry", [](auto& d) { d.UserChosePopUpEntry(kPopup, 2); }},
        {"an entry past the last", [](auto& d) { d.UserChosePopUpEntry(kPopup, 4); }},
        {"entry 0", [](auto& d) { d.UserChosePopUpEntry(kPopup, 0); }},
        {"the entry already chosen", [](auto& d) { d.UserChosePopUpEntry(kPopup, 1); }},
        {"an entry of a button", [](auto& d) { d.UserChosePopUpEntry(kOk, 1); }},
        {"a click on a static text", [](auto& d) { d.UserClickedButton(kLabel); }},
        {"a click on an item that does not exist", [](auto& d) { d.UserClickedButton(9); }},
        {"a check of a button", [](auto& d) { d.UserSetCheckBox(kOk, true); }},
        {"a resize the grow type forbids",
         [](auto& d) { d.UserResized(d.GetWidth() + 40, d.GetHeight() + 10); }},
    };
    for (const auto& testCase : cases) {
        ObservedDialog dialog;
        ScopedDriver driver(DG::CreateProgrammaticDriver(
            [&](DG::DialogSession& session) {
                // Wraps the running dialog in the same type FakeWindow holds, without a window
                // system being installed.
                DG::WindowedDialog windowed(session.GetDialog());
                testCase.act(windowed);
                EXPECT_EQ(windowed.GetWidth(), 360) << testCase.description;
                EXPECT_EQ(windowed.GetHeight(), 150) << testCase.description;
                EXPECT_EQ(windowed.FindItem(kPopup)->selectedEntry, 1) << testCase.description;
                EXPECT_FALSE(session.IsCloseRequested()) << testCase.description;
                session.CloseByUser();
            },
            nullptr));
        EXPECT_FALSE(dialog.Invoke()) << testCase.description;
        // front() is evaluated only when the check fails, that is when events has an element; on
        // an empty vector it would be undefined.
        EXPECT_TRUE(dialog.events.empty()) << testCase.description << ": " << dialog.events.front();
    }
}

// The driver would answer 2 (Discard) and the fake window answers 1 (Save), so the number returned
// tells which of them decided.
TEST_F(WindowSystem, AnAlertIsAnsweredOnItsWindowOrByTheDriver) {
    for (const bool alertWindows : {true, false}) {
        // The fixture's log and transcript are shared by both rounds; without clearing, the second
        // would still hold the first one's lines.
        log.calls.clear();
        transcript.lines.clear();
        ScopedWindowSystem windows(std::make_unique<FakeWindowSystem>(log, alertWindows));
        ScopedDriver driver(DG::CreateProgrammaticDriver(nullptr, [](const DG::AlertRequest&) { return 2; }));
        const DG::AlertResponse answer = DG::WarningAlert("Save?", "", "Save", "Discard");
        EXPECT_EQ(answer, alertWindows ? 1 : 2) << "alert windows " << alertWindows;
        EXPECT_EQ(log.calls, std::vector<std::string>{"alert window"});
        // The transcript must record the answer the caller got, also when the window overrode the
        // driver.
        EXPECT_NE(transcript.Text().find(alertWindows ? "-> 1 \"Save\"" : "-> 2 \"Discard\""),
                  std::string::npos)
            << transcript.Text();
    }
}

// Makes the same reads as the first test, but with no window they give the dialog's own values:
// the text without its "window: " mark and a width of 360 instead of 1360.
TEST_F(WindowSystem, WithoutASystemDialogsHaveNoWindow) {
    ScopedWindowSystem windows(nullptr);
    ObservedDialog dialog;
    ScopedDriver driver(DG::CreateProgrammaticDriver(
        [](DG::DialogSession& session) {
            EXPECT_EQ(session.GetItem(kLabel).text.ToUtf8(), "SAF Translator for Export");
            EXPECT_EQ(session.GetWidth(), 360);
            session.CloseByUser();
        },
        nullptr));
    EXPECT_FALSE(dialog.Invoke());
    EXPECT_TRUE(log.calls.empty());
}

} // namespace
