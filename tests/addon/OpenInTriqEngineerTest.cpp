/*
 * Runs the whole OpenInTriqEngineer command against a fake host, a registry of the test's own and,
 * where an installation is needed, a small recording program under TRIQ Engineer's name. The
 * fixture stores the translator "Beta" and points the host at a temporary exchange folder. Each
 * test then plays the user through a DialogRecorder and compares the result code, the saves the
 * host saw, the alerts, the dialogs and, on success, the arguments of the started program. The
 * table of failures calls SetUp and TearDown by hand for its rows, so both must stay repeatable on
 * one fixture object.
 */
#include "DialogRecorder.hpp"
#include "FakeHost.hpp"
#include "TestSupport.hpp"

#include "OpenInTriqEngineer.hpp"
#include "ResourceIds.hpp"
#include "TranslatorService.hpp"

#include "GSPref/GSPref.hpp"
#include "GSUtils/GSUtils.hpp"
#include "IO/LauncherControl.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

namespace LauncherControl = IO::Process::LauncherControl;
using Texts = std::vector<std::string>;

// The expected alerts are compared text by text with what the recorder caught, so the empty
// strings hold positions and must stay.
const Texts kNotFoundAlert = {"No supported TRIQ Engineer version available.",
                              "Please make sure you have installed TRIQ Engineer (version xx or above).",
                              "",
                              "OK",
                              "",
                              ""};
// The second text is two adjacent literals that the compiler joins. With a comma between them the
// list would have seven entries instead of six and no longer match.
const Texts kSaveFailedAlert = {"Could not save SAF file.",
                                "Please make sure the SAF add-on is available, and/or that you have "
                                "permission to save to the selected folder.",
                                "",
                                "OK",
                                "",
                                ""};
const Texts kLaunchFailedAlert = {
    "TRIQ Engineer was unable to open the SAF file.",
    "You might not have permission to use TRIQ Engineer. Please check with your administrator.",
    "",
    "OK",
    "",
    ""};
const Texts kTranslatorWarning = {
    "The model could not be opened in TRIQ Engineer. Please check the followings, then try again:",
    "- TRIQ Engineer Export Settings",
    "",
    "TRIQ Engineer Export Settings...",
    "Cancel",
    ""};

// A TRIQ Engineer installation whose executable records how it was started.
class RecordingInstallation {
public:
    // The recorder is copied under the name TriqEngineer.exe, whatever suffix the build gave it,
    // before its folder is registered as sub-key "3.1". A recorder that was not built makes
    // copy_file throw, so the test ends here and not in a later check.
    RecordingInstallation() {
        const std::filesystem::path recorder =
            TestProgramFolder() / ("TriqArgumentRecorder" + std::string(TRIQ_EXE_SUFFIX));
        std::filesystem::copy_file(recorder, Executable(), std::filesystem::copy_options::overwrite_existing);
        registry.AddInstallation("3.1", folder.Text());
    }
    std::filesystem::path Executable() const { return folder.Path() / "TriqEngineer.exe"; }
    // What the recorder wrote: its own path, then its arguments; empty when it did not run in time.
    // The record is taken, so that the next start writes a new one.
    Texts WaitForStart() const {
        const std::filesystem::path record = folder.Path() / "started-with.txt";
        // The started program runs on its own and may write its record after the command has
        // returned. 300 attempts with 50 ms pauses give it about 15 seconds; after that the stream
        // below fails to open and the result stays empty.
        for (int attempt = 0; attempt < 300 && !std::filesystem::exists(record); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(record, std::ios::binary);
        Texts lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // Windows does not delete a file that is still open in this way, so the stream is closed
        // before the record is removed.
        in.close();
        // With an error code, removing a record that never appeared is not an exception.
        std::error_code ignored;
        std::filesystem::remove(record, ignored);
        return lines;
    }

private:
    // Declared before the registry, the folder is destroyed after it: the registration disappears
    // first, then the program it points to.
    TempFolder folder;
    TestRegistry registry;
};

// The choices outlive a process on Windows, so they are deleted before and after a test. Elsewhere
// there is nothing to do here, because SetUp directs the user registry to a file in the fixture's
// own temporary folder.
void ClearDontShowAgainChoices() {
#if defined(_WIN32)
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\AddOnHost\\DontShowAgain");
#endif
}

class OpenInTriqEngineerTest : public ::testing::Test {
public:
    void SetUp() override {
#if !defined(_WIN32)
        // setenv copies the text, so the temporary string may go at the end of the statement.
        setenv("HOST_USER_REGISTRY_FILE", NativeText(userRegistry.Path() / "user.reg").c_str(), 1);
#endif
        ClearDontShowAgainChoices();
        LauncherControl::SetTestBehaviour(LauncherControl::TestBehaviour::Normal);
        host.Initialise();
        // On a repeated SetUp the host can still hold the object of the previous round. Clearing
        // first leaves "Beta" as the one stored translator.
        host.objects.clear();
        host.specialFolder = exchange.Text();
        host.StoreTranslatorObject("Beta");
    }
    void TearDown() override {
        // The launcher's test behaviour is not part of the fixture object, so a Fail or Throw left
        // in place would reach the next test.
        LauncherControl::SetTestBehaviour(LauncherControl::TestBehaviour::Normal);
        ClearDontShowAgainChoices();
#if !defined(_WIN32)
        unsetenv("HOST_USER_REGISTRY_FILE");
#endif
    }

