/*
 * Calls the add-on's entry callbacks directly, in and out of the order a host would use: table,
 * menus, handlers, release. Each test checks the answer together with its effects on ModuleState
 * and on the FakeHost's records. Constructing a FakeHost resets the module but installs no table,
 * so a test chooses its starting state by calling nothing more, InstallTable, or Initialise. The
 * last test goes past the callbacks and calls the HostServices wrappers against an empty table.
 */
#include "FakeHost.hpp"
#include "TestSupport.hpp"

#include "AddOnMain.hpp"
#include "HostServices.hpp"
#include "ResourceIds.hpp"
#include "TranslatorService.hpp"

#include "IO/Location.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(EntryTable, IsFilledCompletelyWithoutTheHostTable) {
    AddOnEntryTable entryTable;
    // Filling the table with a non-zero pattern first makes any field the add-on leaves unwritten
    // show up, including the reserved bytes that must be 0.
    std::memset(&entryTable, 0xAB, sizeof entryTable);
    GetExportedFuncAddrs(&entryTable);

    EXPECT_EQ(entryTable.version, 0x001C0001u);
    EXPECT_EQ(entryTable.reserved0, 0u);
    EXPECT_EQ(entryTable.reportEnvironment, &ReportEnvironment);
    EXPECT_EQ(entryTable.registerMenus, &RegisterMenus);
    EXPECT_EQ(entryTable.installHandlers, &InstallHandlers);
    EXPECT_EQ(entryTable.releaseData, &ReleaseData);
    EXPECT_EQ(entryTable.level, 28000u);
    for (UInt8 byte : entryTable.reserved1)
        EXPECT_EQ(byte, 0);
}

TEST(EntryCallbacks, BeforeTheTableAnswerAndChangeNothing) {
    // Deliberately no InstallTable: the host supplies only a token and a log that must stay empty.
    FakeHost host;
    EnvironmentRecord environment{};
    environment.name = "host's name";
    // ReportEnvironment signals the absent table with 0, while the other callbacks answer
    // kErrNoHostTable.
    EXPECT_EQ(ReportEnvironment(&environment), 0);
    EXPECT_EQ(environment.name.ToUtf8(), "host's name");
    EXPECT_TRUE(environment.description.IsEmpty());

    EXPECT_EQ(RegisterMenus(nullptr), kErrNoHostTable);
    EXPECT_EQ(InstallHandlers(host.token), kErrNoHostTable);
    EXPECT_EQ(ModuleState::hostToken, nullptr);

    ModuleState::hostToken = host.token; // as if initialised; a release without table keeps it
    EXPECT_EQ(ReleaseData(nullptr), kErrNoHostTable);
    EXPECT_EQ(ModuleState::hostToken, host.token);
    EXPECT_TRUE(host.serviceCalls.empty());
    // Pins the numeric value. The top bit is set, so the signed code is compared as unsigned.
    EXPECT_EQ(static_cast<UInt32>(kErrNoHostTable), 0x81060001u);
}

TEST(EntryCallbacks, SetImportedFuncAddrsCopiesTheWholeTableAndASecondCallReplacesIt) {
    FakeHost host;
    HostFunctionTable first{};
    // The pattern makes every slot an invalid pointer, which is harmless because this table is
    // only compared and none of its services is called.
    std::memset(&first, 0x5A, sizeof first);
    EXPECT_EQ(SetImportedFuncAddrs(&first), 0);
    EXPECT_EQ(std::memcmp(&ModuleState::hostFunctionTable, &first, sizeof first), 0);
    std::memset(&first, 0, sizeof first); // the add-on keeps its own copy
    EXPECT_NE(std::memcmp(&ModuleState::hostFunctionTable, &first, sizeof first), 0);

    host.InstallTable();
    // The whole table is compared, so a slot left over from the first call would be noticed.
    EXPECT_EQ(std::memcmp(&ModuleState::hostFunctionTable, &host.table, sizeof host.table), 0);
    EXPECT_TRUE(ModuleState::hostTableInstalled);
}

TEST(EntryCallbacks, ReportEnvironmentWritesNameAndDescription) {
    TestResources resources;
    FakeHost host;
    host.InstallTable();
    EnvironmentRecord environment{};
    // The answer is 1 once a table is installed, against 0 without one.
    EXPECT_EQ(ReportEnvironment(&environment), 1);
    EXPECT_EQ(environment.name.ToUtf8(), "TRIQ Engineer In-Out: Export/Import add-on");
    EXPECT_EQ(environment.description.ToUtf8(), environment.name.ToUtf8());
}

TEST(EntryCallbacks, ReportEnvironmentAnswersOneWithoutResources) {
    FakeHost host;
    host.InstallTable();
    // FakeHost does not reset resourceModule, so the test has to put it back itself or later tests
    // would run without resources. The check in between is an EXPECT, which continues after a
    // failure, so the restoring line is still reached.
    const GSResModule saved = ModuleState::resourceModule;
    ModuleState::resourceModule = InvalidResModule;
    EnvironmentRecord environment{};
    environment.name = "kept";
    EXPECT_EQ(ReportEnvironment(&environment), 1);
    ModuleState::resourceModule = saved;
    // The missing text must not blank the record: the name set beforehand survives although the
    // answer is still 1.
    EXPECT_EQ(environment.name.ToUtf8(), "kept");
}

