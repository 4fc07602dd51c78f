/*
 * Plays dialogs and alerts against scripted, terminal, programmatic and default drivers, and
 * checks what the program got back, which errors were recorded and what text was written. Most
 * scenarios share one small program, RunProgram, which builds a TestDialog or shows an alert per
 * step, while the driver in force supplies the clicks and answers. A driver has to be installed
 * before the program runs. Script entries left unused are reported once Finish is called, so tests
 * that care about them call it after the program. TempStream stands in for the terminal's input
 * and output.
 */
#include "TestSupport.hpp"

#include "Triq/MessageText.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A dialog whose buttons close it (button 1 accepts) unless a handler is given for the button;
// a resize moves button 1, as the add-on's dialogs move theirs.
class TestDialog : public DG::ModalDialog,
                   public DG::PanelObserver,
                   public DG::ButtonItemObserver,
                   public DG::CompoundItemObserver {
public:
    using Handlers = std::map<Int16, std::function<void()>>;

    // In the initializer, the handlers inside the parentheses is the parameter, so the map is
    // moved into the member of the same name. The ModalDialog base is built before the members, so
    // first can bind to item 1 of a dialog that already exists.
    TestDialog(Int16 resId, Handlers handlers = {})
        : DG::ModalDialog(1, resId, 1), handlers(std::move(handlers)), first(*this, 1) {
        const DG::DialogSession view(*this);
        // Items count from 1 and the last number equals the count, hence <=. The loop starts at 2
        // because first already stands for item 1.
        for (Int16 number = 2; number <= view.GetItemCount(); ++number) {
            if (view.GetItem(number).kind == DG::ItemKind::Button)
                others.push_back(std::make_unique<DG::Button>(*this, number));
        }
        Attach(*this);
        AttachToAllItems(*this);
    }
    // The body runs before the members and the base are destroyed, so the observer is detached
    // while the button objects and the dialog still exist.
    ~TestDialog() override {
        Detach(*this);
        DetachFromAllItems(*this);
    }

private:
    // A handler replaces the closing and does not come in addition to it: with a handler for 5, a
    // click on item 5 runs it and the dialog stays open for the next action. Without one, button 1
    // closes with Accept and the others with Cancel, which Invoke turns into true or false.
    void ButtonClicked(const DG::ButtonClickEvent& event) override {
        // A failed ASSERT returns from the function at once, so the source is not dereferenced
        // below when it is null. This works because the function returns void.
        ASSERT_NE(event.GetSource(), nullptr);
        const Int16 number = event.GetSource()->GetIndex();
        const auto handler = handlers.find(number);
        if (handler != handlers.end())
            handler->second();
        else
            PostCloseRequest(number == 1 ? DG::Accept : DG::Cancel);
    }
    // Move takes a distance, not a position. Growing the export dialog by 40 takes its width from
    // 360 to 400 and the button's left edge from 255 to 295, while the top stays at 117; the first
    // scenario checks these numbers.
    void PanelResized(const DG::PanelResizeEvent& event) override {
        first.Move(event.GetHorizontalChange(), 0);
    }

    Handlers handlers;
    DG::Button first; // item 1 is a button in both test layouts
    // Owned here to keep the item objects alive as long as the dialog. Clicks are told apart by
    // the item's index, not through this list.
    std::vector<std::unique_ptr<DG::Button>> others;
};

// Needs a dialog whose item 4 is a pop-up, which is why RunProgram calls it for the export dialog
// alone. The tests count on this order: 1 Alpha, 2 Beta, 3 Gamma, with Alpha selected at the start
// although nothing here selects it.
void FillPopUp(DG::ModalDialog& dialog) {
    DG::PopUp popup(dialog, 4);
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        popup.AppendItem();
        // BottomItem means the entry just appended, so the append has to come first; otherwise the
        // name would go to the entry before it.
        popup.SetItemText(DG::PopUp::BottomItem, name);
    }
}

// Buttons a person might name loosely or ambiguously.
constexpr Int16 kChoicesDialog = 7100;
// Items are numbered in the order of these calls: 1 "Go on...", 2 and 3 "Apply", 4 the check box
// "apply". The tests need both the exact duplicate and the name that differs by case alone, so
// changing a text or the order changes the expected messages.
std::vector<UInt8> ChoicesLayout() {
    return LayoutBytes(300, 100, "Choices")
        .Button(10, 70, 90, 23, "Go on...")
        .Button(110, 70, 90, 23, "Apply")
        .Button(210, 70, 90, 23, "Apply")
        .CheckBox(10, 10, 200, 23, "apply")
        .Bytes();
}

// Members are destroyed in reverse order, so the transcript capture ends before the layouts are
// taken away. Drivers are locals of the test bodies and are gone before either.
class Drivers : public testing::Test {
protected:
    ScopedLayouts resources{{{kExportDialog, ExportSettingsLayout()},
                             {kInformationDialog, InformationLayout()},
                             {kChoicesDialog, ChoicesLayout()}}};
    TranscriptCapture transcript;

