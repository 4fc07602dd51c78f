// The translator dialog of SafAddOn.apx ('ISID'), run by the dialog manager's programmatic
// driver, and the legacy pop-up filling ('FTRP').
#include "SafAddOnModule.hpp"
#include "TestFiles.hpp"
#include "TestText.hpp"

#include "DG/DG.hpp"
#include "DG/DialogDriver.hpp"
#include "RS/RS.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Saf;
using namespace SafTest;

namespace {

// Reads the driver's snapshot of a pop-up, in entry order; PopUpTexts does the same for a live
// DG::PopUp. Both give UTF-8 strings, so an expected list can be written as plain literals.
std::vector<std::string> EntryTexts(const DG::ItemState& popUp) {
    std::vector<std::string> result;
    for (const DG::PopUpEntryState& entry : popUp.entries)
        result.push_back(entry.text.ToUtf8());
    return result;
}

// Installs a programmatic driver for the test's lifetime and counts the dialogs it was given.
class ScopedDriver {
public:
    // The closure keeps its own copy of `act` but points back to this object for the count, so the
    // object must outlive the installed driver and stay at one address. Install it before sending
    // the command that opens the dialog: the callback runs inside that call.
    explicit ScopedDriver(std::function<void(DG::DialogSession&)> act) {
        DG::SetDialogDriver(DG::CreateProgrammaticDriver(
            [this, act](DG::DialogSession& session) {
                // Counted before the actions run, so a callback that returns early still leaves
                // its dialog counted.
                ++dialogs;
                act(session);
            },
            nullptr));
    }
    ~ScopedDriver() {
        // Read while the driver is still installed; after the next line there is no driver left to
        // ask. An error the driver noted thus fails the test even when all its own expectations
        // held.
        EXPECT_FALSE(DG::GetDialogDriver().HasError());
        DG::SetDialogDriver(nullptr);
    }
    // A copy would uninstall the driver a second time, and the closure would still count into the
    // first object.
    ScopedDriver(const ScopedDriver&) = delete;
    ScopedDriver& operator=(const ScopedDriver&) = delete;

    int dialogs = 0;
};

// For clicks that must succeed: a refused one fails the test with the session's reason, and the
// callback carries on. Where a refusal is expected, call session.Click directly.
void Click(DG::DialogSession& session, Int16 item) {
    std::string error;
    EXPECT_TRUE(session.Click(item, &error)) << error;
}

// Entries count from 1, so with kFourTranslators entry 1 is Alpha and entry 4 is Beta; a
// selectedEntry of 0 means that nothing is selected.
void Select(DG::DialogSession& session, Int16 entry) {
    std::string error;
    EXPECT_TRUE(session.SelectPopUpEntry(kDialogTranslatorPopUp, entry, &error)) << error;
}

// The gap at number 2 shows how "New" chooses its numbers, and the current translator is the last
// entry, so a dialog that merely showed its first entry would be noticed.
const char kFourTranslators[] = "version 1\n"
                                "translator Alpha\n"
                                "translator Translator 1\n"
                                "translator Translator 3\n"
                                "translator Beta\n"
                                "current Beta\n";

} // namespace

TEST(SafTranslatorDialogTest, ShowsTheListWithTheHandlesTranslatorSelected) {
    TemporaryFolder folder;
    WriteFile(folder / "translators.txt", kFourTranslators);
    SafAddOnModule module;
    ASSERT_EQ(module.Initialise({folder / "translators.txt", std::nullopt}), NoError);
    SafHandle handle = module.Acquire();
    GS::UniString name("Translator 1");
    // The handle's choice now differs from the file's current one, so the selection of entry 2
    // below must come from the handle; Beta from the file would be entry 4.
    ASSERT_EQ(module.Call(kCmdSetTranslator, kCommandVersion, handle, &name), NoError);

    ScopedDriver driver([](DG::DialogSession& session) {
        EXPECT_EQ(session.GetResourceId(), kTranslatorDialogId);
        EXPECT_EQ(session.GetTitle(), "SAF Translators");
        const DG::ItemState popUp = session.GetItem(kDialogTranslatorPopUp);
        EXPECT_EQ(popUp.kind, DG::ItemKind::PopUp);
        EXPECT_EQ(EntryTexts(popUp),
                  (std::vector<std::string>{"Alpha", "Translator 1", "Translator 3", "Beta"}));
        EXPECT_EQ(popUp.selectedEntry, 2);
        EXPECT_TRUE(session.GetItem(kDialogOkButton).enabled);
        EXPECT_EQ(session.GetItem(kDialogOkButton).text, "OK");
        EXPECT_EQ(session.GetItem(kDialogCancelButton).text, "Cancel");
        EXPECT_EQ(session.GetItem(kDialogNewButton).text, "New");
        session.CloseByUser();
    });
    // This command takes the address of the handle as its second data, unlike kCmdSetTranslator
    // above, which takes the handle itself as its first.
    EXPECT_EQ(module.Call(kCmdShowTranslatorDialog, kCommandVersion, nullptr, &handle), kSafErrCancelled);
    EXPECT_EQ(driver.dialogs, 1);
    EXPECT_EQ(module.Release(handle), NoError);
}

