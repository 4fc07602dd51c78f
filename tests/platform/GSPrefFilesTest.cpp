// Registry domains kept in files (every platform but Windows): which file stands for which domain,
// what a missing or malformed file means, and how CurrentUser writes reach its file.
#include "GS/UniString.hpp"
#include "GSPref/GSPref.hpp"
#include "GSPref/RegistryFile.hpp"

#include "RegistryFixture.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

using GSPref::RootKeyDomain;
using TestSupport::ReadBytes;
using TestSupport::WriteBytes;

const std::string header = "Windows Registry Editor Version 5.00\n";

// Sets (or with nullopt unsets) an environment variable for the scope.
class ScopedVariable {
public:
    // The old value is copied into a string before the variable changes, because the pointer from
    // getenv may no longer be valid after setenv. An empty value still sets the variable; only
    // nullopt unsets it.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name(name) {
        if (const char* old = std::getenv(name))
            previous = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Restores the exact earlier state: a variable that was absent is unset again, not left set to
    // an empty text.
    ~ScopedVariable() {
        if (previous)
            setenv(name, previous->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // Only the pointer is kept and the destructor uses it again, so the name has to outlive the
    // object. The callers here pass string literals.
    const char* name;
    // nullopt records that the variable was not set, which differs from being set to an empty
    // text.
    std::optional<std::string> previous;
};

// Points both registry domains at files for a scope. The tests declare it after their temporary
// folder, so the variables are restored before the folder object is destroyed. Build it before
// opening a root that should use these files.
struct Files {
    Files(const std::optional<std::string>& machine, const std::optional<std::string>& user)
        : machineVariable("HOST_REGISTRY_FILE", machine), userVariable("HOST_USER_REGISTRY_FILE", user) {}
    ScopedVariable machineVariable;
    ScopedVariable userVariable;
};

// The outcome is stored before the close, since CloseRootKey takes the address of the pointer. It
// is also called when the open failed and the pointer is null. For CurrentUser this is more than a
// query: opening creates a missing key.
bool Opens(RootKeyDomain domain, const char* keyPath) {
    GSPref::IRoot* root = GSPref::OpenRootKey(domain, keyPath);
    const bool opened = root != nullptr;
    GSPref::CloseRootKey(&root);
    return opened;
}

TEST(GSPrefFiles, NoVariableOrNoFileReadsAsEmpty) {
    TestSupport::TemporaryFolder folder("gspref");
    // Three ways to have no machine file: the variable unset, set to an empty text, and naming a
    // path where no file exists. They must behave alike.
    for (const std::optional<std::string>& machine :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>((folder / "missing.reg").string())}) {
        // Built anew in each round, so the variables are back to their earlier state before the
        // next round sets them.
        Files files(machine, (folder / "user.reg").string());
        EXPECT_FALSE(Opens(RootKeyDomain::LocalMachine, "SOFTWARE\\TRIQ"));
        EXPECT_TRUE(Opens(RootKeyDomain::LocalMachine, "")) << "the top level exists, as on Windows";
    }
    // Asking for keys in a missing machine file must not create that file.
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.reg"));
}

TEST(GSPrefFiles, FixtureReadsAsTheImportedRegistryDoes) {
    TestSupport::TemporaryFolder folder("gspref");
    const std::filesystem::path fixture = TRIQ_REGISTRY_FIXTURE;
    // Read before any root is opened, so the comparison at the end detects a change made by any of
    // the calls between.
    const std::string original = ReadBytes(fixture);
    std::filesystem::copy_file(fixture, folder / "user.reg");
    {
        // The machine domain reads the fixture itself, but the user domain gets the copy, because
        // CurrentUser calls may write to their file.
        Files files(fixture.string(), (folder / "user.reg").string());
        RegistryFixture::ExpectLocalMachineContent();
        RegistryFixture::ExpectCurrentUserContent();
        // The case differs from the spelling in the next check: keys are found without regard to
        // case.
        EXPECT_TRUE(Opens(RootKeyDomain::LocalMachine, "software\\triq\\INSTALLER"));
        EXPECT_FALSE(Opens(RootKeyDomain::LocalMachine, "SOFTWARE\\TRIQ\\Installer\\TriqEngineer\\Gone"));
        // The first three paths have an empty part in the middle, at the start and at the end. The
        // last is a byte that cannot occur in UTF-8.
        for (const char* badPath : {"SOFTWARE\\\\TRIQ", "\\SOFTWARE", "SOFTWARE\\", "\xFF"})
            EXPECT_FALSE(Opens(RootKeyDomain::LocalMachine, badPath)) << badPath;
        EXPECT_FALSE(Opens(RootKeyDomain::LocalMachine, nullptr));
        EXPECT_FALSE(Opens(static_cast<RootKeyDomain>(3), "SOFTWARE"));
    }
    EXPECT_EQ(ReadBytes(fixture), original);
}

TEST(GSPrefFiles, MalformedFileIsReportedWithFileAndLine) {
    TestSupport::TemporaryFolder folder("gspref");
    const std::filesystem::path machine = folder / "machine.reg";
    // The doubled backslash is C++ escaping, so the file holds a single backslash before the u,
    // which is the escape that the parser refuses.
    WriteBytes(machine, header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRIQ]\n\"InstallDir\"=\"C:\\unknown\"\n");
    Files files(machine.string(), std::nullopt);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Opens(RootKeyDomain::LocalMachine, "SOFTWARE\\TRIQ"));
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reported, machine.string() + ":3: unknown escape \"\\u\" (only \\\\ and \\\" are allowed)\n");
}

