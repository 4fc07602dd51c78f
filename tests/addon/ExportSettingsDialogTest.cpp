/*
 * Plays a user in the export settings dialog and checks the pop-up, the OK button, the stored
 * translator name and the layout. Each test first sets up the fake host, then calls Run, which
 * opens the dialog under a recorder and hands the session to the test's callback. Checks on the
 * screen belong in that callback; checks on the result and on what was stored come after Run
 * returns. Table-driven tests open the dialog several times on one fake host, so each round must
 * first reset the state it depends on.
 */
#include "DialogRecorder.hpp"
#include "FakeHost.hpp"
#include "TestSupport.hpp"

#include "ExportSettingsDialog.hpp"
#include "ResourceIds.hpp"
#include "StoredTranslatorName.hpp"
#include "TranslatorService.hpp"

#include "GSUtils/HostVersion.hpp"

#include <gtest/gtest.h>

namespace {

using Entries = std::vector<std::string>;

// Item numbers start at 1 and have no gaps; the resize test relies on this when it walks items 1
// to 8.
enum : Int16 {
    kOk = 1,
    kCancel = 2,
    kLabel = 3,
    kPopup = 4,
    kDetails = 5,
    kIcon = 6,
    kHint = 7,
    kSeparator = 8
};

// GoogleTest builds a new fixture for each test, so host changes do not reach the next test. They
// do persist between the rounds of a loop inside one test.
class ExportSettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.Initialise();
        // Version 28 is outside the legacy case (version 26, build below 4000), so unless a test
        // sets another version, the dialog fetches the translator list and fills the pop-up
        // itself.
        SU::SetHostVersion("28", 5000);
    }

    // Runs the dialog; `act` plays the user, who cancels unless `act` closes the dialog.
    GSErrCode Run(const std::function<void(DG::DialogSession&)>& act) {
        // Local to Run, so the recorded dialogs and errors start empty each time and the count of
        // 1 below also holds in loops. A failed ASSERT in the lambda or in `act` leaves only that
        // function: Run and the test code after it still execute.
        DialogRecorder recorder([&](DG::DialogSession& session) {
            ASSERT_EQ(session.GetResourceId(), kExportSettingsDialogId);
            act(session);
        });
        const GSErrCode result = ShowExportSettings();
        // EXPECT is required here: ASSERT returns without a value, which does not compile in a
        // function returning GSErrCode.
        EXPECT_EQ(recorder.dialogsShown.size(), 1u);
        EXPECT_TRUE(recorder.DriverErrors().empty());
        return result;
    }

    static bool OkEnabled(const DG::DialogSession& session) { return session.GetItem(kOk).enabled; }

    // Declared before `host`, so the resources are constructed first and destroyed last.
    TestResources resources;
    FakeHost host;
};

TEST_F(ExportSettingsDialogTest, WithoutAStoredChoiceThePlaceholderIsSelectedUntilATranslatorIs) {
    host.saf.translators = {"Alpha", "Beta", "Gamma"};
    const GSErrCode result = Run([](DG::DialogSession& session) {
        EXPECT_EQ(PopUpEntries(session, kPopup),
                  (Entries{"Select translator(disabled)*", "Alpha", "Beta", "Gamma"}));
        EXPECT_FALSE(OkEnabled(session));
        EXPECT_FALSE(session.Click(kOk)) << "a disabled OK cannot be clicked";
        EXPECT_FALSE(session.SelectPopUpEntry(kPopup, 1)) << "the placeholder cannot be chosen";

        // Entries count from 1 and the placeholder holds place 1, so Gamma, third in the list, is
        // entry 4. Choosing it removes the placeholder, which moves Gamma to place 3.
        ASSERT_TRUE(session.SelectPopUpEntry(kPopup, 4));
        EXPECT_EQ(PopUpEntries(session, kPopup), (Entries{"Alpha", "Beta", "Gamma*"}));
        EXPECT_TRUE(OkEnabled(session));
        ASSERT_TRUE(session.Click(kOk));
    });
    EXPECT_EQ(result, 0);
    // Without a stored name the comparison fails showing "none", which tells a missing name from a
    // wrong one.
    EXPECT_EQ(LoadTranslatorName().value_or("none").ToUtf8(), "Gamma");
}