    // The program the scenarios play against: "7001", "7000" show those dialogs ("7001" with its
    // pop-up filled and OK disabled when "7001-" is written), "A" shows an alert. Answers each
    // dialog's Invoke result (1/0) and each alert's answer.
    static std::vector<int> RunProgram(const std::vector<std::string>& steps) {
        std::vector<int> results;
        for (const std::string& step : steps) {
            if (step == "A") {
                // Two buttons, 1 "OK" and 2 "Retry"; the empty third text makes no button. When
                // nobody answers, the result is 2, so a 2 in the expected results is either Retry
                // or a cancelled alert.
                results.push_back(DGAlert(DG::kAlertError, "Saved.", "All is well.", "", "OK", "Retry", ""));
                continue;
            }
            // stoi stops at the first character that is not a digit, so "7001-" also gives 7001
            // and the minus is left for the check below. It throws on a step with no leading
            // number, which is why "A" is handled before this line.
            TestDialog dialog(static_cast<Int16>(std::stoi(step)));
            if (dialog.GetResourceId() == kExportDialog)
                FillPopUp(dialog);
            // The Button object is a temporary, but the disabled state belongs to the dialog's
            // item and lasts into Invoke.
            if (step == "7001-")
                DG::Button(dialog, 1).Disable();
            results.push_back(dialog.Invoke() ? 1 : 0);
        }
        return results;
    }

    // Reads the driver in force, not one passed in, so it has to be called while the test's
    // ScopedDriver is still alive.
    std::string Errors() const {
        std::string text;
        for (const std::string& error : DG::GetDialogDriver().GetErrors())
            text += error + "\n";
        return text;
    }
};

