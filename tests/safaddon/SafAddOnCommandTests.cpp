// The module boundary and the commands of SafAddOn.apx, driven through its command handler as
// another add-on reaches it through the host.
#include "SafAddOnModule.hpp"
#include "TestFiles.hpp"
#include "TestText.hpp"

#include "DG/DialogDriver.hpp"
#include "GS/BoundaryFaults.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

using namespace Saf;
using namespace SafTest;

namespace {

// The built-in translators in listing order, expected when no preference file is read. The first,
// SAF Default, is also the current translator of a fresh handle.
const std::vector<std::string> kDefaultTranslators = {"SAF Default", "SAF Analytical", "SAF Steel only"};

// A non-null value that no acquire has returned. It is passed by value or compared, and this code
// never reads through it.
SafHandle NeverAcquired() {
    return reinterpret_cast<SafHandle>(static_cast<std::uintptr_t>(0x1234));
}

} // namespace

// The constructor has asked the module for its entry table but has not handed over a host table
// yet. In that state the entries can be called, but they must refuse their work.
TEST(SafAddOnModuleTest, EntryTableAndCallbacksBeforeTheHostTable) {
    SafAddOnModule module; // fills an entry table that held 0xA5 everywhere
    ASSERT_TRUE(module.IsLoaded());
    const AddOnEntryTable& entries = module.Entries();
    EXPECT_EQ(entries.version, AddOnEntryTableVersion);
    EXPECT_EQ(entries.level, AddOnEntryTableLevel);
    // The 0xA5 fill is what gives these checks meaning: a reserved field the module forgot would
    // still hold the pattern, so a zero proves that it was written.
    EXPECT_EQ(entries.reserved0, 0u);
    for (UInt8 byte : entries.reserved1)
        EXPECT_EQ(byte, 0);
    // These are assertions that end the test, because the entries are called below and a null one
    // would crash the whole run.
    ASSERT_NE(entries.reportEnvironment, nullptr);
    ASSERT_NE(entries.registerMenus, nullptr);
    ASSERT_NE(entries.installHandlers, nullptr);
    ASSERT_NE(entries.releaseData, nullptr);

    // The name is preset so that a write would show: without a host table the entry must answer 0
    // and leave the record as it was.
    EnvironmentRecord environment{};
    environment.name = "untouched";
    EXPECT_EQ(entries.reportEnvironment(&environment), 0);
    EXPECT_EQ(environment.name, "untouched");
    EXPECT_EQ(entries.registerMenus(nullptr), kErrNoHostTable);
    EXPECT_EQ(entries.installHandlers(nullptr), kErrNoHostTable);
    // Calling releaseData directly is no problem for the destructor, which calls it only after
    // Initialise has handed over the host table.
    EXPECT_EQ(entries.releaseData(nullptr), kErrNoHostTable);
    EXPECT_FALSE(module.HasCommandHandler());
}

// The counterpart of the test above: once the host table is there, reportEnvironment answers 1
// instead of 0, and registerMenus succeeds with the same null token it refused before.
TEST(SafAddOnModuleTest, ReportsItsNameAndInstallsItsCommandHandler) {
    SafAddOnModule module;
    ASSERT_EQ(module.Initialise({}), NoError);
    EXPECT_TRUE(module.HasCommandHandler());

    EnvironmentRecord environment{};
    EXPECT_EQ(module.Entries().reportEnvironment(&environment), 1);
    EXPECT_EQ(environment.name, "SAF Translators");
    EXPECT_FALSE(environment.description.IsEmpty());
    EXPECT_EQ(module.Entries().registerMenus(nullptr), NoError);
}

// The host table itself is accepted here, only its handler slot is null. The error therefore comes
// from installHandlers; a refused table would make Initialise answer ErrWrongState instead. The
// destructor still expects releaseData to succeed after this failed installation.
TEST(SafAddOnModuleTest, HostWithoutTheHandlerSlot) {
    SafAddOnModule module;
    EXPECT_EQ(module.Initialise({}, false), kErrServiceMissing);
    EXPECT_FALSE(module.HasCommandHandler());
}