TEST_F(ExportSettingsDialogTest, PreselectsTheStoredChoice) {
    struct Case {
        const char* description;
        std::vector<std::string> translators;
        std::string current;
        std::string stored;
        Entries expected;
    };
    // Only the stored name may decide the selection. Each row with translators therefore reports a
    // listed current translator that differs from the stored one; a dialog that preselected the
    // current one would fail there.
    const Case cases[] = {
        {"stored name in the list", {"Alpha", "Beta"}, "Alpha", "Beta", {"Alpha", "Beta*"}},
        {"stored name no longer listed, SAF reports a current one",
         {"Alpha", "Beta"},
         "Alpha",
         "Old",
         {"Select translator(disabled)*", "Alpha", "Beta"}},
        {"stored name listed twice: the later one",
         {"Beta", "Alpha", "Beta"},
         "Alpha",
         "Beta",
         {"Beta", "Alpha", "Beta*"}},
        {"case matters",
         {"alpha", "Beta"},
         "Beta",
         "Alpha",
         {"Select translator(disabled)*", "alpha", "Beta"}},
        {"empty list", {}, "", "Beta", {"Select translator(disabled)*"}},
    };
    for (const Case& testCase : cases) {
        // Drops the object stored by the previous round, so that only this row's name can be
        // found.
        host.objects.clear();
        host.saf.translators = testCase.translators;
        host.saf.currentTranslator = testCase.current;
        host.StoreTranslatorObject(GS::UniString::FromUtf8(testCase.stored));
        Run([&](DG::DialogSession& session) {
            EXPECT_EQ(PopUpEntries(session, kPopup), testCase.expected) << testCase.description;
            // OK is expected only when the list does not begin with the placeholder: find gives 0
            // for "Select translator(disabled)*", so false, and npos for "Alpha", so true.
            EXPECT_EQ(OkEnabled(session), testCase.expected.front().find("Select translator") != 0)
                << testCase.description;
        });
    }
}

// A pop-up holds at most 32,767 entries, the largest 16-bit item number.
TEST_F(ExportSettingsDialogTest, APopUpFilledToItsCapacityStillGivesAWorkingDialog) {
    // An Int16 counter cannot step past this value, so a full pop-up also tests how loops over the
    // entries end.
    constexpr int kCapacity = 32767;
    const auto name = [](int number) { return "T" + std::to_string(number); };
    // In the last row the placeholder uses one of the 32,767 places, leaving 32,766 for
    // translators: T1 to T32766. The stored T32768 is not among them, so nothing is preselected
    // and OK stays disabled.
    const struct {
        const char* description;
        int translators;
        int stored;
        std::vector<std::string> firstTwo;
        std::string last;
        bool okEnabled;
    } cases[] = {
        {"a full pop-up, the stored name last", kCapacity, kCapacity, {"T1", "T2"}, "T32767*", true},
        {"more translators than fit: the fill stops at the capacity",
         kCapacity + 40,
         kCapacity,
         {"T1", "T2"},
         "T32767*",
         true},
        {"a stored name past the capacity: the placeholder takes the last place, not the first",
         kCapacity + 40,
         kCapacity + 1,
         {"Select translator(disabled)*", "T1"},
         "T32766",
         false},
    };
    for (const auto& testCase : cases) {
        host.objects.clear();
        host.saf.translators.clear();
        for (int number = 1; number <= testCase.translators; ++number)
            host.saf.translators.push_back(name(number));
        host.saf.currentTranslator = name(1);
        // Hands back a name that matches no entry, so the search after Details has to run through
        // the whole pop-up.
        host.saf.dialogAction = [](std::string& current) {
            current = "not listed";
            return GSErrCode(0);
        };
        host.StoreTranslatorObject(GS::UniString::FromUtf8(name(testCase.stored)));
        Run([&](DG::DialogSession& session) {
            const Entries entries = PopUpEntries(session, kPopup);
            // Must be an ASSERT: the lines below take the first two entries and the last one,
            // which a shorter list might not have.
            ASSERT_EQ(entries.size(), static_cast<std::size_t>(kCapacity)) << testCase.description;
            EXPECT_EQ(Entries(entries.begin(), entries.begin() + 2), testCase.firstTwo)
                << testCase.description;
            EXPECT_EQ(entries.back(), testCase.last) << testCase.description;
            EXPECT_EQ(OkEnabled(session), testCase.okEnabled) << testCase.description;
            // Details naming a translator the pop-up lacks: every item is compared, nothing changes.
            ASSERT_TRUE(session.Click(kDetails)) << testCase.description;
            EXPECT_EQ(PopUpEntries(session, kPopup).back(), testCase.last) << testCase.description;
            // The user can still choose the last entry and store it.
            ASSERT_TRUE(session.SelectPopUpEntry(kPopup, kCapacity)) << testCase.description;
            ASSERT_TRUE(session.Click(kOk)) << testCase.description;
        });
        // Cuts the selection mark off the expected name: "T32767*" becomes "T32767". "T32766" has
        // no mark, so find gives npos and substr keeps it whole. In that row the placeholder was
        // still in place 1 when the last entry was chosen, so entry 32767 was T32766.
        EXPECT_EQ(LoadTranslatorName().value_or("none").ToUtf8(),
                  testCase.last.substr(0, testCase.last.find('*')))
            << testCase.description;
    }
}

