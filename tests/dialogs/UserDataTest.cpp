/*
 * Checks that dialog user data and the don't-show-again choice are kept in the per-user registry,
 * reading stored values back through GSPref as well as through the functions under test. UserData
 * gives each test a random key suffix and, outside Windows, a registry file in a temporary folder
 * that TearDown removes. DontShowAgain adds served layouts and a transcript, and its Invoke runs
 * the utility with a callback in the user's place. Calls with the same key share one stored value,
 * so the order of steps within a test matters.
 */
#include "TestSupport.hpp"

#include "GSPref/GSPref.hpp"
#include "UD/DontShowAgainDialogUtils.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

namespace {

constexpr Int16 kTwoBoxDialog = 7100;

// Per-user values live in a registry file of the test's own on Linux, and in the prefix's HKCU under
// Wine; there every test uses key names of its own.
class UserData : public testing::Test {
protected:
    void SetUp() override {
        // The clock is mixed in because the standard lets std::random_device be deterministic. On
        // Windows TearDown leaves the values in the registry, so a repeated suffix would meet
        // those of an earlier run.
        std::mt19937_64 random(
            std::random_device{}() ^
            static_cast<UInt64>(std::chrono::steady_clock::now().time_since_epoch().count()));
        suffix = std::to_string(random());
#if !defined(_WIN32)
        folder = std::filesystem::temp_directory_path() / ("dg-userdata-" + suffix);
        std::filesystem::create_directories(folder);
        // Has to be set before the test first touches the registry; the last argument replaces a
        // value inherited from the environment.
        setenv("HOST_USER_REGISTRY_FILE", (folder / "user.reg").string().c_str(), 1);
#endif
    }
    void TearDown() override {
#if !defined(_WIN32)
        unsetenv("HOST_USER_REGISTRY_FILE");
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::filesystem::remove_all(folder, ignored);
#endif
    }

    GS::UniString Key(const std::string& name) const {
        return GS::UniString::FromUtf8(name + "-" + suffix);
    }

    // Reads a value the way any other reader of the host's key would.
    static GSErrCode ReadBinary(const char* keyPath, const GS::UniString& name, std::vector<UInt8>& value) {
        // The root is opened at the full key path, which is why the subkey in the read is empty. A
        // root that cannot be opened is reported as ErrNotFound.
        GSPref::IRoot* root = GSPref::OpenRootKey(GSPref::RootKeyDomain::CurrentUser, keyPath);
        const GSErrCode result =
            root == nullptr ? ErrNotFound : root->ReadBinaryValue("", name.ToUtf8().c_str(), value);
        GSPref::CloseRootKey(&root);
        return result;
    }
    static GSErrCode ReadDWord(const GS::UniString& name, UInt32& value) {
        GSPref::IRoot* root =
            GSPref::OpenRootKey(GSPref::RootKeyDomain::CurrentUser, "Software\\AddOnHost\\DontShowAgain");
        const GSErrCode result =
            root == nullptr ? ErrNotFound : root->ReadDWordValue("", name.ToUtf8().c_str(), value);
        GSPref::CloseRootKey(&root);
        return result;
    }
    static void WriteDWord(const GS::UniString& name, UInt32 value) {
        GSPref::IRoot* root =
            GSPref::OpenRootKey(GSPref::RootKeyDomain::CurrentUser, "Software\\AddOnHost\\DontShowAgain");
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes
        // on.
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->WriteDWordValue("", name.ToUtf8().c_str(), value), NoError);
        GSPref::CloseRootKey(&root);
    }

    std::string suffix;
    std::filesystem::path folder;
};