// Sends each command with a version it does not take and checks that the outputs and the handle
// acquired beforehand are unchanged.
TEST(SafAddOnCommandTest, WrongVersionAnswersAnErrorAndDoesNothing) {
    SafAddOnModule module;
    ASSERT_EQ(module.Initialise({}), NoError);
    const SafHandle handle = module.Acquire();

    struct Case {
        const char* name;
        Int32 code;
        Int32 wrongVersion;
    };
    // The commands use two version constants, one for acquire and release and one for the rest.
    // Several rows pass the constant of the other group, so a module that accepted either for any
    // command would fail here.
    const Case cases[] = {
        {"LADA", kCmdAcquireHandle, kCommandVersion},
        {"FADA", kCmdReleaseHandle, kCommandVersion},
        {"SSTD", kCmdSetTranslator, kHandleCommandVersion},
        {"ISID", kCmdShowTranslatorDialog, 0},
        {"GSTD", kCmdGetTranslator, 2},
        {"GTRS", kCmdGetTranslatorList, kHandleCommandVersion},
        {"FTRP", kCmdFillTranslatorPopup, 0},
        {"HNDL", kCmdHandleReport, kHandleCommandVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The variables are set up anew in each pass, so a write by one command cannot hide or
        // imitate a write by the next.
        SafHandle newHandle = nullptr;
        SafHandle handleCopy = handle;
        GS::UniString name("SAF Analytical");
        GS::Array<GS::UniString> list;
        Int32 counts[2] = {-1, -1};
        void* first = nullptr;
        void* second = nullptr;
        // Puts the data where each command expects it. GSTD gets a filled string and FTRP a null
        // first pointer, both of which are kSafErrBadParameter at the right version, so these rows
        // also show that the version is checked first.
        switch (c.code) {
        case kCmdAcquireHandle:
            first = &newHandle;
            break;
        case kCmdReleaseHandle:
            // Release takes the address of a variable holding the handle, not the handle itself.
            // The copy keeps the original constant.
            first = &handleCopy;
            break;
        case kCmdSetTranslator:
        case kCmdGetTranslator:
            first = handle, second = &name;
            break;
        case kCmdShowTranslatorDialog:
            second = &handleCopy;
            break;
        case kCmdGetTranslatorList:
            first = &list, second = handle;
            break;
        case kCmdHandleReport:
            first = &counts[0], second = &counts[1];
            break;
        // Only FTRP gets here; its popup pointer stays null and the handle goes second.
        default:
            second = handle;
            break;
        }
        EXPECT_EQ(module.Call(c.code, c.wrongVersion, first, second), kSafErrBadVersion);
        EXPECT_EQ(newHandle, nullptr);
        EXPECT_EQ(name, "SAF Analytical");
        EXPECT_TRUE(list.IsEmpty());
        EXPECT_EQ(counts[0], -1);
    }
    // Neither the wrong SSTD nor the wrong FADA reached the handle.
    EXPECT_EQ(module.CurrentTranslator(handle), "SAF Default");
    // One live handle and no bad release: a FADA refused for its version does not count as a bad
    // release.
    EXPECT_EQ(module.HandleReport(), std::make_pair(1, 0));
    EXPECT_EQ(module.Release(handle), NoError);
    EXPECT_EQ(module.Call(FourCharCode("XXXX"), kCommandVersion, nullptr, nullptr), kSafErrUnknownCommand);
}

// The translator belongs to the handle: setting it through one handle must not show through the
// other, and the list is the same whichever handle asks.
TEST(SafAddOnCommandTest, HandlesEachKeepTheirOwnTranslator) {
    SafAddOnModule module;
    ASSERT_EQ(module.Initialise({}), NoError);
    const SafHandle first = module.Acquire();
    const SafHandle second = module.Acquire();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);

    GS::UniString analytical("SAF Analytical");
    EXPECT_EQ(module.Call(kCmdSetTranslator, kCommandVersion, first, &analytical), NoError);
    EXPECT_EQ(module.CurrentTranslator(first), "SAF Analytical");
    EXPECT_EQ(module.CurrentTranslator(second), "SAF Default");

    // Only listed names are accepted, exactly as listed.
    for (const char* rejected : {"SAF analytical", "", "SAF Analytical ", "Nothing"}) {
        // In turn the names differ in case, are empty, have a trailing space, or are not listed at
        // all. Each refusal must leave the earlier choice in place, which is checked after the
        // loop.
        GS::UniString name(rejected);
        EXPECT_EQ(module.Call(kCmdSetTranslator, kCommandVersion, first, &name), kSafErrUnknownTranslator)
            << rejected;
    }
    EXPECT_EQ(module.CurrentTranslator(first), "SAF Analytical");

    // The list, in listing order.
    GS::Array<GS::UniString> list;
    // The list command takes its output first and the handle second, the reverse of the set and
    // get commands.
    EXPECT_EQ(module.Call(kCmdGetTranslatorList, kCommandVersion, &list, second), NoError);
    EXPECT_EQ(Utf8(list), kDefaultTranslators);

    EXPECT_EQ(module.HandleReport(), std::make_pair(2, 0));
    EXPECT_EQ(module.Release(first), NoError);
    EXPECT_EQ(module.Release(second), NoError);
    EXPECT_EQ(module.HandleReport(), std::make_pair(0, 0));
}