// What was parsed is used again only while the file holds the same bytes: every change is seen at
// the next call, also one that keeps the size and the modification time.
TEST(GSPrefFiles, EveryChangeOfTheFileIsSeenAtTheNextCall) {
    TestSupport::TemporaryFolder folder("gspref");
    const std::filesystem::path machine = folder / "machine.reg";
    // Builds a file with the one key that the root is opened on, so the contents differ just in
    // their value lines.
    const auto file = [](const std::string& values) {
        return header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRIQ]\n" + values;
    };
    const std::string installedA = file("\"InstallDir\"=\"/opt/a\"\n");
    WriteBytes(machine, installedA);
    Files files(machine.string(), std::nullopt);
    // This root stays open through all the steps. Each read must therefore follow the file as it
    // is then, not as it was at the open.
    GSPref::IRoot* root = GSPref::OpenRootKey(RootKeyDomain::LocalMachine, "SOFTWARE\\TRIQ");
    ASSERT_NE(root, nullptr);

    struct Step {
        const char* what;
        std::optional<std::string> content; // nullopt: the file is removed
        bool keepsTime;                     // the modification time is set back to the one before
        GSErrCode result;
        // The text expected after the read. It is empty where the read fails, because the
        // receiving string starts empty.
        const char* folder;
    };
    // The steps run in order on one file, each starting from what the last one left. "/opt/a" and
    // "/opt/b" have the same length, so with the time set back only the bytes differ. The
    // malformed text lacks its closing quote. In the last step substr drops the second header, so
    // that the extra key and the usual one share a single header.
    const Step steps[] = {
        {"read again", installedA, false, NoError, "/opt/a"},
        {"same size and time", file("\"InstallDir\"=\"/opt/b\"\n"), true, NoError, "/opt/b"},
        {"value gone", file("\"Other\"=\"/opt/b\"\n"), false, ErrNotFound, ""},
        {"file removed", std::nullopt, false, ErrNotFound, ""},
        {"back", installedA, false, NoError, "/opt/a"},
        {"malformed", file("\"InstallDir\"=\"/opt/a\n"), false, ErrIO, ""},
        {"mended", installedA, false, NoError, "/opt/a"},
        // The kept root finds its key anew in a new parse, where other keys come first.
        {"other keys before",
         header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Aaa\\Bbb]\n" +
             file("\"InstallDir\"=\"/opt/c\"\n").substr(header.size()),
         false, NoError, "/opt/c"},
    };
    for (const Step& step : steps) {
        std::error_code ignored;
        // The error code keeps this from throwing in the step after the removal, where there is no
        // file. The time is used only in the step that sets it back, and there the file exists.
        const auto time = std::filesystem::last_write_time(machine, ignored);
        if (step.content)
            WriteBytes(machine, *step.content);
        else
            std::filesystem::remove(machine);
        // Must come after the write, which sets a new modification time itself.
        if (step.keepsTime)
            std::filesystem::last_write_time(machine, time);
        // Fresh for each step, so a text read earlier cannot pass for the result of this one.
        GS::UniString folderRead;
        testing::internal::CaptureStderr();
        EXPECT_EQ(root->ReadStringValue("", "InstallDir", &folderRead, nullptr, 0), step.result) << step.what;
        const std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_EQ(folderRead.ToUtf8(), step.folder) << step.what;
        // Something is reported exactly when the result is ErrIO. A missing file or a missing
        // value is an ordinary answer and stays silent.
        EXPECT_EQ(reported.empty(), step.result != ErrIO) << step.what << ": " << reported;
    }
    GSPref::CloseRootKey(&root);
}