    // The save and the program's argument are both compared with this one path, which shows that
    // the file started with is the file saved.
    std::string ExportPath() const {
        return NativeText(exchange.Path() / "ACToTRIQEngineer.xlsx");
    }

    // Public, so that the table of cases can set the fixture up.
    TempFolder userRegistry;
    // Declared before the host, the resources are in place before it is built and are released
    // after it is gone.
    TestResources resources;
    FakeHost host;
    TempFolder exchange;
};

TEST_F(OpenInTriqEngineerTest, ExportsAndStartsTriqEngineerWithTheFilePath) {
    RecordingInstallation installation;
    DialogRecorder recorder([](DG::DialogSession& session) { session.Click(1); });
    EXPECT_EQ(OpenInTriqEngineer(), 0);

    // The assertion stops the test here when nothing was saved, since the next lines read the
    // first element.
    ASSERT_EQ(host.saves.size(), 1u);
    EXPECT_EQ(host.saves[0].fileType, 67);
    EXPECT_EQ(host.saves[0].kind, 2);
    EXPECT_EQ(host.saves[0].translatorName, "Beta");
    EXPECT_EQ(host.saves[0].path, ExportPath());
    EXPECT_EQ(host.specialFolderIds, (std::vector<Int32>{7}));

    const Texts started = installation.WaitForStart();
    // The record starts with the program's own path, so two lines mean one argument. A path split
    // at a space would give more.
    ASSERT_EQ(started.size(), 2u) << "TRIQ Engineer gets exactly one argument";
    EXPECT_EQ(std::filesystem::path(started[0]), installation.Executable());
    EXPECT_EQ(started[1], ExportPath());

    EXPECT_TRUE(recorder.alerts.empty());
    EXPECT_EQ(recorder.dialogsShown, (std::vector<Int16>{kInformationDialogId}));
    EXPECT_FALSE(host.tokenMismatch);
    EXPECT_EQ(host.saf.HandlesHeld(), 0);
}

// Every failure shows exactly one alert and stops there: one row for each way the command can fail.
TEST_F(OpenInTriqEngineerTest, EachFailureShowsOneAlertAndStops) {
    // Rows that make the host or the launcher fail with this code expect it back unchanged. An
    // exception carries no such code, so the throwing row expects kResultOpenFailed.
    constexpr GSErrCode kHostError = static_cast<GSErrCode>(0x81300042u);
    struct Case {
        const char* description;
        bool installed;
        // Runs after SetUp and after the installation exists, so a row starts from a working state
        // and breaks one thing in it.
        std::function<void(OpenInTriqEngineerTest&)> setUp;
        GSErrCode expectedResult;
        Texts expectedAlert;
        // Tells whether a save was attempted, not whether it succeeded: the row "save fails" has
        // true, because the fake host records the request before the command sees the error.
        bool saved;
    };
    const auto nothing = [](OpenInTriqEngineerTest&) {};
    const Case cases[] = {
        {"TRIQ Engineer not found", false, nothing, kResultOpenFailed, kNotFoundAlert, false},
        {"translator rejected", true, [](OpenInTriqEngineerTest& t) { t.host.saf.translators = {"Alpha"}; },
         kResultOpenFailed, kTranslatorWarning, false},
        {"no stored translator", true, [](OpenInTriqEngineerTest& t) { t.host.objects.clear(); },
         kResultOpenFailed, kTranslatorWarning, false},
        {"SAF add-on missing", true, [](OpenInTriqEngineerTest& t) { t.host.safInstalled = false; },
         kResultOpenFailed, kTranslatorWarning, false},
        {"exchange folder not legal", true,
         [](OpenInTriqEngineerTest& t) { t.host.specialFolder = "relative/folder"; }, kResultOpenFailed,
         kSaveFailedAlert, false},
        {"exchange folder missing", true,
         [](OpenInTriqEngineerTest& t) {
             t.host.specialFolder = NativeText(t.exchange.Path() / "gone" / "deeper");
         },
         kResultOpenFailed, kSaveFailedAlert, false},
        {"save fails", true, [&](OpenInTriqEngineerTest& t) { t.host.saveResult = kHostError; }, kHostError,
         kSaveFailedAlert, true},
        {"launch fails", true,
         [&](OpenInTriqEngineerTest&) {
             LauncherControl::SetTestBehaviour(LauncherControl::TestBehaviour::Fail, kHostError);
         },
         kHostError, kLaunchFailedAlert, true},
        {"launcher throws", true,
         [](OpenInTriqEngineerTest&) {
             LauncherControl::SetTestBehaviour(LauncherControl::TestBehaviour::Throw);
         },
         kResultOpenFailed, kLaunchFailedAlert, true},
    };
    for (const Case& testCase : cases) {
        // The test framework has already run SetUp once and will run TearDown once more after the
        // last row. Calling both here gives the rows a common start.
        SetUp();
        // Just one of these two is built per row. Both write the same machine registry and clear
        // it when destroyed, so two at once would overwrite each other.
        std::optional<RecordingInstallation> installation;
        std::optional<TestRegistry> uninstalled; // TRIQ Engineer gone after the menu was registered
        if (testCase.installed)
            installation.emplace();
        else
            uninstalled.emplace();
        testCase.setUp(*this);
        DialogRecorder recorder(nullptr, 0);

        EXPECT_EQ(OpenInTriqEngineer(), testCase.expectedResult) << testCase.description;
        ASSERT_EQ(recorder.alerts.size(), 1u) << testCase.description;
        EXPECT_EQ(recorder.alerts[0].texts, testCase.expectedAlert) << testCase.description;
        // The translator warning is the one alert of type -2; the not found, save and launch
        // alerts are of type -1.
        EXPECT_EQ(recorder.alerts[0].alertType, testCase.expectedAlert == kTranslatorWarning ? -2 : -1)
            << testCase.description;
        EXPECT_TRUE(recorder.dialogsShown.empty()) << testCase.description;
        EXPECT_EQ(host.saves.size(), testCase.saved ? 1u : 0u) << testCase.description;
        // The loop does not empty serviceCalls itself, and this check relies on the uninstalled
        // row being first in the table. Consider that before moving the row or adding another like
        // it.
        if (!testCase.installed) {
            EXPECT_TRUE(host.serviceCalls.empty())
                << "no translator read, no folder asked for, nothing saved";
        }
        EXPECT_EQ(host.saf.HandlesHeld(), 0) << testCase.description;
        EXPECT_TRUE(recorder.DriverErrors().empty()) << testCase.description;
        // SetUp restores the special folder and the stored object but does not assign these
        // fields, so they are reset by hand. A new row that changes another field of the host
        // needs its reset here as well.
        host.saves.clear();
        host.saveResult = 0;
        host.saf = FakeSafAddOn();
        host.safInstalled = true;
        TearDown();
    }
}

TEST_F(OpenInTriqEngineerTest, TheWarningOffersTheExportSettingsButNeverResumes) {
    RecordingInstallation installation;
    host.objects.clear();
    // Response 1 opens the export settings, response 2 opens nothing. The command returns
    // kResultOpenFailed and saves nothing in both cases, even when the user has just chosen a
    // translator.
    for (const DG::AlertResponse response : {1, 2}) {
        DialogRecorder recorder(
            [](DG::DialogSession& session) {
                // The user settles the translator in the settings dialog and confirms.
                session.SelectPopUpEntry(4, 2);
                session.Click(1);
            },
            response);
        EXPECT_EQ(OpenInTriqEngineer(), kResultOpenFailed);
        ASSERT_EQ(recorder.alerts.size(), 1u);
        EXPECT_EQ(recorder.alerts[0].texts, kTranslatorWarning);
        EXPECT_EQ(recorder.dialogsShown,
                  response == 1 ? std::vector<Int16>{kExportSettingsDialogId} : std::vector<Int16>{});
        EXPECT_TRUE(host.saves.empty());
        // Confirming the settings in the first pass can leave a stored translator. The second pass
        // needs the project without one again, or no warning would appear.
        host.objects.clear();
    }
}

TEST_F(OpenInTriqEngineerTest, TheInformationDialogCanBeSwitchedOff) {
    RecordingInstallation installation;
    {
        DialogRecorder recorder([](DG::DialogSession& session) {
            // The check box has to be clicked first, because the click on item 1 closes the
            // dialog.
            ASSERT_TRUE(session.Click(5)); // "Don't show this dialog again."
            ASSERT_TRUE(session.Click(1));
        });
        EXPECT_EQ(OpenInTriqEngineer(), 0);
        EXPECT_EQ(recorder.dialogsShown, (std::vector<Int16>{kInformationDialogId}));
        // Taking the record here also removes it, so the wait after the second run cannot be
        // satisfied by the first start.
        EXPECT_EQ(installation.WaitForStart().size(), 2u);
    }
    {
        DialogRecorder recorder;
        EXPECT_EQ(OpenInTriqEngineer(), 0);
        EXPECT_TRUE(recorder.dialogsShown.empty());
        EXPECT_TRUE(recorder.alerts.empty());
        // Counts both runs: the first block's save is still in the list, and the second run saves
        // again although it shows no dialog.
        EXPECT_EQ(host.saves.size(), 2u);
        EXPECT_EQ(installation.WaitForStart().size(), 2u);
    }
}

} // namespace