// Changes the selection before cancelling, so there is a new choice that could wrongly be stored.
TEST_F(ExportSettingsDialogTest, CancelStoresNothing) {
    host.StoreTranslatorObject("Alpha");
    const GSErrCode result = Run([](DG::DialogSession& session) {
        ASSERT_TRUE(session.SelectPopUpEntry(kPopup, 2));
        ASSERT_TRUE(session.Click(kCancel));
    });
    EXPECT_EQ(result, kResultCancelled);
    // Covers both ways of storing a name, changing the existing object or creating another. It
    // also relies on StoreTranslatorObject in the setup leaving both counters at 0.
    EXPECT_EQ(host.modifyCount + host.createCount, 0);
    EXPECT_EQ(LoadTranslatorName().value_or("none").ToUtf8(), "Alpha");
}

// The placeholder is recognised by its text. A real translator with that name is preselected and
// not greyed out, and no second placeholder is added, yet OK stays disabled; choosing another
// entry removes it from the list like the placeholder.
TEST_F(ExportSettingsDialogTest, ATranslatorNamedLikeThePlaceholderIsTreatedAsThePlaceholder) {
    host.saf.translators = {"Select translator", "Alpha"};
    host.StoreTranslatorObject("Select translator");
    Run([](DG::DialogSession& session) {
        EXPECT_EQ(PopUpEntries(session, kPopup), (Entries{"Select translator*", "Alpha"}));
        EXPECT_FALSE(OkEnabled(session));
        ASSERT_TRUE(session.SelectPopUpEntry(kPopup, 2));
        EXPECT_EQ(PopUpEntries(session, kPopup), (Entries{"Alpha*"}));
        EXPECT_TRUE(OkEnabled(session));
    });
}

// Details stays clickable without the SAF add-on but must leave the pop-up as it was. With nothing
// to choose, OK never becomes available.
TEST_F(ExportSettingsDialogTest, WithoutTheSafAddOnOnlyCancelRemains) {
    host.safInstalled = false;
    const GSErrCode result = Run([](DG::DialogSession& session) {
        EXPECT_EQ(PopUpEntries(session, kPopup), (Entries{"Select translator(disabled)*"}));
        EXPECT_FALSE(OkEnabled(session));
        ASSERT_TRUE(session.Click(kDetails));
        EXPECT_EQ(PopUpEntries(session, kPopup), (Entries{"Select translator(disabled)*"}));
        ASSERT_TRUE(session.Click(kCancel));
    });
    EXPECT_EQ(result, kResultCancelled);
}

