/*
 * Checks the conversation with the SAF add-on behind IsTranslatorAvailable and
 * EditTranslatorDetails. A fake add-on records the commands it receives and can be told to fail
 * any of them, so the tests compare the exact command sequence as well as the answer. The common
 * pattern is to acquire a handle, set the translator, do the work and release the handle; after
 * each call no handle may still be held.
 */
#include "FakeHost.hpp"
#include "TestSupport.hpp"

#include "TranslatorService.hpp"

#include <gtest/gtest.h>

namespace {

// Injected as the failure of a single command. The functions under test answer with a bool or an
// optional, so the code itself is not expected back.
constexpr GSErrCode kSomeError = static_cast<GSErrCode>(0x81230001u);

using Codes = std::vector<Int32>;

TEST(TranslatorService, CommandsCarryTheSafAddOnsIdVersionAndSilentFlag) {
    FakeHost host;
    host.Initialise();
    EXPECT_TRUE(IsTranslatorAvailable("Alpha"));
    ASSERT_EQ(host.saf.calls.size(), 3u);
    EXPECT_EQ(host.saf.calls[0].version, 12345);
    // The three calls are acquire, set and release. The set command in the middle carries version
    // 1, while the two around it carry 12345.
    EXPECT_EQ(host.saf.calls[1].version, 1);
    EXPECT_EQ(host.saf.calls[2].version, 12345);
    for (const SafCommandCall& call : host.saf.calls)
        EXPECT_TRUE(call.silent);
    EXPECT_EQ(host.saf.calls[0].secondData, nullptr);
    EXPECT_EQ(host.saf.HandlesHeld(), 0);
    EXPECT_FALSE(host.tokenMismatch);
    EXPECT_EQ(SafAddOnId.developerId, 0x47242F2Eu);
    EXPECT_EQ(SafAddOnId.localId, 0x8D897D96u);
}

TEST(IsTranslatorAvailable, AnswersWhetherTheSafAddOnAcceptsTheName) {
    struct Case {
        const char* name;
        // Maps a command code to the error the fake add-on answers it with; an empty map lets the
        // commands through.
        std::map<Int32, GSErrCode> failures;
        bool safInstalled;
        bool expected;
        Codes commands;
    };
    // The rows fix three rules. Names are compared with case, so "gamma" is refused where "Gamma"
    // is accepted. After a failed acquire nothing follows, not even a release. A failed release
    // does not change the answer, because the add-on has already accepted the name.
    const Case cases[] = {
        {"Gamma", {}, true, true, {kCmdAcquireHandle, kCmdSetTranslator, kCmdReleaseHandle}},
        {"gamma", {}, true, false, {kCmdAcquireHandle, kCmdSetTranslator, kCmdReleaseHandle}},
        {"Gamma", {{kCmdAcquireHandle, kSomeError}}, true, false, {kCmdAcquireHandle}},
        {"Gamma",
         {{kCmdReleaseHandle, kSomeError}},
         true,
         true,
         {kCmdAcquireHandle, kCmdSetTranslator, kCmdReleaseHandle}},
        {"Gamma", {}, false, false, {}},
    };
    for (const Case& testCase : cases) {
        FakeHost host;
        host.saf.failures = testCase.failures;
        host.safInstalled = testCase.safInstalled;
        host.Initialise();
        EXPECT_EQ(IsTranslatorAvailable(testCase.name), testCase.expected) << testCase.name;
        EXPECT_EQ(host.saf.CommandCodes(), testCase.commands) << testCase.name;
        EXPECT_EQ(host.saf.HandlesHeld(), 0);
        // Counts wrong releases, which the balance of held handles alone might not show.
        EXPECT_EQ(host.saf.badReleases, 0);
    }
}

TEST(EditTranslatorDetails, ReportsTheTranslatorCurrentWhenTheDialogCloses) {
    struct Case {
        const char* description;
        std::map<Int32, GSErrCode> failures;
        std::function<GSErrCode(std::string&)> dialog;
        // When false, the fake's get command succeeds without writing a name. The expected answer
        // is then an empty name, not a missing one.
        bool writeName;
        std::optional<std::string> expected;
        Codes commands;
    };
    const Codes full = {kCmdAcquireHandle, kCmdSetTranslator, kCmdShowTranslatorDialog, kCmdGetTranslator,
                        kCmdReleaseHandle};
    // After a failed dialog the current name is not asked for, but the handle is still released.
    const Codes withoutGet = {kCmdAcquireHandle, kCmdSetTranslator, kCmdShowTranslatorDialog,
                              kCmdReleaseHandle};
    // Unlike in the availability check, a failed release here costs the result. A rejected set
    // does not: the dialog still opens, so that the user can pick another translator, and "Beta"
    // comes back.
    const Case cases[] = {
        {"user picks Gamma",
         {},
         [](std::string& current) {
             current = "Gamma";
             return 0;
         },
         true,
         "Gamma",
         full},
        {"user keeps the name", {}, [](std::string&) { return 0; }, true, "Alpha", full},
        {"dialog fails", {}, [](std::string&) { return kSomeError; }, true, std::nullopt, withoutGet},
        {"acquire fails",
         {{kCmdAcquireHandle, kSomeError}},
         nullptr,
         true,
         std::nullopt,
         {kCmdAcquireHandle}},
        {"get fails",
         {{kCmdGetTranslator, kSomeError}},
         [](std::string&) { return 0; },
         true,
         std::nullopt,
         full},
        {"release fails",
         {{kCmdReleaseHandle, kSomeError}},
         [](std::string&) { return 0; },
         true,
         std::nullopt,
         full},
        {"set rejected still shows the dialog",
         {{kCmdSetTranslator, kSomeError}},
         [](std::string& current) {
             current = "Beta";
             return 0;
         },
         true,
         "Beta",
         full},
        {"success without a name written", {}, [](std::string&) { return 0; }, false, "", full},
    };
    for (const Case& testCase : cases) {
        FakeHost host;
        host.saf.failures = testCase.failures;
        // A row without a dialog action keeps the fake's default one. The row "acquire fails" uses
        // this, as it never reaches the dialog.
        if (testCase.dialog)
            host.saf.dialogAction = testCase.dialog;
        host.saf.writeNameOnGet = testCase.writeName;
        host.Initialise();
        const auto result = EditTranslatorDetails("Alpha");
        // Comparing presence first, and stopping on a difference, makes it valid to dereference
        // both optionals below.
        ASSERT_EQ(result.has_value(), testCase.expected.has_value()) << testCase.description;
        if (result.has_value()) {
            EXPECT_EQ(result->ToUtf8(), *testCase.expected) << testCase.description;
        }
        EXPECT_EQ(host.saf.CommandCodes(), testCase.commands) << testCase.description;
        EXPECT_EQ(host.saf.HandlesHeld(), 0) << testCase.description;
        // The dialog's handle travels by address in the second data pointer.
        for (const SafCommandCall& call : host.saf.calls) {
            if (call.code == kCmdShowTranslatorDialog) {
                EXPECT_EQ(call.firstData, nullptr);
            }
        }
    }
}

TEST(EditTranslatorDetails, OpensTheDialogOnTheGivenName) {
    FakeHost host;
    std::string seenByDialog;
    // The action receives the fake's current name, which shows that the set command took effect
    // before the dialog was opened.
    host.saf.dialogAction = [&](std::string& current) {
        seenByDialog = current;
        return 0;
    };
    host.Initialise();
    EditTranslatorDetails("Gamma");
    EXPECT_EQ(seenByDialog, "Gamma");
}

} // namespace
