// Windows builds: the registry fixture goes into the real registry with "reg import" (in the Wine
// prefix of this test alone), and GSPref must read it as the registry file reader does elsewhere.
#include "GSPref/GSPref.hpp"

#include "RegistryFixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <windows.h>

namespace {

// Wine shows the Unix file system as drive Z:.
std::wstring WindowsPathOf(const std::string& unixPath) {
    // Each byte becomes one wide character, and every '/' turns into '\', so "/tmp/a" gives
    // "Z:\tmp\a". The step through unsigned char keeps a byte above 0x7F from being sign-extended
    // where char is signed.
    std::wstring path = L"Z:";
    for (char c : unixPath)
        path.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return path;
}

// The command line is taken by value because CreateProcessW may write into the buffer it is given.
// A failed start returns the system error with bit 28 set, so the result is not 0 and cannot pass
// as success.
DWORD RunProgram(std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return GetLastError() | 0x10000000u;
    // Without the wait, GetExitCodeProcess could report STILL_ACTIVE (259) in place of the final
    // code.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    // CreateProcessW hands over both handles, and the caller has to close each of them.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

class WineRegistry : public testing::Test {
protected:
    // The import runs once for the suite, and SetUp checks its result before every test.
    static void SetUpTestSuite() {
        importResult = RunProgram(L"reg.exe import \"" + WindowsPathOf(TRIQ_REGISTRY_FIXTURE) + L"\"");
    }
    void SetUp() override { ASSERT_EQ(importResult, 0u) << "reg import of " << TRIQ_REGISTRY_FIXTURE; }
    static DWORD importResult;
};

// Starts as a failure, so a result that was never set cannot look like a good import.
DWORD WineRegistry::importResult = 1;

TEST_F(WineRegistry, ImportedFixtureReadsAsTheFileReaderReadsIt) {
    RegistryFixture::ExpectLocalMachineContent();
    RegistryFixture::ExpectCurrentUserContent();
}

TEST_F(WineRegistry, CurrentUserWritesReadBack) {
    RegistryFixture::ExpectCurrentUserRoundTrip("Software\\AddOnHost\\RegistryTest");
}

TEST_F(WineRegistry, KeyPathsAndDomains) {
    // An empty component, a leading and a trailing backslash, and a byte that is not valid UTF-8.
    for (const char* badPath : {"SOFTWARE\\\\TRIQ", "\\SOFTWARE", "SOFTWARE\\", "\xFF"}) {
        GSPref::IRoot* root = GSPref::OpenRootKey(GSPref::RootKeyDomain::LocalMachine, badPath);
        EXPECT_EQ(root, nullptr) << badPath;
        GSPref::CloseRootKey(&root);
    }
    GSPref::IRoot* root =
        GSPref::OpenRootKey(GSPref::RootKeyDomain::LocalMachine, "software\\triq\\INSTALLER");
    EXPECT_NE(root, nullptr);
    GSPref::CloseRootKey(&root);
    // This path is well formed, but its last key does not exist.
    root = GSPref::OpenRootKey(GSPref::RootKeyDomain::LocalMachine,
                               "SOFTWARE\\TRIQ\\Installer\\TriqEngineer\\Gone");
    EXPECT_EQ(root, nullptr);
    root = GSPref::OpenRootKey(static_cast<GSPref::RootKeyDomain>(3), "SOFTWARE");
    EXPECT_EQ(root, nullptr);
}

} // namespace