TEST(RegisterMenus, WithoutTriqEngineerAddsNoMenuAndCallsNoService) {
    TestRegistry registry; // empty
    FakeHost host;
    host.InstallTable();
    // A missing TRIQ Engineer is not an error: the answer is 0 and no service is called.
    EXPECT_EQ(RegisterMenus(nullptr), 0);
    EXPECT_TRUE(host.serviceCalls.empty());
}

TEST(RegisterMenus, WithTriqEngineerRegistersMenu32500) {
    TestInstallation installation;
    FakeHost host;
    host.InstallTable();
    EXPECT_EQ(RegisterMenus(nullptr), 0);
    // ASSERT ends the test here if nothing was registered, because the next line dereferences the
    // optional.
    ASSERT_TRUE(host.menuRegistration.has_value());
    const MenuRegistration& registration = *host.menuRegistration;
    EXPECT_EQ(registration.menuStringsId, 32500);
    EXPECT_EQ(registration.promptStringsId, 32600);
    EXPECT_EQ(registration.positionCode, 18);
    EXPECT_EQ(registration.flags, 0u);
    for (UInt8 byte : registration.reserved)
        EXPECT_EQ(byte, 0);
}

TEST(RegisterMenus, PassesTheHostsErrorOn) {
    TestInstallation installation;
    FakeHost host;
    host.addMenuResult = static_cast<GSErrCode>(0x81234567u);
    host.InstallTable();
    EXPECT_EQ(RegisterMenus(nullptr), static_cast<GSErrCode>(0x81234567u));

    // The add-on works on its own copy, so emptying the slot takes effect only after the table is
    // installed again. The answer then comes from the add-on, not from addMenuResult.
    host.table.addMenuFromResource = nullptr;
    host.InstallTable();
    EXPECT_EQ(RegisterMenus(nullptr), kErrServiceMissing);
}

TEST(InstallHandlers, StoresTheTokenAndInstallsTheHandlerForMenu32500) {
    FakeHost host;
    host.InstallTable();
    EXPECT_EQ(InstallHandlers(host.token), 0);
    EXPECT_EQ(ModuleState::hostToken, host.token);
    EXPECT_EQ(host.menuHandlerMenuId, 32500);
    EXPECT_EQ(host.menuHandler, &HandleMenuCommand);
    // The service compares the token it is given with the host's, so this shows that the stored
    // token was also the one passed on.
    EXPECT_FALSE(host.tokenMismatch);

    EXPECT_EQ(ReleaseData(nullptr), 0);
    EXPECT_EQ(ModuleState::hostToken, nullptr);
}

// The token is stored whatever the service answers, so a failed installation still leaves the
// module holding it until it is released or reset.
TEST(InstallHandlers, AFailedInstallationKeepsTheToken) {
    FakeHost host;
    host.setHandlerResult = 42;
    host.InstallTable();
    EXPECT_EQ(InstallHandlers(host.token), 42);
    EXPECT_EQ(ModuleState::hostToken, host.token);
}

TEST(HandleMenuCommand, IgnoresOtherMenusAndItems) {
    TestInstallation installation;
    FakeHost host;
    // Initialise empties the log after installing the handler, so an entry found at the end can
    // only come from the commands below.
    host.Initialise();
    const struct {
        Int16 menuId;
        // 32600 is the id of the prompt strings, not of the menu. For menu 32500 the items 0, 3
        // and -1 must be ignored, and item 2 must be ignored when it comes from menu 1.
        Int32 item;
    } cases[] = {{32600, 1}, {32500, 0}, {32500, 3}, {1, 2}, {32500, -1}};
    for (const auto& command : cases) {
        MenuCommandParams params{};
        params.menuId = command.menuId;
        params.itemIndex = command.item;
        EXPECT_EQ(HandleMenuCommand(&params), 0) << command.menuId << "/" << command.item;
    }
    EXPECT_TRUE(host.serviceCalls.empty());
}

// Every service with an empty slot answers kErrServiceMissing without calling anything.
TEST(HostServices, AnEmptySlotAnswersServiceMissing) {
    FakeHost host;
    // Replaces the slots filled by the constructor with empty ones; InstallTable then hands the
    // empty table over as a valid installation.
    host.table = HostFunctionTable{};
    host.InstallTable();
    // Set by hand because InstallHandlers would itself run into an empty slot. With table and
    // token both present, only the missing services can cause the error.
    ModuleState::hostToken = host.token;
    IO::Location location;
    GS::Guid id;
    GS::UniString name;
    GSHandle handle = nullptr;
    MenuRegistration registration{};
    SaveTarget target{};
    SaveOptions options{};
    const Int32 folderId = 7;
    const GSErrCode answers[] = {
        HostServices::AddMenuFromResource(&registration),
        HostServices::SetMenuCommandHandler(32500, HandleMenuCommand),
        HostServices::GetSpecialFolder(&folderId, &location),
        HostServices::SaveProjectAs(&target, &options),
        HostServices::CallAddOnCommand(&SafAddOnId, 1, 1, nullptr, nullptr, true),
        HostServices::CreateAddOnObject(&name, &handle, &id),
        HostServices::GetAddOnObjectContent(&id, &name, &handle),
        HostServices::ModifyAddOnObject(&id, &name, &handle),
        HostServices::GetAddOnObjectGuid(&name, &id),
    };
    // Compared as unsigned because the code has its top bit set and would be negative as a signed
    // number.
    for (GSErrCode answer : answers)
        EXPECT_EQ(static_cast<UInt32>(answer), 0x81060387u);
    EXPECT_TRUE(host.serviceCalls.empty());
}

} // namespace