TEST_F(UserData, StoredBytesComeBackOnlyAtTheirSize) {
    const GS::UniString key = Key("ExportSettingsDialogData");
    // Stands for a caller's default, which must survive a lookup that finds nothing.
    Int16 width = 360;
    EXPECT_EQ(DGRetrieveUserDataFromRegistry(key, &width, sizeof width), 0) << "nothing stored yet";
    EXPECT_EQ(width, 360);

    const Int16 stored = -40;
    ASSERT_TRUE(DGStoreUserDataToRegistry(key, &stored, sizeof stored));
    EXPECT_EQ(DGRetrieveUserDataFromRegistry(key, &width, sizeof width), 2);
    EXPECT_EQ(width, -40);

    // The entry has two bytes and this variable four. The answer 2 differs from the size asked
    // for, which tells a caller that its variable was left alone.
    Int32 wider = 7;
    EXPECT_EQ(DGRetrieveUserDataFromRegistry(key, &wider, sizeof wider), 2) << "the stored size is answered";
    EXPECT_EQ(wider, 7) << "an entry of another size is not copied";

    // Replaces the two-byte entry under the same key. Read as a little-endian Int32, the bytes 1,
    // 2, 3, 4 give 0x04030201.
    const UInt8 four[4] = {1, 2, 3, 4};
    ASSERT_TRUE(DGStoreUserDataToRegistry(key, four, sizeof four));
    EXPECT_EQ(DGRetrieveUserDataFromRegistry(key, &wider, sizeof wider), 4);
    EXPECT_EQ(wider, 0x04030201);
    EXPECT_EQ(DGRetrieveUserDataFromRegistry(Key("Other"), &wider, sizeof wider), 0) << "keys are kept apart";

    std::vector<UInt8> raw;
    ASSERT_EQ(ReadBinary("Software\\AddOnHost\\DialogUserData", key, raw), NoError)
        << "kept under the host's per-user key";
    EXPECT_EQ(raw, (std::vector<UInt8>{1, 2, 3, 4}));
}

TEST_F(UserData, BadArgumentsStoreNothing) {
    EXPECT_FALSE(DGStoreUserDataToRegistry(GS::UniString(), "ab", 2));
    EXPECT_FALSE(DGStoreUserDataToRegistry(Key("K"), nullptr, 2));
    EXPECT_FALSE(DGStoreUserDataToRegistry(Key("K"), "ab", -1));
    // Also shows that the refused calls with this key left no entry, since the size of a stored
    // one would be answered here.
    EXPECT_EQ(DGRetrieveUserDataFromRegistry(Key("K"), nullptr, 0), 0);
}

// The don't-show-again utility on a dialog with two buttons and two check boxes: the last box is
// the one that counts.
std::vector<UInt8> TwoBoxLayout() {
    // Item numbers follow the calls: the text is 1, the boxes are 2 and 3, the buttons 4 and 5.
    // Responses count the buttons instead, so item 4 closes with response 1 and item 5 with
    // response 2.
    return LayoutBytes(300, 120, "Note")
        .Text(10, 10, 280, 20, "Something happened.")
        .CheckBox(10, 40, 280, 20, "Remember me")
        .CheckBox(10, 60, 280, 20, "Don't show again")
        .Button(200, 90, 90, 23, "OK")
        .Button(100, 90, 90, 23, "Later")
        .Bytes();
}

class DontShowAgain : public UserData {
protected:
    ScopedLayouts resources{{{kInformationDialog, InformationLayout()}, {kTwoBoxDialog, TwoBoxLayout()}}};
    TranscriptCapture transcript;

    // Runs the utility with `act` as the user; true when the dialog was shown.
    bool Invoke(Int16 resId, const GS::UniString& key, const std::function<void(DG::DialogSession&)>& act) {
        // Stays false when the utility returns without running a dialog, because the driver's
        // callback is then not called.
        bool shown = false;
        ScopedDriver driver(DG::CreateProgrammaticDriver(
            [&](DG::DialogSession& session) {
                shown = true;
                act(session);
            },
            nullptr));
        // The callback runs within this call, while shown and act, which it holds by reference,
        // still exist.
        UD::DontShowAgainDialogUtils::InvokeDontShowAgainDialog(1, resId, key, 1);
        EXPECT_FALSE(driver->HasError()) << "every button closes the dialog";
        return shown;
    }
};