// Each case runs in a fresh folder with a fresh module: the dialog is played through, then the
// handle, a second handle and the list are checked, and finally the module is loaded again to see
// what reached the file.
TEST(SafTranslatorDialogTest, UserActionsAndWhatTheyLeave) {
    struct Case {
        const char* name;
        std::function<void(DG::DialogSession&)> act;
        GSErrCode result;
        std::string current; // of the handle afterwards
        std::vector<std::string> list;
    };
    const std::vector<std::string> unchanged = {"Alpha", "Translator 1", "Translator 3", "Beta"};
    const Case cases[] = {
        {"OK keeps the shown translator", [](DG::DialogSession& s) { Click(s, kDialogOkButton); }, NoError,
         "Beta", unchanged},
        {"another one picked",
         [](DG::DialogSession& s) {
             Select(s, 1);
             Click(s, kDialogOkButton);
         },
         NoError, "Alpha", unchanged},
        {"New takes the next free numbers",
         [](DG::DialogSession& s) {
             Click(s, kDialogNewButton);
             // The new entry is appended behind the four and selected at once. The first click
             // takes Translator 2, the lowest free number; for the second 1, 2 and 3 are taken, so
             // it becomes Translator 4, and OK gives the handle that last selection.
             EXPECT_EQ(s.GetItem(kDialogTranslatorPopUp).selectedEntry, 5);
             Click(s, kDialogNewButton);
             Click(s, kDialogOkButton);
         },
         NoError,
         "Translator 4",
         {"Alpha", "Translator 1", "Translator 3", "Beta", "Translator 2", "Translator 4"}},
        {"New, then another picked",
         [](DG::DialogSession& s) {
             Click(s, kDialogNewButton);
             // Entry 3 is still Translator 3, since the new one went to the end. Picking another
             // entry does not take the new translator back: OK saves it in the list all the same.
             Select(s, 3);
             Click(s, kDialogOkButton);
         },
         NoError,
         "Translator 3",
         {"Alpha", "Translator 1", "Translator 3", "Beta", "Translator 2"}},
        {"Cancel drops a new translator and the pick",
         [](DG::DialogSession& s) {
             // Both changes live in the dialog until OK, so after Cancel neither the list nor the
             // handle shows them.
             Click(s, kDialogNewButton);
             Select(s, 1);
             Click(s, kDialogCancelButton);
         },
         kSafErrCancelled, "Beta", unchanged},
        {"close box cancels", [](DG::DialogSession& s) { s.CloseByUser(); }, kSafErrCancelled, "Beta",
         unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::filesystem::path file = folder / "translators.txt";
        WriteFile(file, kFourTranslators);
        {
            // The block ends this instance before `reloaded` is made. The installed handler and
            // token are static members shared by all instances, and the second one has to take its
            // list from the file.
            SafAddOnModule module;
            ASSERT_EQ(module.Initialise({file, std::nullopt}), NoError);
            // Not const, unlike `other`, because the command gets its address as a plain void
            // pointer.
            SafHandle handle = module.Acquire();
            const SafHandle other = module.Acquire();
            {
                // The driver's own block takes it away, and checks it for errors, right after the
                // one dialog it is meant for.
                ScopedDriver driver(c.act);
                EXPECT_EQ(module.Call(kCmdShowTranslatorDialog, kCommandVersion, nullptr, &handle), c.result);
                EXPECT_EQ(driver.dialogs, 1);
            }
            EXPECT_EQ(module.CurrentTranslator(handle).ToUtf8(), c.current);
            EXPECT_EQ(module.CurrentTranslator(other), "Beta"); // other handles keep theirs
            EXPECT_EQ(Utf8(module.Translators()), c.list);
            EXPECT_EQ(module.Release(handle), NoError);
            EXPECT_EQ(module.Release(other), NoError);
        }
        // What OK saved is what the next load finds; a cancelled dialog leaves the file alone.
        if (c.result != NoError) {
            // The whole text is compared, so even rewriting the same translators in another form
            // would fail.
            EXPECT_EQ(ReadFile(file), kFourTranslators);
        }
        SafAddOnModule reloaded;
        ASSERT_EQ(reloaded.Initialise({file, std::nullopt}), NoError);
        EXPECT_EQ(Utf8(reloaded.Translators()), c.list);
        const SafHandle handle = reloaded.Acquire();
        // OK changes the handle's translator, not the file's "current" line. After the case that
        // picked Alpha, for example, a newly acquired handle still starts with Beta.
        EXPECT_EQ(reloaded.CurrentTranslator(handle), "Beta"); // the file's current translator stays
        EXPECT_EQ(reloaded.Release(handle), NoError);
        EXPECT_FALSE(std::filesystem::exists(folder / "translators.txt.new"));
    }
}

TEST(SafTranslatorDialogTest, OkNeedsASelectedTranslator) {
    // An empty list leaves nothing to select until "New" adds a translator.
    TemporaryFolder folder;
    WriteFile(folder / "translators.txt", "version 1\n");
    SafAddOnModule module;
    ASSERT_EQ(module.Initialise({folder / "translators.txt", std::nullopt}), NoError);
    SafHandle handle = module.Acquire();
    // With neither a translator nor a "current" line in the file, the handle starts with an empty
    // name.
    EXPECT_EQ(module.CurrentTranslator(handle), "");

    ScopedDriver driver([](DG::DialogSession& session) {
        EXPECT_EQ(session.GetItem(kDialogTranslatorPopUp).selectedEntry, 0);
        EXPECT_FALSE(session.GetItem(kDialogOkButton).enabled);
        // Clicked directly, as the helper would count the refusal as a failure. The dialog stays
        // open afterwards, and the callback goes on with "New".
        EXPECT_FALSE(session.Click(kDialogOkButton));
        Click(session, kDialogNewButton);
        EXPECT_TRUE(session.GetItem(kDialogOkButton).enabled);
        Click(session, kDialogOkButton);
    });
    EXPECT_EQ(module.Call(kCmdShowTranslatorDialog, kCommandVersion, nullptr, &handle), NoError);
    // Numbering starts at 1 when no name is taken, and the added entry was selected without a
    // separate pick.
    EXPECT_EQ(module.CurrentTranslator(handle), "Translator 1");
    EXPECT_EQ(module.Release(handle), NoError);
}

TEST(SafTranslatorDialogTest, UnlistedTranslatorShowsTheFirstOne) {
    // A pop-up with entries always shows one: OK then makes that one current.
    TemporaryFolder folder;
    WriteFile(folder / "translators.txt", "version 1\ntranslator Alpha\ntranslator Beta\ncurrent Gone\n");
    SafAddOnModule module;
    ASSERT_EQ(module.Initialise({folder / "translators.txt", std::nullopt}), NoError);
    SafHandle handle = module.Acquire();
    // The handle takes the name from the "current" line as it stands, without checking it against
    // the list; the dialog alone falls back to entry 1.
    EXPECT_EQ(module.CurrentTranslator(handle), "Gone");

    ScopedDriver driver([](DG::DialogSession& session) {
        EXPECT_EQ(session.GetItem(kDialogTranslatorPopUp).selectedEntry, 1);
        Click(session, kDialogOkButton);
    });
    EXPECT_EQ(module.Call(kCmdShowTranslatorDialog, kCommandVersion, nullptr, &handle), NoError);
    EXPECT_EQ(module.CurrentTranslator(handle), "Alpha");
    EXPECT_EQ(module.Release(handle), NoError);
}

TEST(SafTranslatorDialogTest, SavedFileFormat) {
    TemporaryFolder folder;
    // Does not exist yet, so the defaults are shown; a name beyond ASCII reaches the file system.
    const std::filesystem::path file = folder / std::filesystem::path(u8"\u00DCbersetzer.txt");
    SafAddOnModule module;
    ASSERT_EQ(module.Initialise({file, std::nullopt}), NoError);
    SafHandle handle = module.Acquire();
    ScopedDriver driver([](DG::DialogSession& session) {
        Click(session, kDialogNewButton);
        Click(session, kDialogOkButton);
    });
    EXPECT_EQ(module.Call(kCmdShowTranslatorDialog, kCommandVersion, nullptr, &handle), NoError);
    // The whole file is compared, so the heading, the version line and the order belong to the
    // format. The new translator follows the three defaults, and "current" stays SAF Default
    // although the handle now uses Translator 1.
    EXPECT_EQ(ReadFile(file), "# SAF translators of the SAF add-on\n"
                              "version 1\n"
                              "translator SAF Default\n"
                              "translator SAF Analytical\n"
                              "translator SAF Steel only\n"
                              "translator Translator 1\n"
                              "current SAF Default\n");
    EXPECT_EQ(module.Release(handle), NoError);
}

TEST(SafTranslatorDialogTest, FailedSaveIsAnswered) {
    TemporaryFolder folder;
    // The parent folder is never created, so saving has to fail, while Initialise still succeeds
    // with a path that cannot be read.
    const std::filesystem::path file = folder / "no such folder" / "translators.txt";
    SafAddOnModule module;
    ASSERT_EQ(module.Initialise({file, std::nullopt}), NoError);
    SafHandle handle = module.Acquire();
    // OK saves even when nothing was changed, so a single click is enough to reach the failure.
    ScopedDriver driver([](DG::DialogSession& session) { Click(session, kDialogOkButton); });
    // Capturing has to begin before the command, which writes its message during the call;
    // fetching the text ends the capture.
    testing::internal::CaptureStderr();
    EXPECT_EQ(module.Call(kCmdShowTranslatorDialog, kCommandVersion, nullptr, &handle), kSafErrPreferences);
    const std::string messages = testing::internal::GetCapturedStderr();
    // The file the user knows, and why; not the temporary beside it.
    EXPECT_NE(messages.find("translators.txt\": its folder"), std::string::npos) << messages;
    EXPECT_EQ(messages.find(".new-"), std::string::npos) << messages;
    EXPECT_EQ(module.Release(handle), NoError);
}

TEST(SafTranslatorDialogTest, NoDialogForAnInjectedFailure) {
    SafAddOnModule module;
    // The setting pairs a command code with the result it shall give, here in hexadecimal; 'FTRP'
    // below uses a decimal one. No translators file is named.
    ASSERT_EQ(module.Initialise({std::nullopt, "ISID=0x81000002"}), NoError);
    SafHandle handle = module.Acquire();
    ScopedDriver driver([](DG::DialogSession& session) { session.CloseByUser(); });
    EXPECT_EQ(module.Call(kCmdShowTranslatorDialog, kCommandVersion, nullptr, &handle),
              static_cast<GSErrCode>(0x81000002u));
    // The failure is answered before any dialog opens, so the driver's callback never runs.
    EXPECT_EQ(driver.dialogs, 0);
    EXPECT_EQ(module.Release(handle), NoError);
}

// ---- 'FTRP' ---------------------------------------------------------------------------------------

// A pop-up to fill: item 4 of the add-on's own dialog, read from the loaded module's resources.
class PopUpHost {
public:
    // Without a resource module `dialog` stays null, and Get reports that as a null pointer. The
    // dialog is built but never run, so these tests need no driver.
    explicit PopUpHost(GSHModule module) : resources(RSInitModuleImageCache(module)) {
        if (resources != InvalidResModule)
            dialog = std::make_unique<DG::ModalDialog>(resources, kTranslatorDialogId, resources);
    }
    // Torn down in reverse order of use: the pop-up refers to the dialog, and the dialog to the
    // resources. Left to the members' own destructors, both would go after this body, when the
    // resource cache had already been removed.
    ~PopUpHost() {
        popUp.reset();
        dialog.reset();
        if (resources != InvalidResModule)
            RSRemoveModuleImageCache(resources);
    }
    PopUpHost(const PopUpHost&) = delete;
    PopUpHost& operator=(const PopUpHost&) = delete;

    // Builds the pop-up on the first call and returns the same one later. It stays owned by the
    // host, so the pointer ends with it; null means that the dialog could not be made.
    DG::PopUp* Get() {
        if (dialog == nullptr || !dialog->IsValid())
            return nullptr;
        if (popUp == nullptr)
            popUp = std::make_unique<DG::PopUp>(*dialog, kDialogTranslatorPopUp);
        return popUp.get();
    }

private:
    GSResModule resources;
    std::unique_ptr<DG::ModalDialog> dialog;
    std::unique_ptr<DG::PopUp> popUp;
};

// Items count from 1 up to and including GetItemCount; an empty pop-up gives an empty list.
std::vector<std::string> PopUpTexts(const DG::PopUp& popUp) {
    std::vector<std::string> result;
    for (Int16 item = 1; item <= popUp.GetItemCount(); ++item)
        result.push_back(popUp.GetItemText(item).ToUtf8());
    return result;
}

TEST(SafFillPopUpTest, ReplacesTheItemsAndSelectsTheHandlesTranslator) {
    struct Case {
        const char* name;
        std::string file;
        const char* setTranslator; // null: the file's current one
        std::vector<std::string> items;
        // Counted from 1, with 0 for an empty pop-up. In the repeated-name case A stands at 1 and
        // 3, and the later one is expected.
        Int16 selected;
    };
    const Case cases[] = {
        {"current selected", kFourTranslators, nullptr, {"Alpha", "Translator 1", "Translator 3", "Beta"}, 4},
        {"handle's own choice",
         kFourTranslators,
         "Alpha",
         {"Alpha", "Translator 1", "Translator 3", "Beta"},
         1},
        {"repeated name: the last",
         "version 1\ntranslator A\ntranslator B\ntranslator A\n",
         nullptr,
         {"A", "B", "A"},
         3},
        {"current not listed: the pop-up shows its first",
         "version 1\ntranslator A\ntranslator B\ncurrent Gone\n",
         nullptr,
         {"A", "B"},
         1},
        {"empty list", "version 1\n", nullptr, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        WriteFile(folder / "translators.txt", c.file);
        SafAddOnModule module;
        ASSERT_EQ(module.Initialise({folder / "translators.txt", std::nullopt}), NoError);
        const SafHandle handle = module.Acquire();
        if (c.setTranslator != nullptr) {
            GS::UniString name(c.setTranslator);
            ASSERT_EQ(module.Call(kCmdSetTranslator, kCommandVersion, handle, &name), NoError);
        }

        // Declared after `module` and therefore destroyed before it, while the module whose
        // resources the dialog was read from still exists.
        PopUpHost host(module.Handle());
        DG::PopUp* popUp = host.Get();
        ASSERT_NE(popUp, nullptr);
        // Two old items show whether the command replaces or appends; in the empty-list case they
        // must vanish although nothing takes their place.
        for (const char* leftOver : {"old 1", "old 2"}) {
            popUp->AppendItem();
            popUp->SetItemText(popUp->GetItemCount(), leftOver);
        }
        // No case expects entry 2, so a selection left over from here cannot pass for the
        // command's own.
        popUp->SelectItem(2);

        // The pop-up goes in as first data and the handle itself, not its address, as second.
        EXPECT_EQ(module.Call(kCmdFillTranslatorPopup, kCommandVersion, popUp, handle), NoError);
        EXPECT_EQ(PopUpTexts(*popUp), c.items);
        EXPECT_EQ(popUp->GetSelectedItem(), c.selected);
        EXPECT_EQ(module.Release(handle), NoError);
    }
}

TEST(SafFillPopUpTest, InjectedFailureLeavesThePopUpAlone) {
    SafAddOnModule module;
    ASSERT_EQ(module.Initialise({std::nullopt, "FTRP=3"}), NoError);
    const SafHandle handle = module.Acquire();
    PopUpHost host(module.Handle());
    DG::PopUp* popUp = host.Get();
    ASSERT_NE(popUp, nullptr);
    // One item of known text is enough to notice both clearing and filling: the command has to
    // answer 3 before it touches the pop-up.
    popUp->AppendItem();
    popUp->SetItemText(1, "kept");
    EXPECT_EQ(module.Call(kCmdFillTranslatorPopup, kCommandVersion, popUp, handle), 3);
    EXPECT_EQ(PopUpTexts(*popUp), std::vector<std::string>{"kept"});
    EXPECT_EQ(module.Release(handle), NoError);
}