// A handle that was never given out, one already released and a null one must all be refused in
// the same way by the commands that use a handle.
TEST(SafAddOnCommandTest, UnknownAndReleasedHandlesAreRefused) {
    SafAddOnModule module;
    ASSERT_EQ(module.Initialise({}), NoError);
    SafHandle released = module.Acquire();
    ASSERT_EQ(module.Release(released), NoError);

    // The loop variable is not const because the dialog command takes the address of the handle.
    for (SafHandle handle : {NeverAcquired(), released, SafHandle(nullptr)}) {
        SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(handle));
        // A listed name, so that SSTD has nothing but the handle to refuse. For GSTD the filled
        // string would be kSafErrBadParameter with a live handle; the answer kSafErrUnknownHandle
        // shows that the handle is checked before the string.
        GS::UniString name("SAF Default");
        GS::Array<GS::UniString> list;
        EXPECT_EQ(module.Call(kCmdSetTranslator, kCommandVersion, handle, &name), kSafErrUnknownHandle);
        EXPECT_EQ(module.Call(kCmdGetTranslator, kCommandVersion, handle, &name), kSafErrUnknownHandle);
        EXPECT_EQ(name, "SAF Default");
        EXPECT_EQ(module.Call(kCmdGetTranslatorList, kCommandVersion, &list, handle), kSafErrUnknownHandle);
        EXPECT_TRUE(list.IsEmpty());
        // The popup pointer is null too, which is kSafErrBadParameter with a live handle, so here
        // as well the handle is checked first.
        EXPECT_EQ(module.Call(kCmdFillTranslatorPopup, kCommandVersion, nullptr, handle),
                  kSafErrUnknownHandle);
        EXPECT_EQ(module.Call(kCmdShowTranslatorDialog, kCommandVersion, nullptr, &handle),
                  kSafErrUnknownHandle);
    }
    // Only releases add to the second number; the refused commands above leave it at 0.
    EXPECT_EQ(module.HandleReport(), std::make_pair(0, 0));
}

// The report gives live handles and bad releases. The second number only grows: releasing the
// remaining handles properly at the end brings the first to 0 and leaves the second at 3.
TEST(SafAddOnCommandTest, ReleasesOfUnknownHandlesAreCounted) {
    SafAddOnModule module;
    ASSERT_EQ(module.Initialise({}), NoError);
    const SafHandle kept = module.Acquire();
    const SafHandle released = module.Acquire();

    EXPECT_EQ(module.Release(released), NoError);
    EXPECT_EQ(module.HandleReport(), std::make_pair(1, 0));
    EXPECT_EQ(module.Release(released), kSafErrUnknownHandle); // twice
    EXPECT_EQ(module.Release(NeverAcquired()), kSafErrUnknownHandle);
    // A null pointer is answered with a different code from an unknown handle but counts as a bad
    // release as well. With the repeated release and the handle never acquired that makes 3.
    EXPECT_EQ(module.Call(kCmdReleaseHandle, kHandleCommandVersion, nullptr, nullptr), kSafErrBadParameter);
    EXPECT_EQ(module.HandleReport(), std::make_pair(1, 3));

    // A handle value is never given out again, so a stale release cannot hit a new handle.
    const SafHandle next = module.Acquire();
    EXPECT_NE(next, released);
    EXPECT_EQ(module.Release(kept), NoError);
    EXPECT_EQ(module.Release(next), NoError);
    EXPECT_EQ(module.HandleReport(), std::make_pair(0, 3));
}