TEST(GSPrefFiles, CurrentUserWithoutFileLivesInMemory) {
    TestSupport::TemporaryFolder folder("gspref");
    Files files(std::nullopt, std::nullopt);
    RegistryFixture::ExpectCurrentUserRoundTrip("Software\\AddOnHost\\MemoryTest");
    // A later root in this process sees the same store.
    GSPref::IRoot* root = GSPref::OpenRootKey(RootKeyDomain::CurrentUser, "software\\addonhost");
    ASSERT_NE(root, nullptr);
    UInt32 count = 0;
    // Nothing in this test stores the 42 directly: it is what the round trip left under
    // MemoryTest, found here through another root and a path in lower case.
    EXPECT_EQ(root->ReadDWordValue("MemoryTest", "Count", count), NoError);
    EXPECT_EQ(count, 42u);
    GSPref::CloseRootKey(&root);
}

TEST(GSPrefFiles, CurrentUserWritesRewriteItsFileAndKeepTheRest) {
    TestSupport::TemporaryFolder folder("gspref");
    const std::filesystem::path user = folder / "user.reg";
    // The input is UTF-16 with a byte order mark and holds what a rewrite could lose: a key of the
    // other domain, a default value, escaped quotes and binary data.
    const std::string before = TestSupport::Utf16LeWithBom(
        header + "; comments are not kept\n[HKEY_LOCAL_MACHINE\\Kept]\n\"x\"=\"1\"\n"
                 "[HKEY_CURRENT_USER\\Software\\Other]\n@=\"other \\\"text\\\"\"\n\"Bits\"=hex:01,02\n");
    WriteBytes(user, before);
    Files files(std::nullopt, user.string());
    RegistryFixture::ExpectCurrentUserRoundTrip("Software\\AddOnHost\\FileTest");

    const std::string after = ReadBytes(user);
    // Searching backwards from position 0 can match only at the start, so a byte order mark before
    // the header would make this fail.
    EXPECT_EQ(after.rfind(header, 0), 0u) << "written as UTF-8 without a byte order mark";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1)
        << "no temporary files";
    GSPref::RegistryFile::Document document;
    GSPref::RegistryFile::ParseError error;
    // The result is parsed again instead of compared as text, so the test does not depend on the
    // order of keys in the file.
    ASSERT_TRUE(GSPref::RegistryFile::Parse(after, document, error)) << error.line << ": " << error.message;
    const auto* other =
        document.GetHive(GSPref::RegistryFile::Hive::CurrentUser).FindPath({u"Software", u"Other"});
    ASSERT_NE(other, nullptr);
    std::u16string text;
    // The empty name stands for the default value, written as @ in the file.
    ASSERT_NE(other->FindValue(u""), nullptr);
    EXPECT_TRUE(other->FindValue(u"")->GetText(text));
    EXPECT_EQ(text, u"other \"text\"");
    EXPECT_NE(document.GetHive(GSPref::RegistryFile::Hive::LocalMachine).FindPath({u"Kept"}), nullptr);
    const auto* written = document.GetHive(GSPref::RegistryFile::Hive::CurrentUser)
                              .FindPath({u"Software", u"AddOnHost", u"FileTest", u"Dialogs", u"Layout"});
    ASSERT_NE(written, nullptr);
    // The zero bytes at both ends show that the data is stored by its length and not cut at a
    // zero.
    EXPECT_EQ(written->FindValue(u"Data")->data, (std::vector<UInt8>{0x00, 0x10, 0xFF, 0x7F, 0x00}));
}