// The indented `dialog 7000` block is played while `click "Details..."` is still running, because
// the handler of item 5 invokes the second dialog from inside the click. After it closes, the
// script goes on with the settings dialog. The later `dialog 7000` meets a new TestDialog, whose
// check box is off again, so one click turns it on.
TEST_F(Drivers, AScenarioPlaysNestedDialogsAndAlerts) {
    ScopedDriver driver(Script(R"(# settings, with the information dialog opened from Details
dialog 7001 "TRIQ Engineer Export Settings"
  expect popup 4 selected "Alpha"
  expect item 1 enabled
  select 4 "Gamma"
  select 4 #2          # back to Beta
  resize 40
  expect size 400 150
  expect item 1 rect 295 117 90 23
  click "Details..."
  dialog 7000 "Information"
    expect check 5 off
    check 5 on
    check 5 on         # already on: no click
    expect check 5 on
    click "OK"
  expect popup 4 entries "Alpha" "Beta" "Gamma"
  click 1
alert "OK" expect "Saved."
dialog 7000
  click 5
  expect check 5 on
  cancel
alert 2
)"));
    std::vector<int> nested;
    bool accepted = false;
    {
        // The handler keeps the nested dialog's result in nested, so the test can tell that it ran
        // exactly once and was accepted.
        TestDialog settings(kExportDialog,
                            {{5, [&] { nested.push_back(TestDialog(kInformationDialog).Invoke()); }}});
        FillPopUp(settings);
        // Without this the script's `resize 40` would fail with "cannot be resized horizontally",
        // as one of the error cases below shows.
        settings.SetGrowType(DG::HGrow);
        accepted = settings.Invoke();
        // Read after Invoke has returned: the script chose Gamma first and then #2, and the last
        // choice stays, so Beta is entry 2.
        EXPECT_EQ(DG::PopUp(settings, 4).GetSelectedItem(), 2);
    }
    EXPECT_TRUE(accepted);
    EXPECT_EQ(nested, std::vector<int>{1});
    // The alert is answered by its text "OK" (1), the dialog is cancelled (0) and the second alert
    // is answered by number (2).
    EXPECT_EQ(RunProgram({"A", "7000", "A"}), (std::vector<int>{1, 0, 2}));
    driver->Finish();
    EXPECT_FALSE(driver->HasError()) << Errors();

    const std::string text = transcript.Text();
    // A dialog is written to the transcript when it closes, not when it opens, so the nested
    // dialog stands before the one that opened it.
    const std::size_t information = text.find("dialog 7000 \"Information\" 360x165\n");
    const std::size_t settings = text.find("dialog 7001 \"TRIQ Engineer Export Settings\" 400x150\n");
    ASSERT_NE(information, std::string::npos) << text;
    ASSERT_NE(settings, std::string::npos) << text;
    EXPECT_LT(information, settings) << "the nested dialog closes first";
    // Searching from the settings position skips the nested dialog's record, which comes earlier
    // and could hold similar lines. The 295 shows that the record has the geometry after the
    // resize.
    EXPECT_NE(text.find("  [1] button \"OK\" at 295,117 size 90x23\n", settings), std::string::npos) << text;
    EXPECT_NE(text.find("2 \"Beta\" *selected*", settings), std::string::npos) << text;
    EXPECT_NE(
        text.find("closed: response 1 (accept)\nalert error: \"Saved.\" / \"All is well.\" [1 \"OK\", 2 "
                  "\"Retry\"] -> 1 \"OK\"\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("-> 2 \"Retry\""), std::string::npos) << text;
}

// Each case ends with exactly one error, even when several dialogs or alerts follow it: after the
// first error the rest are cancelled without a message of their own. A cancelled dialog gives 0
// and a cancelled alert 2. Results of 1 belong to dialogs that had closed before the error came
// up.
TEST_F(Drivers, ScriptErrorsNameTheDialogAndCancelTheRest) {
    const std::string settings = "dialog 7001 \"TRIQ Engineer Export Settings\"";
    // The expected messages hold a line number where a script line is to blame, as in
    // "scenario.txt:2:", and none where the script ran out. A quoted line is shown as written,
    // with its trailing # comment.
    const struct {
        const char* description;
        std::string script;
        std::vector<std::string> program;
        std::string error;
        std::vector<int> results;
    } cases[] = {
        {"the script has ended",
         "",
         {"7001", "7000"},
         "scenario.txt: " + settings + " is not answered: the script has ended",
         {0, 0}},
        {"another dialog is expected",
         "dialog 7000\n  click 1\n",
         {"7001", "7000"},
         "scenario.txt:1: " + settings + " is not answered: the script expects `dialog 7000`",
         {0, 0}},
        {"another title is expected",
         "dialog 7001 \"Export\"\n  click 1\n",
         {"7001"},
         "scenario.txt:1: " + settings + " is not answered: the script expects `dialog 7001 \"Export\"`",
         {0}},
        {"an expectation fails",
         "dialog 7001\n  expect item 1 disabled # wrong\n  click 1\n",
         {"7001", "7000"},
         "scenario.txt:2: `expect item 1 disabled # wrong`: expected item 1 of " + settings +
             " to be disabled, but it is enabled",
         {0, 0}},
        {"a disabled button is clicked",
         "dialog 7001\n  click 1\n",
         {"7001-"},
         "scenario.txt:2: `click 1`: item 1 (button \"OK\") of " + settings + " is disabled",
         {0}},
        {"a missing entry is selected",
         "dialog 7001\n  select 4 \"Delta\"\n  click 1\n",
         {"7001"},
         "scenario.txt:2: `select 4 \"Delta\"`: pop-up item 4 of " + settings + " has no entry \"Delta\"",
         {0}},
        {"the dialog cannot grow",
         "dialog 7001\n  resize 10\n  click 1\n",
         {"7001"},
         "scenario.txt:2: `resize 10`: " + settings + " cannot be resized horizontally",
         {0}},
        {"the script ends while the dialog is open",
         "dialog 7001\n  select 4 #2\n",
         {"7001"},
         "scenario.txt: " + settings + " is still open at the end of the script (its block starts at line 1)",
         {0}},
        {"the next block starts while the dialog is open",
         "dialog 7001\n  select 4 #2\ndialog 7000\n  click 1\n",
         {"7001", "7000"},
         "scenario.txt:3: " + settings +
             " is still open where the script expects `dialog 7000` (its block starts at "
             "line 1)",
         {0, 0}},
        {"actions follow a closed dialog",
         "dialog 7001\n  click 1\n  click 2\n",
         {"7001"},
         "scenario.txt:3: `click 2` follows " + settings + ", which has closed (response 1 (accept))",
         {1}},
        {"an alert is not answered",
         "dialog 7001\n  click 1\n",
         {"7001", "A"},
         "scenario.txt: alert \"Saved.\" is not answered: the script has ended",
         {1, 2}},
        {"a dialog comes where an alert is expected",
         "alert 1\n",
         {"7001", "A"},
         "scenario.txt:1: " + settings + " is not answered: the script expects `alert 1`",
         {0, 2}},
        {"an alert lacks the button",
         "alert \"Cancel\"\n",
         {"A"},
         "scenario.txt:1: alert \"Saved.\" has no button \"Cancel\"",
         {2}},
        {"an alert lacks the number",
         "alert 3\n",
         {"A"},
         "scenario.txt:1: alert \"Saved.\" has no button 3",
         {2}},
        {"an alert says something else",
         "alert 1 expect \"Failed.\"\n",
         {"A"},
         "scenario.txt:1: expected the alert \"Failed.\", but it is \"Saved.\"",
         {2}},
        {"entries are left over",
         "dialog 7001\n  click 1\ndialog 7000\n  click 1\n",
         {"7001"},
         "scenario.txt:3: 2 script entries were not used, from `dialog 7000` on",
         {1}},
    };
    for (const auto& testCase : cases) {
        // The capture gathers lines across the whole test, so without clearing it an error from an
        // earlier case would still be found here.
        transcript.lines.clear();
        ScopedDriver driver(Script(testCase.script));
        // The capture has to span Finish as well as the program, since the error about leftover
        // entries is not raised until then. Google Test allows one stderr capture at a time, so it
        // is closed again before the next round.
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunProgram(testCase.program), testCase.results) << testCase.description;
        driver->Finish();
        driver->Finish(); // once only
        const std::string stderrText = testing::internal::GetCapturedStderr();
        // ASSERT, not EXPECT: the next line reads element 0, which must not happen on an empty
        // list.
        ASSERT_EQ(driver->GetErrors().size(), 1u) << testCase.description << "\n" << Errors();
        EXPECT_EQ(driver->GetErrors()[0], testCase.error) << testCase.description;
        EXPECT_NE(stderrText.find("dialog driver: error: " + testCase.error), std::string::npos)
            << testCase.description << ": " << stderrText;
        EXPECT_NE(transcript.Text().find("error: " + testCase.error + "\n"), std::string::npos)
            << testCase.description << ": " << transcript.Text();
    }
}