// Uses a live handle throughout, so that a refusal can only come from the pointers being wrong.
TEST(SafAddOnCommandTest, DataPointersAreChecked) {
    SafAddOnModule module;
    ASSERT_EQ(module.Initialise({}), NoError);
    SafHandle handle = module.Acquire();

    // Acquire wants a variable holding 0 and nothing second; nothing is written otherwise.
    SafHandle dirty = NeverAcquired();
    int other = 0;
    EXPECT_EQ(module.Call(kCmdAcquireHandle, kHandleCommandVersion, &dirty, nullptr), kSafErrBadParameter);
    EXPECT_EQ(dirty, NeverAcquired());
    SafHandle fresh = nullptr;
    EXPECT_EQ(module.Call(kCmdAcquireHandle, kHandleCommandVersion, &fresh, &other), kSafErrBadParameter);
    EXPECT_EQ(fresh, nullptr);
    EXPECT_EQ(module.Call(kCmdAcquireHandle, kHandleCommandVersion, nullptr, nullptr), kSafErrBadParameter);

    Int32 count = 0;
    EXPECT_EQ(module.Call(kCmdSetTranslator, kCommandVersion, handle, nullptr), kSafErrBadParameter);
    EXPECT_EQ(module.Call(kCmdGetTranslator, kCommandVersion, handle, nullptr), kSafErrBadParameter);
    EXPECT_EQ(module.Call(kCmdGetTranslatorList, kCommandVersion, nullptr, handle), kSafErrBadParameter);
    EXPECT_EQ(module.Call(kCmdFillTranslatorPopup, kCommandVersion, nullptr, handle), kSafErrBadParameter);
    // The dialog command wants a null first pointer and the address of a handle second, so both a
    // stray first pointer and a missing second one are refused.
    EXPECT_EQ(module.Call(kCmdShowTranslatorDialog, kCommandVersion, &other, &handle), kSafErrBadParameter);
    EXPECT_EQ(module.Call(kCmdShowTranslatorDialog, kCommandVersion, nullptr, nullptr), kSafErrBadParameter);
    // The report needs both output variables; either one alone is refused.
    EXPECT_EQ(module.Call(kCmdHandleReport, kCommandVersion, &count, nullptr), kSafErrBadParameter);
    EXPECT_EQ(module.Call(kCmdHandleReport, kCommandVersion, nullptr, &count), kSafErrBadParameter);

    // The one live handle is the one from the top: the three refused acquires created none, and
    // refusals of commands other than release are not counted as bad releases.
    EXPECT_EQ(module.HandleReport(), std::make_pair(1, 0));
    EXPECT_EQ(module.Release(handle), NoError);
}

// Output containers must arrive empty. A filled one is refused, keeps its content and is reported
// as a boundary fault naming the command and what the container held.
TEST(SafAddOnCommandTest, ListAndGetRefuseFilledContainersAsTheCallersFault) {
    SafAddOnModule module;
    ASSERT_EQ(module.Initialise({}), NoError);
    const SafHandle handle = module.Acquire();
    // Must exist before the refused calls, since it collects the messages they raise.
    GS::BoundaryFaults::Recorder faults;

    GS::Array<GS::UniString> list;
    list.Push(GS::UniString("mine"));
    EXPECT_EQ(module.Call(kCmdGetTranslatorList, kCommandVersion, &list, handle), kSafErrBadParameter);
    EXPECT_EQ(list.GetSize(), 1u) << "left untouched";
    GS::UniString name("mine");
    EXPECT_EQ(module.Call(kCmdGetTranslator, kCommandVersion, handle, &name), kSafErrBadParameter);
    EXPECT_EQ(name, "mine") << "left untouched";
    // The messages come in the order of the calls. Taking them also clears the recorder, which the
    // empty result after the two good calls below relies on.
    EXPECT_EQ(faults.Take(),
              (std::vector<std::string>{
                  "SafAddOn GTRS: the array for the translator list holds 1 name(s); it must be "
                  "empty; refused",
                  "SafAddOn GSTD: the string for the translator name holds \"mine\"; it must be "
                  "empty; refused"}));

    GS::Array<GS::UniString> empty;
    EXPECT_EQ(module.Call(kCmdGetTranslatorList, kCommandVersion, &empty, handle), NoError);
    GS::UniString emptyName;
    EXPECT_EQ(module.Call(kCmdGetTranslator, kCommandVersion, handle, &emptyName), NoError);
    EXPECT_EQ(empty.GetSize(), 3u);
    EXPECT_EQ(emptyName, "SAF Default");
    EXPECT_EQ(faults.Take(), std::vector<std::string>{});
    EXPECT_EQ(module.Release(handle), NoError);
}