TEST_F(DontShowAgain, ATickedBoxSwitchesTheDialogOff) {
    const GS::UniString key = Key("TRIQEXPORTERINVOKEINFORMATIONDIALOG");
    const auto clickOk = [](DG::DialogSession& session) { ASSERT_TRUE(session.Click(1)); };
    // In InformationLayout() item 5 is the check box and item 1 the OK button. The tick has to
    // come first, since the click closes the dialog.
    const auto tickAndOk = [](DG::DialogSession& session) {
        ASSERT_TRUE(session.Click(5));
        ASSERT_TRUE(session.Click(1));
    };
    UInt32 value = 0;
    EXPECT_TRUE(Invoke(kInformationDialog, key, clickOk));
    EXPECT_NE(ReadDWord(key, value), NoError) << "nothing stored without the tick";
    EXPECT_TRUE(Invoke(kInformationDialog, key, tickAndOk));
    ASSERT_EQ(ReadDWord(key, value), NoError);
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(Invoke(kInformationDialog, key, clickOk)) << "switched off";
    EXPECT_TRUE(Invoke(kInformationDialog, Key("Another"), clickOk)) << "per key";

    // Overwrites the stored 1, so that a value is present and yet the dialog must appear again.
    WriteDWord(key, 0);
    EXPECT_TRUE(Invoke(kInformationDialog, key, clickOk)) << "only the value 1 switches it off";
    EXPECT_NE(transcript.Text().find("closed: response 1 (accept)"), std::string::npos);
}

TEST_F(DontShowAgain, AnyButtonClosesAndOnlyTheLastBoxCounts) {
    const struct {
        const char* description;
        std::function<void(DG::DialogSession&)> act;
        bool switchedOff;
        const char* closed;
    } cases[] = {
        {"the first box is not the one",
         [](auto& s) {
             ASSERT_TRUE(s.Click(2));
             ASSERT_TRUE(s.Click(4));
         },
         false, "closed: response 1 (accept)"},
        {"the second button closes too",
         [](auto& s) {
             ASSERT_TRUE(s.Click(3));
             ASSERT_TRUE(s.Click(5));
         },
         true, "closed: response 2 (cancel)"},
        {"the close box keeps the tick",
         [](auto& s) {
             // The close box is expected to give the same response as the second button and still
             // to store the tick.
             ASSERT_TRUE(s.Click(3));
             s.CloseByUser();
         },
         true, "closed: response 2 (cancel)"},
        {"a box ticked and unticked",
         [](auto& s) {
             ASSERT_TRUE(s.Click(3));
             ASSERT_TRUE(s.Click(3));
             ASSERT_TRUE(s.Click(4));
         },
         false, "closed: response 1 (accept)"},
    };
    for (const auto& testCase : cases) {
        const GS::UniString key = Key(testCase.description);
        // Drops the lines of the previous case, so that back() can only be a line from this one.
        transcript.lines.clear();
        EXPECT_TRUE(Invoke(kTwoBoxDialog, key, testCase.act)) << testCase.description;
        EXPECT_EQ(transcript.lines.back(), testCase.closed) << testCase.description;
        UInt32 value = 0;
        // A missing entry and an entry other than 1 both count as not switched off.
        EXPECT_EQ(ReadDWord(key, value) == NoError && value == 1, testCase.switchedOff)
            << testCase.description;
        // Runs the same key again, to check the effect of the first run and not just the stored
        // value. Where the dialog does appear, it is closed without touching a box.
        EXPECT_EQ(Invoke(kTwoBoxDialog, key, [](auto& s) { s.CloseByUser(); }), !testCase.switchedOff)
            << testCase.description;
    }
}

TEST_F(DontShowAgain, ADamagedDialogShowsNothingAndStoresNothing) {
    std::vector<UInt8> damaged = InformationLayout();
    // Cuts the NUL and the last two characters from the text of the check box, the last item. With
    // the byte count corrected, the damage lies in that item and not in the count.
    damaged.resize(damaged.size() - 3);
    FixByteCount(damaged);
    // Takes the place of the fixture's reader. Its destructor clears the reader, so the fixture's
    // layouts are not served after this point.
    ScopedLayouts broken({{kInformationDialog, damaged}});
    const GS::UniString key = Key("Damaged");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Invoke(kInformationDialog, key, [](auto& s) { s.CloseByUser(); }));
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("DG: dialog 7000: damaged layout (GSDG 7000) at byte"),
        std::string::npos);
    // The utility must not take a dialog that could not be shown for one that was answered.
    UInt32 value = 0;
    EXPECT_NE(ReadDWord(key, value), NoError);
}

} // namespace
