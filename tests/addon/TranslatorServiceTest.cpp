/*
 * Checks the translator functions of the add-on by the exact sequence of commands they send to the
 * fake SAF add-on and by what they make of its answers. Each case builds a `FakeHost`, sets
 * failures or a dialog action, initialises the add-on, calls one function and then compares
 * result, command codes and handles still held. The handle count must be 0 on every path,
 * including those where a command fails.
 */
#include "FakeHost.hpp"
#include "TestSupport.hpp"

#include "TranslatorService.hpp"

#include <gtest/gtest.h>

namespace {

// Injected as a command's answer. The tests rely on its being non-zero and do not compare it with
// a result.
constexpr GSErrCode kSomeError = static_cast<GSErrCode>(0x81230001u);

using Codes = std::vector<Int32>;

TEST(TranslatorService, CommandsCarryTheSafAddOnsIdVersionAndSilentFlag) {
    FakeHost host;
    host.Initialise();
    EXPECT_TRUE(IsTranslatorAvailable("Alpha"));
    // Asserted, not just expected, because the lines below index three calls: acquire, set
    // translator, release.
    ASSERT_EQ(host.saf.calls.size(), 3u);
    EXPECT_EQ(host.saf.calls[0].version, Saf::kHandleCommandVersion);
    EXPECT_EQ(host.saf.calls[1].version, Saf::kCommandVersion);
    EXPECT_EQ(host.saf.calls[2].version, Saf::kHandleCommandVersion);
    for (const SafCommandCall& call : host.saf.calls)
        EXPECT_TRUE(call.silent);
    EXPECT_EQ(host.saf.calls[0].secondData, nullptr);
    EXPECT_EQ(host.saf.HandlesHeld(), 0);
    EXPECT_FALSE(host.tokenMismatch);
    // The fake compares the id with the protocol header's constant; this compares the add-on's own
    // constant with it directly.
    EXPECT_EQ(SafAddOnId.developerId, Saf::kSafAddOnId.developerId);
    EXPECT_EQ(SafAddOnId.localId, Saf::kSafAddOnId.localId);
}

TEST(IsTranslatorAvailable, AnswersWhetherTheSafAddOnAcceptsTheName) {
    struct Case {
        const char* name;
        std::map<Int32, GSErrCode> failures;
        bool safInstalled;
        bool expected;
        Codes commands;
    };
    // "gamma" differs from a known translator in case alone and is refused, yet its handle is
    // released. After a failed acquire there is nothing to release, so no command follows. A
    // failed release does not change the answer. Without the SAF add-on no command reaches the
    // fake, hence the empty list.
    const Case cases[] = {
        {"Gamma", {}, true, true, {Saf::kCmdAcquireHandle, Saf::kCmdSetTranslator, Saf::kCmdReleaseHandle}},
        {"gamma", {}, true, false, {Saf::kCmdAcquireHandle, Saf::kCmdSetTranslator, Saf::kCmdReleaseHandle}},
        {"Gamma", {{Saf::kCmdAcquireHandle, kSomeError}}, true, false, {Saf::kCmdAcquireHandle}},
        {"Gamma",
         {{Saf::kCmdReleaseHandle, kSomeError}},
         true,
         true,
         {Saf::kCmdAcquireHandle, Saf::kCmdSetTranslator, Saf::kCmdReleaseHandle}},
        {"Gamma", {}, false, false, {}},
    };
    for (const Case& testCase : cases) {
        // Built inside the loop so that it is destroyed before the next case: a second live host
        // would throw.
        FakeHost host;
        host.saf.failures = testCase.failures;
        host.safInstalled = testCase.safInstalled;
        host.Initialise();
        EXPECT_EQ(IsTranslatorAvailable(testCase.name), testCase.expected) << testCase.name;
        EXPECT_EQ(host.saf.CommandCodes(), testCase.commands) << testCase.name;
        EXPECT_EQ(host.saf.HandlesHeld(), 0);
        EXPECT_EQ(host.saf.badReleases, 0);
    }
}

TEST(EditTranslatorDetails, ReportsTheTranslatorCurrentWhenTheDialogCloses) {
    struct Case {
        const char* description;
        std::map<Int32, GSErrCode> failures;
        std::function<GSErrCode(std::string&)> dialog;
        bool writeName;
        std::optional<std::string> expected;
        Codes commands;
    };
    const Codes full = {Saf::kCmdAcquireHandle, Saf::kCmdSetTranslator, Saf::kCmdShowTranslatorDialog,
                        Saf::kCmdGetTranslator, Saf::kCmdReleaseHandle};
    // A dialog that fails leaves no name to ask for, but the handle must still be released.
    const Codes withoutGet = {Saf::kCmdAcquireHandle, Saf::kCmdSetTranslator, Saf::kCmdShowTranslatorDialog,
                              Saf::kCmdReleaseHandle};
    // Unlike in `IsTranslatorAvailable`, a failed release discards the result even though the name
    // was already read. A rejected name does not stop the dialog, which then opens on the handle's
    // default translator. The last case separates an empty name, which is a result, from no result
    // at all.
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
         {{Saf::kCmdAcquireHandle, kSomeError}},
         nullptr,
         true,
         std::nullopt,
         {Saf::kCmdAcquireHandle}},
        {"get fails",
         {{Saf::kCmdGetTranslator, kSomeError}},
         [](std::string&) { return 0; },
         true,
         std::nullopt,
         full},
        {"release fails",
         {{Saf::kCmdReleaseHandle, kSomeError}},
         [](std::string&) { return 0; },
         true,
         std::nullopt,
         full},
        {"set rejected still shows the dialog",
         {{Saf::kCmdSetTranslator, kSomeError}},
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
        // A null action keeps the fake's default, which leaves the name alone and succeeds. An
        // empty `std::function` would throw if it were called.
        if (testCase.dialog)
            host.saf.dialogAction = testCase.dialog;
        host.saf.writeNameOnGet = testCase.writeName;
        host.Initialise();
        const auto result = EditTranslatorDetails("Alpha");
        // Must stop the test on a mismatch, because the expected value is dereferenced next.
        ASSERT_EQ(result.has_value(), testCase.expected.has_value()) << testCase.description;
        if (result.has_value()) {
            EXPECT_EQ(result->ToUtf8(), *testCase.expected) << testCase.description;
        }
        EXPECT_EQ(host.saf.CommandCodes(), testCase.commands) << testCase.description;
        EXPECT_EQ(host.saf.HandlesHeld(), 0) << testCase.description;
        // The dialog's handle travels by address in the second data pointer.
        for (const SafCommandCall& call : host.saf.calls) {
            if (call.code == Saf::kCmdShowTranslatorDialog) {
                EXPECT_EQ(call.firstData, nullptr);
            }
        }
    }
}

TEST(EditTranslatorDetails, OpensTheDialogOnTheGivenName) {
    FakeHost host;
    std::string seenByDialog;
    host.saf.dialogAction = [&](std::string& current) {
        seenByDialog = current;
        return 0;
    };
    host.Initialise();
    // A new handle starts on "Beta", so seeing "Gamma" in the dialog shows that the name was set
    // on the handle before the dialog ran.
    EditTranslatorDetails("Gamma");
    EXPECT_EQ(seenByDialog, "Gamma");
}

} // namespace