// Each case is sent twice, first silent and then not. The result must be the same both times; only
// the second sending may raise an alert, and only for a failure.
TEST(SafAddOnCommandTest, AFailureSentWithoutSilenceShowsTheAddOnsAlert) {
    SafAddOnModule module;
    // The failure plan makes GSTD fail with a chosen code, so the alert can be checked for a code
    // that is not one of the add-on's own.
    ASSERT_EQ(module.Initialise({std::nullopt, "GSTD=0x81234567"}), NoError);
    std::vector<std::string> alerts;
    // Answers each alert at once with button 1, so the test does not wait for a user, and stores
    // it as type, large text and small text in one line. The callback refers to the local vector,
    // so the driver must be removed before the test ends.
    DG::SetDialogDriver(DG::CreateProgrammaticDriver(nullptr, [&](const DG::AlertRequest& alert) {
        alerts.push_back(std::to_string(alert.alertType) + " " + alert.largeText.ToUtf8() + " / " +
                         alert.smallText.ToUtf8());
        return DG::AlertResponse{1};
    }));
    const SafHandle handle = module.Acquire();
    GS::UniString unknown("No such translator");
    GS::UniString name;
    const struct {
        const char* description;
        std::function<GSErrCode(bool silent)> send;
        GSErrCode result;
        const char* alert; // shown without silence; null: none
    } cases[] = {
        {"a name that is no translator",
         [&](bool silent) {
             return module.Call(kCmdSetTranslator, kCommandVersion, handle, &unknown, silent);
         },
         kSafErrUnknownTranslator,
         "-1 The SAF add-on could not carry out command \"SSTD\". / Error code 0x81063005."},
        {"an injected failure",
         [&](bool silent) { return module.Call(kCmdGetTranslator, kCommandVersion, handle, &name, silent); },
         static_cast<GSErrCode>(0x81234567u),
         "-1 The SAF add-on could not carry out command \"GSTD\". / Error code 0x81234567."},
        {"an unknown command",
         [&](bool silent) { return module.Call(0x3F3F3F3F, 1, nullptr, nullptr, silent); },
         kSafErrUnknownCommand,
         "-1 The SAF add-on could not carry out command \"????\". / Error code 0x81063001."},
        {"a success",
         [&](bool silent) {
             // A new list for each sending, because the second one would otherwise find it filled
             // and be refused.
             GS::Array<GS::UniString> list;
             return module.Call(kCmdGetTranslatorList, kCommandVersion, &list, handle, silent);
         },
         NoError, nullptr},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.send(true), testCase.result) << testCase.description;
        EXPECT_EQ(alerts, std::vector<std::string>{}) << testCase.description << ": silent";
        EXPECT_EQ(testCase.send(false), testCase.result) << testCase.description;
        const std::vector<std::string> expected =
            testCase.alert != nullptr ? std::vector<std::string>{testCase.alert} : std::vector<std::string>{};
        // Takes the alerts and leaves the vector empty, which the silent check of the next case
        // depends on.
        EXPECT_EQ(std::exchange(alerts, {}), expected) << testCase.description;
    }
    EXPECT_EQ(module.Release(handle), NoError);
    DG::SetDialogDriver(nullptr);
}

// ---- Failure injection -------------------------------------------------------------------------