TEST_F(ExportSettingsDialogTest, DetailsSelectsTheFirstItemNamedByTheSafDialog) {
    struct Case {
        const char* description;
        std::vector<std::string> translators;
        std::function<GSErrCode(std::string&)> safDialog;
        Entries expected;
        bool okEnabled;
    };
    // Each `safDialog` plays the user in the SAF dialog: the name it writes to `c` is the one
    // handed back, and a nonzero result such as 77 means cancelled. With Gamma listed first and
    // third, Details takes the first, whereas preselecting a stored name takes the later of two
    // equal ones.
    const Case cases[] = {
        {"picks Gamma",
         {"Alpha", "Gamma"},
         [](std::string& c) {
             c = "Gamma";
             return 0;
         },
         {"Alpha", "Gamma*"},
         true},
        {"name listed twice: the earlier one",
         {"Gamma", "Alpha", "Gamma"},
         [](std::string& c) {
             c = "Gamma";
             return 0;
         },
         {"Gamma*", "Alpha", "Gamma"},
         true},
        {"name not listed: selection stays, placeholder stays",
         {"Alpha"},
         [](std::string& c) {
             c = "New one";
             return 0;
         },
         {"Select translator(disabled)*", "Alpha"},
         false},
        {"SAF dialog cancelled: nothing changes",
         {"Alpha"},
         [](std::string&) { return 77; },
         {"Select translator(disabled)*", "Alpha"},
         false},
    };
    for (const Case& testCase : cases) {
        host.saf.translators = testCase.translators;
        // Every row starts without a current translator. The stored objects need no reset, because
        // no row clicks OK and so nothing is stored.
        host.saf.currentTranslator = "";
        host.saf.dialogAction = testCase.safDialog;
        Run([&](DG::DialogSession& session) {
            ASSERT_TRUE(session.Click(kDetails));
            EXPECT_EQ(PopUpEntries(session, kPopup), testCase.expected) << testCase.description;
            EXPECT_EQ(OkEnabled(session), testCase.okEnabled) << testCase.description;
        });
        // Checked after every row, so the handles must also be released when the SAF dialog is
        // cancelled or names an unlisted translator.
        EXPECT_EQ(host.saf.HandlesHeld(), 0);
    }
}

TEST_F(ExportSettingsDialogTest, DetailsOpensTheSafDialogOnTheSelectedText) {
    host.saf.translators = {"Alpha", "Beta"};
    host.saf.currentTranslator = "Beta";
    std::vector<std::string> openedOn;
    // Records the name the SAF dialog opens on and leaves it unchanged, as a user who simply
    // confirms.
    host.saf.dialogAction = [&](std::string& current) {
        openedOn.push_back(current);
        return 0;
    };
    Run([](DG::DialogSession& session) {
        ASSERT_TRUE(session.Click(kDetails)); // on the placeholder, which the SAF add-on rejects
        // The SAF dialog closed on its own current translator, which is now selected.
        EXPECT_EQ(PopUpEntries(session, kPopup), (Entries{"Alpha", "Beta*"}));
        // The placeholder went away when Beta was selected, so Alpha is now entry 1.
        ASSERT_TRUE(session.SelectPopUpEntry(kPopup, 1));
        ASSERT_TRUE(session.Click(kDetails)); // on "Alpha"
    });
    // The two lists differ in their first element: the dialog passed on the placeholder text, the
    // SAF add-on refused it and opened on its own "Beta". The second time "Alpha" was accepted, so
    // both lists show it.
    EXPECT_EQ(host.saf.setTranslatorNames, (std::vector<std::string>{"Select translator", "Alpha"}));
    EXPECT_EQ(openedOn, (std::vector<std::string>{"Beta", "Alpha"}));
}