TEST(GSPrefFiles, OpeningCurrentUserCreatesTheKeyAndTheFile) {
    TestSupport::TemporaryFolder folder("gspref");
    const std::filesystem::path user = folder / "user.reg";
    Files files(std::nullopt, user.string());
    EXPECT_TRUE(Opens(RootKeyDomain::CurrentUser, "Software\\AddOnHost"));
    ASSERT_TRUE(std::filesystem::exists(user));
    EXPECT_NE(ReadBytes(user).find("[HKEY_CURRENT_USER\\Software\\AddOnHost]"), std::string::npos)
        << ReadBytes(user);
    // A file that another process changes is read afresh.
    WriteBytes(user, header + "[HKEY_CURRENT_USER\\Software\\AddOnHost]\n\"Shown\"=dword:00000002\n");
    GSPref::IRoot* root = GSPref::OpenRootKey(RootKeyDomain::CurrentUser, "Software\\AddOnHost");
    ASSERT_NE(root, nullptr);
    // Written after the root was opened, so reading 3 instead of 2 shows that an open root does
    // not hold on to old values.
    WriteBytes(user, header + "[HKEY_CURRENT_USER\\Software\\AddOnHost]\n\"Shown\"=dword:00000003\n");
    UInt32 shown = 0;
    EXPECT_EQ(root->ReadDWordValue("", "Shown", shown), NoError);
    EXPECT_EQ(shown, 3u);
    GSPref::CloseRootKey(&root);
}

TEST(GSPrefFiles, MalformedUserFileIsNeverOverwritten) {
    TestSupport::TemporaryFolder folder("gspref");
    const std::filesystem::path user = folder / "user.reg";
    // The file has to be well-formed at first, or there would be no open root to try the write
    // with.
    WriteBytes(user, header + "[HKEY_CURRENT_USER\\Software\\AddOnHost]\n");
    Files files(std::nullopt, user.string());
    GSPref::IRoot* root = GSPref::OpenRootKey(RootKeyDomain::CurrentUser, "Software\\AddOnHost");
    ASSERT_NE(root, nullptr);

    const std::string broken = header + "[HKEY_CURRENT_USER\\Software\\AddOnHost\n";
    WriteBytes(user, broken);
    // One capture covers both the write through the open root and the attempt to create a new key,
    // so the report is searched for and not compared whole.
    testing::internal::CaptureStderr();
    EXPECT_EQ(root->WriteDWordValue("", "Shown", 1), ErrIO);
    EXPECT_FALSE(Opens(RootKeyDomain::CurrentUser, "Software\\AddOnHost\\New"));
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find(user.string() + ":2: missing ']'"), std::string::npos) << reported;
    EXPECT_EQ(ReadBytes(user), broken);
    GSPref::CloseRootKey(&root);
}

TEST(GSPrefFiles, LocalMachineFileIsNeverWritten) {
    TestSupport::TemporaryFolder folder("gspref");
    // The user variable spells this path with an extra "." in it, so comparing the two paths as
    // plain text would not show that they name one file.
    const std::filesystem::path shared = folder / "both.reg";
    const std::string content =
        header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRIQ]\n[HKEY_CURRENT_USER\\Software]\n";
    WriteBytes(shared, content);
    // Even when both variables name the same file, a CurrentUser write leaves it alone.
    Files files(shared.string(), (folder / "." / "both.reg").string());
    GSPref::IRoot* machine = GSPref::OpenRootKey(RootKeyDomain::LocalMachine, "SOFTWARE\\TRIQ");
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->WriteDWordValue("", "n", 1), ErrWrongState);
    // The subkey does not exist, and the refusal must not create it either.
    EXPECT_EQ(machine->WriteBinaryValue("Sub", "n", {1}), ErrWrongState);
    GSPref::CloseRootKey(&machine);

    GSPref::IRoot* user = GSPref::OpenRootKey(RootKeyDomain::CurrentUser, "Software");
    // The open succeeds because the key is already in the file. It is the write that is refused.
    ASSERT_NE(user, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(user->WriteDWordValue("", "n", 1), ErrWrongState);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("never rewritten"), std::string::npos) << reported;
    GSPref::CloseRootKey(&user);
    EXPECT_EQ(ReadBytes(shared), content);
}

} // namespace