TEST(SafAddOnFailureTest, InjectedCodesAreAnswered) {
    // Covers the accepted spellings in one plan: blanks around names and codes, hexadecimal,
    // negative and plain decimal. Commands that are not named keep working.
    SafAddOnModule module;
    ASSERT_EQ(
        module.Initialise({std::nullopt, " SSTD = 0x81234567 ,GSTD=-7003,GTRS=7,FTRP=0xFFFFFFFF,HNDL=9"}),
        NoError);
    const SafHandle handle = module.Acquire(); // LADA is not named: it works

    GS::UniString name("SAF Analytical");
    EXPECT_EQ(module.Call(kCmdSetTranslator, kCommandVersion, handle, &name),
              static_cast<GSErrCode>(0x81234567u));
    // The string is filled, which is otherwise kSafErrBadParameter; the injected code is answered
    // instead.
    EXPECT_EQ(module.Call(kCmdGetTranslator, kCommandVersion, handle, &name), -7003);
    EXPECT_EQ(name, "SAF Analytical"); // neither changed the handle nor wrote the string
    GS::Array<GS::UniString> list;
    EXPECT_EQ(module.Call(kCmdGetTranslatorList, kCommandVersion, &list, handle), 7);
    EXPECT_TRUE(list.IsEmpty());
    // 0xFFFFFFFF is taken as a 32-bit pattern, which is -1 as a signed code.
    EXPECT_EQ(module.Call(kCmdFillTranslatorPopup, kCommandVersion, nullptr, handle), -1);
    Int32 counts[2] = {-1, -1};
    // Sent directly, because the HandleReport helper expects success and HNDL is made to fail
    // here.
    EXPECT_EQ(module.Call(kCmdHandleReport, kCommandVersion, &counts[0], &counts[1]), 9);
    EXPECT_EQ(counts[0], -1);
    EXPECT_EQ(module.Release(handle), NoError);
}

// The two commands treat an injected failure differently: acquire does nothing, release does its
// work and then answers the code. Each part has its own block so that the first module is unloaded
// before the second is loaded.
TEST(SafAddOnFailureTest, FailingAcquireWritesNoHandleAndFailingReleaseStillReleases) {
    {
        SafAddOnModule module;
        ASSERT_EQ(module.Initialise({std::nullopt, "LADA=5"}), NoError);
        SafHandle handle = nullptr;
        EXPECT_EQ(module.Call(kCmdAcquireHandle, kHandleCommandVersion, &handle, nullptr), 5);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(module.HandleReport(), std::make_pair(0, 0));
    }
    {
        SafAddOnModule module;
        ASSERT_EQ(module.Initialise({std::nullopt, "FADA=0x81000001"}), NoError);
        const SafHandle handle = module.Acquire();
        EXPECT_EQ(module.Release(handle), static_cast<GSErrCode>(0x81000001u));
        EXPECT_EQ(module.HandleReport(), std::make_pair(0, 0));
        // Released for real: a second release is a bad one.
        EXPECT_EQ(module.Release(handle), static_cast<GSErrCode>(0x81000001u));
        EXPECT_EQ(module.HandleReport(), std::make_pair(0, 1));
    }
}

// A plan with any mistake must stop the installation as a whole: the good first entry of "SSTD=1,"
// does not save it, and no command handler is installed.
TEST(SafAddOnFailureTest, BadFailurePlansStopTheInitialisation) {
    const char* const plans[] = {
        "SSDT=1",           // not a command
        "SSTD",             // no code
        "SSTD=",            // empty code
        "SSTD=0",           // 0 is no failure
        "SSTD=12x",         // not a number
        "SSTD=0x100000000", // wider than 32 bits
        "SSTD=1,SSTD=2",    // named twice
        "SSTD=1,",          // empty entry
        "sstd=1",           // codes are case-sensitive
    };
    for (const char* plan : plans) {
        SCOPED_TRACE(plan);
        SafAddOnModule module;
        // The module writes its reason to the standard error stream, which must name the variable
        // that held the plan.
        testing::internal::CaptureStderr();
        EXPECT_EQ(module.Initialise({std::nullopt, plan}), kSafErrFailurePlan);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_NE(messages.find("SAF_ADDON_FAIL"), std::string::npos) << messages;
        EXPECT_FALSE(module.HasCommandHandler());
    }
}

// ---- Translators from the preference file ------------------------------------------------------