TEST_F(Drivers, ALongTextIsCutInTheMessages) {
    // The line and its text each echoed once, each cut: the message stays readable.
    const std::size_t length = std::size_t(1) << 20;
    const std::string script = "dialog 7001\n  click \"" + std::string(length, 'A') + "\"\n";
    std::string error;
    std::unique_ptr<DG::DialogDriver> scripted = DG::CreateScriptedDriver(script, "scenario.txt", error);
    ASSERT_NE(scripted, nullptr) << error;
    ScopedDriver driver(std::move(scripted));
    EXPECT_EQ(RunProgram({"7001"}), std::vector<int>{0});
    driver->Finish();
    const std::string errors = Errors();
    // Two cut echoes take about twice the limit, which leaves as much again for the words around
    // them. A single echo of the full text would add over a million bytes.
    EXPECT_LT(errors.size(), 4 * Triq::kShownTextLimit) << errors.size();
    EXPECT_NE(errors.find("has no button or check box \"" + std::string(Triq::kShownTextLimit, 'A') +
                          "\"... (" + std::to_string(length - Triq::kShownTextLimit) + " more bytes)"),
              std::string::npos)
        << errors.substr(0, 1000);
}

TEST_F(Drivers, LeftoversMayBeAllowed) {
    // The same blocks as in the leftover case above, which fails there. The last line turns the
    // unused `dialog 7000` block from an error into something accepted, and the directive works
    // although it stands after the blocks.
    ScopedDriver driver(Script("dialog 7001\n  click 1\ndialog 7000\n  click 1\nleftovers allowed\n"));
    EXPECT_EQ(RunProgram({"7001"}), std::vector<int>{1});
    driver->Finish();
    EXPECT_FALSE(driver->HasError()) << Errors();
}

TEST_F(Drivers, ScenariosThatDoNotParseAreRefused) {
    using namespace std::string_literals;
    // Two limits are told apart here. 2147483648 does not fit 32 bits and is "not a number", while
    // 2147483647 is read and then refused by the range -32768 to 32767. Lines and columns count
    // from 1, blank lines included: in `click "OK` the quote is at column 7, after five letters
    // and a space.
    const struct {
        // A std::string, because some scripts hold a NUL. The s suffix on those literals keeps the
        // bytes after it, where a conversion from a plain literal would stop at the NUL.
        std::string script;
        const char* error;
    } cases[] = {
        {"clik 1", "scenario.txt:1: unknown entry \"clik\""},
        // Input holding a NUL or another control byte: the message shows it and goes on.
        {"cl\0ik 1"s, "scenario.txt:1: unknown entry \"cl\\x00ik\""},
        {"click 1 \"a\0b\""s, "scenario.txt:1: unexpected the text \"a\\x00b\" at the end of the action"},
        {"resize 1\x01"s, "scenario.txt:1: \"1\\x01\" is not a number"},
        {"dialog", "scenario.txt:1: dialog needs an id, a quoted title, or both"},
        {"dialog 7001 \"T\" extra", "scenario.txt:1: unexpected \"extra\" after the dialog's id and title"},
        {"\n\n  click 1 2", "scenario.txt:3: unexpected the number 2 at the end of the action"},
        {"select 4", "scenario.txt:1: expected an entry (\"text\" or #n) at the end of the line"},
        {"click \"OK", "scenario.txt:1: the text starting at column 7 has no closing quote"},
        {"click \"a\\q\"", "scenario.txt:1: unknown escape \\q"},
        {"click 12abc", "scenario.txt:1: \"12abc\" is not a number"},
        // Past 32 bits, the same on every platform.
        {"click 2147483648", "scenario.txt:1: \"2147483648\" is not a number"},
        {"click 9999999999", "scenario.txt:1: \"9999999999\" is not a number"},
        {"resize -2147483649", "scenario.txt:1: \"-2147483649\" is not a number"},
        {"select 4 #99999999999999999999", "scenario.txt:1: \"#99999999999999999999\" is not a number"},
        {"resize 2147483647", "scenario.txt:1: expected a horizontal change from -32768 to 32767"},
        {"resize wide", "scenario.txt:1: expected a horizontal change, not \"wide\""},
        {"resize 99999", "scenario.txt:1: expected a horizontal change from -32768 to 32767"},
        {"click 0", "scenario.txt:1: expected an item (number or \"text\") from 1 to 32767"},
        {"check 5 maybe", "scenario.txt:1: expected on or off, not \"maybe\""},
        {"expect item 1 visible",
         "scenario.txt:1: expected enabled, disabled, text or rect, not \"visible\""},
        {"expect popup 4 chosen", "scenario.txt:1: expected selected or entries, not \"chosen\""},
        {"expect window", "scenario.txt:1: expected item, popup, check or size after expect, not \"window\""},
        {"alert", "scenario.txt:1: alert needs the button"},
        {"alert 1 \"x\"", "scenario.txt:1: after the alert's button only expect \"text\" may follow"},
        {"leftovers maybe", "scenario.txt:1: leftovers takes allowed or error"},
        {"\"OK\"", "scenario.txt:1: a line starts with dialog, alert, leftovers or an action"},
    };
    for (const auto& testCase : cases) {
        std::string error;
        EXPECT_EQ(DG::CreateScriptedDriver(testCase.script, "scenario.txt", error), nullptr)
            << testCase.script;
        // rfind with position 0 can match at the start alone, so this is a prefix test: the
        // message may go on after the expected text.
        EXPECT_EQ(error.rfind(testCase.error, 0), 0u) << testCase.script << ": " << error;
    }
}