TEST_F(ExportSettingsDialogTest, AHorizontalResizeMovesAndWidensTheItems) {
    Run([](DG::DialogSession& session) {
        std::vector<DG::ItemState> before;
        // Keeps every item's state from before the resize, as the session reports only the current
        // one. Item n is at index n - 1.
        for (Int16 item = 1; item <= 8; ++item)
            before.push_back(session.GetItem(item));
        const Int32 widthBefore = session.GetWidth();
        ASSERT_TRUE(session.ResizeByUser(40, 0));
        EXPECT_EQ(session.GetWidth(), widthBefore + 40);
        for (Int16 item = 1; item <= 8; ++item) {
            const DG::ItemState& old = before[static_cast<std::size_t>(item - 1)];
            const DG::ItemState now = session.GetItem(item);
            // Items at the right edge shift by the full 40 and keep their width; stretched items
            // keep their left edge and grow by 40. The icon is in neither group and must not
            // change at all.
            const bool moved = item == kOk || item == kCancel || item == kDetails;
            const bool widened = item == kLabel || item == kPopup || item == kHint || item == kSeparator;
            EXPECT_EQ(now.x, old.x + (moved ? 40 : 0)) << "item " << item;
            EXPECT_EQ(now.width, old.width + (widened ? 40 : 0)) << "item " << item;
            EXPECT_EQ(now.y, old.y) << "item " << item;
            EXPECT_EQ(now.height, old.height) << "item " << item;
        }
    });
}

TEST_F(ExportSettingsDialogTest, RestoresTheStoredSizeChangeOnlyWhenItIsTwoBytes) {
    const Int16 storedChange = 60;
    // The stored value is a change in width, not a width: 360 + 60 gives 420, and OK moves from
    // 255 to 315 while the icon stays at 15.
    ASSERT_TRUE(DGStoreUserDataToRegistry("ExportSettingsDialogData", &storedChange, sizeof storedChange));
    Run([](DG::DialogSession& session) {
        EXPECT_EQ(session.GetWidth(), 420);
        EXPECT_EQ(session.GetItem(kOk).x, 255 + 60);
        EXPECT_EQ(session.GetItem(kIcon).x, 15);
    });
    // The same number in four bytes, so only the size of the data can be the reason to ignore it
    // and open at the unchanged width of 360.
    const Int32 wrongSize = 60;
    ASSERT_TRUE(DGStoreUserDataToRegistry("ExportSettingsDialogData", &wrongSize, sizeof wrongSize));
    Run([](DG::DialogSession& session) { EXPECT_EQ(session.GetWidth(), 360); });
}

// The mode decides who fills the pop-up: the fake SAF add-on lists in reverse when it fills it.
TEST_F(ExportSettingsDialogTest, LegacyHostsLetTheSafAddOnFillThePopup) {
    struct Case {
        const char* version;
        Int32 build;
        bool legacy;
    };
    // Legacy means exactly version "26" with a build below 4000: 3999 and -1 qualify, 4000 does
    // not. An older version does not qualify either, and "26.0" shows that the version is compared
    // as text, not as a number.
    const Case cases[] = {{"26", 3999, true}, {"26", -1, true},    {"26", 4000, false},
                          {"27", 100, false}, {"25", 3999, false}, {"26.0", 3000, false}};
    host.saf.translators = {"Alpha", "Beta"};
    host.saf.currentTranslator = "Alpha";
    for (const Case& testCase : cases) {
        SU::SetHostVersion(testCase.version, testCase.build);
        // Without this, index 1 below would still point at a call from the first round.
        host.saf.calls.clear();
        Run([&](DG::DialogSession& session) {
            const Entries expected = testCase.legacy
                                         ? Entries{"Select translator(disabled)*", "Beta", "Alpha"}
                                         : Entries{"Select translator(disabled)*", "Alpha", "Beta"};
            EXPECT_EQ(PopUpEntries(session, kPopup), expected) << testCase.version << " " << testCase.build;
        });
        const Int32 fillCommand = testCase.legacy ? Saf::kCmdFillTranslatorPopup : Saf::kCmdGetTranslatorList;
        // The command that supplies the translators is the second call of a run. If there were
        // fewer calls, at() would throw and fail the test instead of reading past the end.
        EXPECT_EQ(host.saf.calls.at(1).code, fillCommand) << testCase.version << " " << testCase.build;
    }
}

} // namespace
