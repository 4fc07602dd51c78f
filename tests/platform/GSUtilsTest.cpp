// GSUtils' file tests against the real file system, the product version, and the XML holders.
#include "GSUtils/HostVersion.hpp"
#include "GSXML/XercescInitializer.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using TestSupport::LocationOf;

// Counts the direct entries only; what lies inside a subfolder is not included.
USize EntryCount(const std::filesystem::path& folder) {
    return static_cast<USize>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Every test gets a new fixture object, and so its own folder with exactly two entries: a file
// with known content and an empty subfolder. The folder is a member, so it exists before SetUp
// fills it.
class FileTests : public testing::Test {
protected:
    void SetUp() override {
        TestSupport::WriteBytes(folder / "existing.xlsx", "old content");
        std::filesystem::create_directory(folder / "sub");
    }
    TestSupport::TemporaryFolder folder{"gsutils"};
};

TEST_F(FileTests, FileExistsOnlyForRegularFiles) {
    struct Case {
        std::filesystem::path path;
        bool exists;
    };
    // The last path goes through a regular file as if it were a folder. The answer must be a plain
    // false, as for a missing file.
    for (const Case& test :
         {Case{folder / "existing.xlsx", true}, Case{folder / "sub", false},
          Case{folder / "missing.xlsx", false}, Case{folder / "existing.xlsx" / "x", false}}) {
        SCOPED_TRACE(test.path.string());
        EXPECT_EQ(FileExists(LocationOf(test.path)), test.exists);
    }
    // A default location names no file and counts as not existing.
    EXPECT_FALSE(FileExists(IO::Location()));
    // Not cached: the answer follows the file.
    std::filesystem::remove(folder / "existing.xlsx");
    EXPECT_FALSE(FileExists(LocationOf(folder / "existing.xlsx")));
}

TEST_F(FileTests, CanCreateOrWriteFileAsksTheFileSystem) {
    struct Case {
        const char* label;
        std::filesystem::path path;
        bool writable;
    };
    for (const Case& test : {
             Case{"existing file", folder / "existing.xlsx", true},
                 Case{"new file in an existing folder", folder / "new.xlsx", true},
                 Case{"new file, non-ASCII name",
                      folder / TestSupport::PathFromUtf8("\xE6\x97\xA5 \xF0\x9F\x98\x80.xlsx"), true},
                 Case{"a folder", folder / "sub", false},
                 Case{"parent missing", folder / "absent" / "new.xlsx", false},
                 Case{"parent is a file", folder / "existing.xlsx" / "new.xlsx", false},
#if !defined(_WIN32)
                 // Writable in place, but its folder takes no new file to rename over it.
                 Case{"existing writable file in a folder that takes no new file", "/proc/self/comm", false},
#endif
         }) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(CanCreateOrWriteFile(LocationOf(test.path)), test.writable);
    }
    EXPECT_FALSE(CanCreateOrWriteFile(IO::Location()));
    // The checks leave nothing behind and change nothing.
    EXPECT_EQ(EntryCount(folder.Path()), 2u);
    // An existing file must not be emptied by the test for writing.
    EXPECT_EQ(TestSupport::ReadBytes(folder / "existing.xlsx"), "old content");
}

TEST_F(FileTests, ReadOnlyPlacesAreNotWritable) {
    const std::filesystem::path file = folder / "existing.xlsx";
#if defined(_WIN32)
    // The attribute is taken away again below, which shows that it alone caused the refusal.
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(CanCreateOrWriteFile(LocationOf(file)));
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(CanCreateOrWriteFile(LocationOf(file)));
#else
    // Permission bits do not hold root back, so the refusals below would not occur.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere";
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    EXPECT_FALSE(CanCreateOrWriteFile(LocationOf(file)));
    // Has to be created before the folder loses its write permission.
    TestSupport::WriteBytes(folder / "sub" / "kept.xlsx", "");
    // 0555 leaves reading and entering but not adding entries. The file inside keeps its own write
    // permission and is refused because of the folder alone.
    ASSERT_EQ(chmod((folder / "sub").c_str(), 0555), 0);
    EXPECT_FALSE(CanCreateOrWriteFile(LocationOf(folder / "sub" / "new.xlsx")));
    EXPECT_FALSE(CanCreateOrWriteFile(LocationOf(folder / "sub" / "kept.xlsx")))
        << "a writable file in a folder that takes no new file";
    // Gives the permission back, without which the file in the folder could not be deleted either.
    chmod((folder / "sub").c_str(), 0755);
    EXPECT_TRUE(CanCreateOrWriteFile(LocationOf(folder / "sub" / "new.xlsx")));
#endif
}

#if defined(_WIN32)
TEST_F(FileTests, FileHeldWithoutSharingIsNotWritable) {
    const std::filesystem::path file = folder / "existing.xlsx";
    // The share mode lets others open the file for reading only, so an attempt to open it for
    // writing fails until this handle is closed.
    const HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(CanCreateOrWriteFile(LocationOf(file)));
    CloseHandle(held);
    EXPECT_TRUE(CanCreateOrWriteFile(LocationOf(file)));
}
#endif

TEST(ProductVersionInfo, ReportsTheHostVersion) {
    // Read before the change below, to show that an object holds the version from the time it was
    // made.
    const SU::ProductVersionInfo initial;
    EXPECT_EQ(initial.GetShortVersionString(), "28");
    EXPECT_EQ(initial.GetBuildNum(), 5000);
    SU::SetHostVersion(GS::UniString("27"), 4100);
    const SU::ProductVersionInfo later;
    EXPECT_EQ(later.GetShortVersionString(), "27");
    EXPECT_EQ(later.GetBuildNum(), 4100);
    EXPECT_EQ(initial.GetShortVersionString(), "28") << "an existing object keeps what it read";
    // The version is shared by the whole process, so the values expected at the start are put back
    // for whatever runs next.
    SU::SetHostVersion(GS::UniString("28"), 5000);
}

TEST(XercescInitializer, CountsItsHolders) {
    // Other holders may exist already, so the counts are taken relative to this one.
    const Int32 before = GSXML::XercescInitializer::GetHolderCount();
    {
        // The holder needs a name: an unnamed temporary would be destroyed at the end of its own
        // statement and the count would fall at once.
        const GSXML::XercescInitializer first;
        EXPECT_TRUE(GSXML::XercescInitializer::IsInitialized());
        {
            const GSXML::XercescInitializer second;
            EXPECT_EQ(GSXML::XercescInitializer::GetHolderCount(), before + 2);
        }
        EXPECT_EQ(GSXML::XercescInitializer::GetHolderCount(), before + 1);
    }
    EXPECT_EQ(GSXML::XercescInitializer::GetHolderCount(), before);
    // The library stays initialized after this test only if someone held it before.
    EXPECT_EQ(GSXML::XercescInitializer::IsInitialized(), before > 0);
}

} // namespace