TEST_F(Drivers, AScenarioFileIsRead) {
    const std::string path = testing::TempDir() + "dg-scenario-test.txt";
    // Binary mode writes the bytes as given; in text mode Windows would turn each \n into \r\n and
    // double the CR. The literal below is split after the byte order mark because the d of
    // "dialog" is a hex digit and would be read as part of the \xBF escape.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // As an editor on Windows saves it: a byte order mark and CR LF line ends.
    std::fputs("\xEF\xBB\xBF"
               "dialog 7000\r\n  click 1\r\n",
               file);
    // Closing flushes the text to disk, so it has to come before the driver reads the file by its
    // path.
    std::fclose(file);
    std::string error;
    ScopedDriver driver(DG::LoadScriptedDriver(path, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(RunProgram({"7000"}), std::vector<int>{1});
    driver->Finish();
    EXPECT_FALSE(driver->HasError()) << Errors();
    std::remove(path.c_str());

    // The file just removed now serves as the missing one. What follows the path in the message is
    // not compared.
    EXPECT_EQ(DG::LoadScriptedDriver(path, error), nullptr);
    EXPECT_EQ(error.rfind("cannot open the scenario file " + path, 0), 0u) << error;
}

// Text written to a temporary file and read back, for the terminal driver's streams. A file of the
// test's own in the temporary folder, not std::tmpfile: Windows' C library makes those in the root
// of the current drive, under names that test programs running side by side can share.
class TempStream {
public:
    explicit TempStream(const std::string& content = "") {
        // Mixes in the clock because the standard lets random_device be a fixed sequence; two
        // programs started together would then pick the same name.
        std::mt19937_64 random(
            std::random_device{}() ^
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        path =
            std::filesystem::temp_directory_path() / ("dg-driver-test-" + std::to_string(random()) + ".txt");
        // Opened for writing and reading through one handle, in binary so that line ends are
        // compared as written.
        file = std::fopen(path.string().c_str(), "w+b");
        // A constructor cannot use ASSERT, which returns from the function, so a failure is thrown
        // and the test fails with the path in the message.
        if (file == nullptr)
            throw std::runtime_error("cannot create " + path.string());
        std::fwrite(content.data(), 1, content.size(), file);
        // Puts the reader at the start of the content. C also requires a reposition or a flush
        // between writing and reading on the same stream.
        std::rewind(file);
    }
    // Closed first, since Windows does not delete a file that is open in the usual way. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    ~TempStream() {
        std::fclose(file);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    // A copy would hold the same FILE and close it a second time.
    TempStream(const TempStream&) = delete;
    TempStream& operator=(const TempStream&) = delete;
    std::string Content() const {
        // Rewinding also writes out what is still buffered in this FILE, so the driver's latest
        // output is included. Reading to the end leaves the position there, so Content can be
        // called again.
        std::rewind(file);
        std::string text;
        char buffer[512];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, count);
        return text;
    }
    std::filesystem::path path;
    std::FILE* file = nullptr;
};

TEST_F(Drivers, APersonActsAtTheTerminal) {
    // The streams are declared before the driver and so outlive it; the driver works on the bare
    // FILE pointers. The lines are used up in order: those up to `click "OK"` go to the first
    // dialog, "maybe" and "retry" to the alert, and the last to the second 7001.
    TempStream input(
        "help\nclick 9999999999\nselect 4 #2\nclick 3\nexpect popup 4 selected \"Beta\"\nclick \"OK\"\n"
        "maybe\nretry\nselect 4 \"Gamma\"\n");
    TempStream output;
    ScopedDriver driver(DG::CreateInteractiveDriver(input.file, output.file));
    // The first dialog is accepted and the alert gets Retry. The input then ends inside the second
    // 7001, so that dialog and 7000 give 0 and the last alert 2.
    EXPECT_EQ(RunProgram({"7001", "A", "7001", "7000", "A"}), (std::vector<int>{1, 2, 0, 0, 2}));
    driver->Finish();
    // Mistyped lines are answered with a "? " message and the person may try again, so they do not
    // count as driver errors either.
    EXPECT_FALSE(driver->HasError()) << "end of input is no error";
    const std::string shown = output.Content();
    // The wording tells two situations apart: "end of input" for the dialog open when the input
    // runs out, and "input has ended" for whatever the program shows afterwards.
    for (const char* expected : {
             "dialog 7001 \"TRIQ Engineer Export Settings\"\n",
             "  [4] popup: 1 \"Alpha\" *selected*, 2 \"Beta\", 3 \"Gamma\"\n",
             "actions:\n",
             "? \"9999999999\" is not a number\n",
             "1 \"Alpha\", 2 \"Beta\" *selected*",
             "? item 3 (text \"SAF Translator for Export\") of dialog 7001 \"TRIQ Engineer Export Settings\" "
             "cannot be clicked",
             "ok\n",
             "alert: \"Saved.\"\n",
             "  (2) Retry\n",
             "? the alert has no button \"maybe\": answer 1 \"OK\" or 2 \"Retry\"\n",
             "(end of input: the dialog is cancelled)\n",
             "(input has ended: dialog 7000 \"Information\" is cancelled)\n",
             "(input has ended: the alert \"Saved.\" is answered with 2 \"Retry\")\n",
         }) {
        EXPECT_NE(shown.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n" << shown;
    }
}

// Each case types its input at one program and looks for texts that must and must not appear. In
// the 7100 case `click Apply` fits items 2 and 3 exactly and is refused, without counting the
// check box "apply". `click go on` has no exact match, so case and dots are dropped, "Go on..." is
// found and the dialog is accepted.
TEST_F(Drivers, TheTerminalIsMadeForPeople) {
    const std::string settings = "dialog 7001 \"TRIQ Engineer Export Settings\"";
    const std::string choices = "dialog 7100 \"Choices\"";
    const struct {
        const char* description;
        std::string input;
        std::vector<std::string> program;
        std::vector<int> results;
        bool verbose;
        std::vector<std::string> shown;
        std::vector<std::string> notShown;
    } cases[] = {
        {"the geometry only when verbose",
         "click OK\n",
         {"7001"},
         {1},
         false,
         {settings + "\n", "  [4] popup: 1 \"Alpha\" *selected*", "  [6] icon 32700\n"},
         {"360x150", " at 15,35 size 230x23", " at "}},
        {"verbose",
         "click OK\n",
         {"7001"},
         {1},
         true,
         {settings + " 360x150\n", "  [4] popup at 15,35 size 230x23: 1 \"Alpha\" *selected*",
          "  [6] icon 32700 at 15,68 size 18x18\n"},
         {}},
        {"texts naming one control need no quotes",
         "select 4 Beta\nexpect popup 4 selected \"Beta\"\nclick ok\n"
         "check Don't show this dialog again. on\nexpect check 5 on\nclick Don't show this dialog again.\n"
         "expect check 5 off\nclick OK\n",
         {"7001", "7000"},
         {1, 1},
         false,
         {"2 \"Beta\" *selected*", "[5] checkbox \"Don't show this dialog again.\" checked",
          "[5] checkbox \"Don't show this dialog again.\" unchecked"},
         {"? "}},
        {"an exact name wins, a loose one may drop case and \"...\", and two are refused",
         "click Apply\ncheck apply on\nexpect check 4 on\nclick Nothing\ncheck Go on\nclick go on\n",
         {"7100"},
         {1},
         false,
         {"? \"Apply\" names 2 items of " + choices + " (2 and 3): click one by its number\n", "ok\n",
          "? " + choices +
              " has no button or check box \"Nothing\" (it has 1 \"Go on...\", 2 \"Apply\", 3 \"Apply\", "
              "4 \"apply\")\n",
          "? " + choices + " has no check box \"Go on\" (it has 4 \"apply\")\n"},
         {}},
        {"what is not there comes with what there is",
         "click 99\nclick \"Nothing\"\nselect 4 Delta\nselect 4 \"Delta\"\nselect 4 #7\nexpect item 12 "
         "enabled\n"
         "click OK\n5\nhelp\n1\n",
         {"7001", "A"},
         {1, 1},
         false,
         {"? " + settings + " has no item 99 (it has 8)",
          "? " + settings +
              " has no button or check box \"Nothing\" (it has 1 \"OK\", 2 \"Cancel\", 5 \"Details...\")\n",
          "? pop-up item 4 of " + settings +
              " has no entry \"Delta\" (it has 1 \"Alpha\", 2 \"Beta\", 3 \"Gamma\")\n",
          "? pop-up 4 of " + settings + " has no entry 7 (it has 3)",
          "? " + settings + " has no item 12 (it has 8)",
          "? the alert has no button \"5\": answer 1 \"OK\" or 2 \"Retry\"\n",
          "answer with a button's number or its text: 1 \"OK\" or 2 \"Retry\"\n"},
         {}},
        {"end of input names every dialog and alert it closes",
         "",
         {"A", "7001", "A"},
         {2, 0, 2},
         false,
         {"(end of input: the alert is answered with 2 \"Retry\")\n",
          "(input has ended: " + settings + " is cancelled)\n",
          "(input has ended: the alert \"Saved.\" is answered with 2 \"Retry\")\n"},
         {}},
    };
    const std::string hint = "(type help for what you can enter; end of input cancels)\n";
    for (const auto& testCase : cases) {
        TempStream input(testCase.input);
        TempStream output;
        ScopedDriver driver(DG::CreateInteractiveDriver(input.file, output.file, testCase.verbose));
        EXPECT_EQ(RunProgram(testCase.program), testCase.results) << testCase.description;
        const std::string shown = output.Content();
        for (const std::string& expected : testCase.shown)
            EXPECT_NE(shown.find(expected), std::string::npos)
                << testCase.description << ": missing " << expected << "\nin:\n"
                << shown;
        for (const std::string& unexpected : testCase.notShown)
            EXPECT_EQ(shown.find(unexpected), std::string::npos)
                << testCase.description << ": shows " << unexpected << "\nin:\n"
                << shown;
        // A missing hint gives npos, the largest value, so the comparison below fails in that case
        // too.
        const std::size_t firstHint = shown.find(hint);
        EXPECT_LT(firstHint, shown.find("> "))
            << testCase.description << ": the hint comes before the first prompt";
        EXPECT_EQ(shown.find(hint, firstHint + 1), std::string::npos) << testCase.description << ": one hint";
    }
}

// The alert is shown from inside the click on item 5, so the dialog is still open beneath it. In
// both cases the dialog itself is cancelled, because no input is left once the alert has its
// answer.
TEST_F(Drivers, AnAlertOpenedFromADialogAtTheTerminal) {
    const struct {
        const char* description;
        const char* input;
        DG::AlertResponse answer;
        std::string ending; // the last lines shown
    } cases[] = {
        {"answered loosely", "click Details\ngo on\n", 1, "(end of input: the dialog is cancelled)\n"},
        {"the input ends in the alert: the dialog below is cancelled, not drawn again", "click Details\n", 2,
         "(end of input: the alert is answered with 2 \"Stop\")\n"
         "(input has ended: dialog 7001 \"TRIQ Engineer Export Settings\" is cancelled)\n"},
    };
    for (const auto& testCase : cases) {
        TempStream input(testCase.input);
        TempStream output;
        ScopedDriver driver(DG::CreateInteractiveDriver(input.file, output.file));
        // 0 is no button number, so it would remain if the handler never ran. Declared before the
        // dialog because the handler writes to it by reference.
        DG::AlertResponse answer = 0;
        TestDialog dialog(
            kExportDialog,
            {{5, [&] { answer = DGAlert(DG::kAlertWarning, "Sure?", "", "", "Go on...", "Stop", ""); }}});
        EXPECT_FALSE(dialog.Invoke()) << testCase.description;
        EXPECT_EQ(answer, testCase.answer) << testCase.description;
        const std::string shown = output.Content();
        // Comparing the end of the output, not searching in it, proves that nothing is printed
        // afterwards, such as the dialog drawn once more.
        EXPECT_TRUE(shown.ends_with(testCase.ending)) << testCase.description << ":\n" << shown;
    }
}

TEST_F(Drivers, TheTerminalWritesTheTranscriptAScriptWould) {
    // Takes over the driver, plays the same two steps with it and returns the text of that run
    // alone, so the two runs can be compared as whole strings.
    const auto transcriptOf = [&](std::unique_ptr<DG::DialogDriver> driver) {
        transcript.lines.clear();
        ScopedDriver scoped(std::move(driver));
        EXPECT_EQ(RunProgram({"7001", "A"}), (std::vector<int>{1, 2})) << transcript.Text();
        return transcript.Text();
    };
    TempStream input("select 4 Beta\nclick ok\nretry\n");
    TempStream output;
    const std::string typed = transcriptOf(DG::CreateInteractiveDriver(input.file, output.file));
    const std::string scripted =
        transcriptOf(Script("dialog 7001\n  select 4 \"Beta\"\n  click \"OK\"\nalert \"Retry\"\n"));
    // Equality means the loose "ok" and "retry" are recorded just as the script's exact "OK" and
    // "Retry" are.
    EXPECT_EQ(typed, scripted);
    // The driver was made without verbose, so the geometry missing on the terminal is still in the
    // transcript.
    EXPECT_NE(typed.find("[4] popup at 15,35 size 230x23: 1 \"Alpha\", 2 \"Beta\" *selected*"),
              std::string::npos)
        << "the transcript keeps the geometry:\n"
        << typed;
}

TEST_F(Drivers, ALineTypedWithANulStaysOneLine) {
    using namespace std::string_literals;
    // If the line were handled as a C string it would end at the NUL and the message would name
    // "cl" alone. The whole line is refused once, and the next one accepts the dialog.
    TempStream input("cl\0ik 1\nclick \"OK\"\n"s);
    TempStream output;
    ScopedDriver driver(DG::CreateInteractiveDriver(input.file, output.file));
    EXPECT_EQ(RunProgram({"7000"}), std::vector<int>{1});
    const std::string shown = output.Content();
    EXPECT_NE(shown.find("? unknown action \"cl\\x00ik\""), std::string::npos) << shown;
}

TEST_F(Drivers, AlertsAnswerAButtonTheyHave) {
    const struct {
        const char* description;
        std::function<Int32()> show;
        // What the callback returns, against result, which is what the program receives. They
        // differ where the answer names no button: 3 with buttons 1 and 2 becomes 2, and 2 with
        // buttons 1 and 3 becomes 3. In both cases the last existing button is used and one error
        // is recorded.
        DG::AlertResponse answer;
        Int32 result;
        std::string line;
        std::size_t errors;
    } cases[] = {
        {"an error alert", [] { return DGAlert(-1, "No version.", "Install it.", "", "OK", "", ""); }, 1, 1,
         "alert error: \"No version.\" / \"Install it.\" [1 \"OK\"] -> 1 \"OK\"", 0},
        {"a warning", [] { return DG::WarningAlert("Check:", "- Settings", "Settings...", "Cancel"); }, 2, 2,
         "alert warning: \"Check:\" / \"- Settings\" [1 \"Settings...\", 2 \"Cancel\"] -> 2 \"Cancel\"", 0},
        {"a guide text and a gap between buttons",
         [] { return DGAlert(-3, "A", "", "Guide", "One", "", "Three"); }, 3, 3,
         "alert information: \"A\" / \"\" / \"Guide\" [1 \"One\", 3 \"Three\"] -> 3 \"Three\"", 0},
        {"no button text shows OK", [] { return DGAlert(7, "A", "B", "", "", "", ""); }, 1, 1,
         "alert type 7: \"A\" / \"B\" [1 \"OK\"] -> 1 \"OK\"", 0},
        {"a button that is not there", [] { return DG::WarningAlert("Check:", "", "Settings...", "Cancel"); },
         3, 2, "alert warning: \"Check:\" / \"\" [1 \"Settings...\", 2 \"Cancel\"] -> 2 \"Cancel\"", 1},
        {"the empty gap", [] { return DGAlert(-1, "A", "", "", "One", "", "Three"); }, 2, 3,
         "alert error: \"A\" / \"\" [1 \"One\", 3 \"Three\"] -> 3 \"Three\"", 1},
    };
    for (const auto& testCase : cases) {
        transcript.lines.clear();
        ScopedDriver driver(
            DG::CreateProgrammaticDriver(nullptr, [&](const DG::AlertRequest&) { return testCase.answer; }));
        testing::internal::CaptureStderr();
        EXPECT_EQ(testCase.show(), testCase.result) << testCase.description;
        // The text is dropped; the call ends the capture so that the next round can start its own.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(driver->GetErrors().size(), testCase.errors) << testCase.description;
        ASSERT_FALSE(transcript.lines.empty()) << testCase.description;
        EXPECT_EQ(transcript.lines.back(), testCase.line) << testCase.description;
    }
}

TEST_F(Drivers, TheDefaultDriverCancelsEverything) {
    // Passing null puts the default driver in force, so GetDialogDriver still has one to return.
    DG::SetDialogDriver(nullptr);
    EXPECT_EQ(RunProgram({"7001", "A"}), (std::vector<int>{0, 2}));
    EXPECT_FALSE(DG::GetDialogDriver().HasError());
    EXPECT_NE(transcript.Text().find("closed: response 2 (cancel)\n"), std::string::npos);
    // Cancelling picks the last button there is: 2 for "OK" and "Retry" above, but 1 here, where
    // the other texts are empty.
    EXPECT_EQ(DG::WarningAlert("W", "", "Settings...", "", ""), 1) << "its only button";
}

TEST_F(Drivers, TheTranscriptGoesToAFile) {
    TempStream out;
    DG::SetTranscriptFile(out.file);
    DGAlert(-1, "Saved \"x\"\\", "Line\nbreak", "", "OK", "", "");
    // Stops the writing before out closes its file at the end of the test, and the second alert
    // proves that nothing more arrives.
    DG::SetTranscriptFile(nullptr);
    DGAlert(-1, "Not written", "", "", "OK", "", "");
    // The whole content is compared. Quotes, backslashes and line breaks in the texts are escaped,
    // so an alert stays on one line of the transcript.
    EXPECT_EQ(out.Content(),
              "alert error: \"Saved \\\"x\\\"\\\\\" / \"Line\\nbreak\" [1 \"OK\"] -> 1 \"OK\"\n");
}

} // namespace