TEST(SafAddOnPreferencesTest, DefaultListWithoutAFileOrWithAMissingOne) {
    TemporaryFolder folder;
    // Two ways to have no preferences: the variable is not set, or it names a file that does not
    // exist. Neither is an error.
    for (const std::optional<std::filesystem::path>& file :
         {std::optional<std::filesystem::path>(), std::optional(folder / "missing.txt")}) {
        SafAddOnModule module;
        ASSERT_EQ(module.Initialise({file, std::nullopt}), NoError);
        EXPECT_EQ(Utf8(module.Translators()), kDefaultTranslators);
        const SafHandle handle = module.Acquire();
        EXPECT_EQ(module.CurrentTranslator(handle), "SAF Default");
        EXPECT_EQ(module.Release(handle), NoError);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.txt")); // nothing saved without OK
}

// Each case writes a preference file and compares the list and the current translator of a fresh
// handle with it.
TEST(SafAddOnPreferencesTest, FileGivesTheListAndTheCurrentTranslator) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> translators;
        std::string current;
    };
    // Exactly one blank separates the keyword from the name, so "translator  two spaces" gives "
    // two spaces". A byte order mark and CRLF line ends are accepted. A current name that is not
    // listed is kept as it stands, although SSTD would refuse it. The literals are split after
    // \x9C because the following "be" would otherwise be read as further hexadecimal digits.
    const Case cases[] = {
        {"current named",
         "version 1\ntranslator Alpha\ntranslator Beta\ncurrent Beta\n",
         {"Alpha", "Beta"},
         "Beta"},
        {"first is current",
         "# mine\n\nversion 1\ntranslator Alpha\ntranslator Beta\n",
         {"Alpha", "Beta"},
         "Alpha"},
        {"names verbatim, repeats kept",
         "\xEF\xBB\xBFversion 1\r\ntranslator  two spaces\r\ntranslator Select translator\r\ntranslator "
         "\xC3\x9C"
         "ber\r\ntranslator  two spaces\r\ncurrent \xC3\x9C"
         "ber\r\n",
         {" two spaces", "Select translator",
          "\xC3\x9C"
          "ber",
          " two spaces"},
         "\xC3\x9C"
         "ber"},
        {"current not listed", "version 1\ntranslator Alpha\ncurrent Gone", {"Alpha"}, "Gone"},
        {"empty list", "version 1\n", {}, ""},
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = folder / "translators.txt";
        WriteFile(file, c.text);
        SafAddOnModule module;
        ASSERT_EQ(module.Initialise({file, std::nullopt}), NoError);
        EXPECT_EQ(Utf8(module.Translators()), c.translators);
        const SafHandle handle = module.Acquire();
        EXPECT_EQ(module.CurrentTranslator(handle).ToUtf8(), c.current);
        EXPECT_EQ(module.Release(handle), NoError);
        EXPECT_EQ(ReadFile(file), c.text); // reading never rewrites
    }
}

// Unlike a missing file, a file that exists but cannot be understood is an error, and the message
// must point to its line.
TEST(SafAddOnPreferencesTest, DamagedFilesStopTheInitialisationWithFileAndLine) {
    struct Case {
        std::string text;
        const char* where; // expected after the file name
    };
    const Case cases[] = {
        {"", ":1:"},
        {"# only a comment\n", ":1:"},
        {"translator Alpha\n", ":1:"},
        {"version 2\ntranslator Alpha\n", ":1:"},
        {"version 1\ntranslator Alpha\ntranslatorBeta\n", ":3:"},
        {"version 1\n\ncolour blue\n", ":3:"},
        {"version 1\ncurrent A\ncurrent B\n", ":3:"},
        {"version 1\ntranslator \xC3\n", ":2:"},
    };
    TemporaryFolder folder;
    const std::filesystem::path file = folder / "damaged.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(file, c.text);
        SafAddOnModule module;
        testing::internal::CaptureStderr();
        EXPECT_EQ(module.Initialise({file, std::nullopt}), kSafErrPreferences);
        const std::string messages = testing::internal::GetCapturedStderr();
        // Looks for the file name and the line together, for example "damaged.txt:3:".
        EXPECT_NE(messages.find("damaged.txt" + std::string(c.where)), std::string::npos) << messages;
        EXPECT_FALSE(module.HasCommandHandler());
        EXPECT_EQ(ReadFile(file), c.text);
    }
}
