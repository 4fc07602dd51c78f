// IO::Location path rules for both platforms, its name operations, IO::Folder and IO::File.
#include "IO/Location.hpp"
#include "IO/File.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

namespace {

using IO::PathSyntax;
using TestSupport::U16;

// Passes the length along, so a NUL inside the text survives; built from the pointer alone, "/a",
// NUL, "b" would end after "/a".
GS::UniString Text(const std::u16string& units) {
    return GS::UniString(units.data(), static_cast<UInt32>(units.size()));
}

// One path and whether the rules of the given syntax allow it. The syntax is part of the case, so
// both sets of rules are tested on every platform.
struct LegalityCase {
    PathSyntax syntax;
    std::u16string path;
    bool legal;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LegalityCase. It makes a failing case print as its syntax and readable path.
void PrintTo(const LegalityCase& test, std::ostream* out) {
    *out << (test.syntax == PathSyntax::Windows ? "windows " : "posix ")
         << testing::PrintToString(Text(test.path).ToUtf8());
}

// Test names may hold only letters, digits and underscores and must be unique in their suite, so
// the paths cannot serve. The index can: the first case is Case0, and inserting a case renumbers
// those after it.
std::string CaseName(const testing::TestParamInfo<LegalityCase>& info) {
    return "Case" + std::to_string(info.index);
}

std::u16string Repeat(char16_t c, USize count) {
    return std::u16string(count, c);
}

// Holds no state; it only ties the one test below to the two lists of cases that follow.
class PathLegality : public testing::TestWithParam<LegalityCase> {};

// Calls the rule check directly with the syntax of the case, so it does not depend on the platform
// the test runs on.
TEST_P(PathLegality, FollowsThePlatformRules) {
    EXPECT_EQ(IO::IsLegalPath(Text(GetParam().path), GetParam().syntax), GetParam().legal)
        << Text(GetParam().path).ToUtf8();
}

// Short enough for a single name, whose limit is 255, yet long enough that one or two of them
// reach the limit for whole paths.
const std::u16string w250 = Repeat(u'w', 250);

INSTANTIATE_TEST_SUITE_P(
    Windows, PathLegality,
    testing::Values(LegalityCase{PathSyntax::Windows, u"C:\\Users\\me\\ACToTRIQEngineer.xlsx", true},
                    LegalityCase{PathSyntax::Windows, u"z:\\tmp\\x", true},
                    LegalityCase{PathSyntax::Windows, u"C:\\", true},
                    LegalityCase{PathSyntax::Windows, u"C:\\folder\\", true},
                    LegalityCase{PathSyntax::Windows, u"C:/forward/slashes", true},
                    LegalityCase{PathSyntax::Windows, u"C:\\\u65E5\u672C \U0001F600\\x.xlsx", true},
                    LegalityCase{PathSyntax::Windows, u"\\\\server\\share\\file.txt", true},
                    LegalityCase{PathSyntax::Windows, u"\\\\server\\share", true},
                    LegalityCase{PathSyntax::Windows, u"\\\\server", false},
                    LegalityCase{PathSyntax::Windows, u"\\\\?\\C:\\long\\" + w250 + u"\\" + w250, true},
                    LegalityCase{PathSyntax::Windows, u"\\\\?\\UNC\\server\\share\\x", true},
                    LegalityCase{PathSyntax::Windows, u"\\\\?\\C:\\a/b", false},
                    LegalityCase{PathSyntax::Windows, u"\\\\.\\COM1", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\" + w250 + u"\\abcde", true},   // 259 units
                    LegalityCase{PathSyntax::Windows, u"C:\\" + w250 + u"\\abcdef", false}, // 260 units
                    LegalityCase{PathSyntax::Windows, u"C:\\" + Repeat(u'n', 256), false},
                    LegalityCase{PathSyntax::Windows, u"", false},
                    LegalityCase{PathSyntax::Windows, u"relative\\x", false},
                    LegalityCase{PathSyntax::Windows, u"\\rooted\\without\\drive", false},
                    LegalityCase{PathSyntax::Windows, u"C:drive-relative", false},
                    LegalityCase{PathSyntax::Windows, u"1:\\x", false},
                    LegalityCase{PathSyntax::Windows, u"/tmp/x", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\a\\\\b", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\a<b", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\a>b", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\a:b", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\a\"b", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\a|b", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\a?b", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\a*b", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\tab\there", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\trailing.", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\trailing \\x", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\..\\x", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\.leading dot", true},
                    LegalityCase{PathSyntax::Windows, u"C:\\CON", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\x\\nul", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\NUL.txt", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\com1\\x", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\LPT9.log", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\COM\u00B9", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\aux .txt", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\CONOUT$", false},
                    LegalityCase{PathSyntax::Windows, u"C:\\CONSOLE", true},
                    LegalityCase{PathSyntax::Windows, u"C:\\COM10", true},
                    LegalityCase{PathSyntax::Windows, u"C:\\nul_", true},
                    LegalityCase{PathSyntax::Windows, u"C:\\my.CON", true}),
    CaseName);

// Few things are refused here: a path not starting with "/", a NUL, an unpaired surrogate and a
// name over 255 bytes. The limit counts UTF-8 bytes, not units: 127 letters of two bytes plus one
// "x" make 255, while 128 such letters make 256. Characters and names that Windows reserves are
// plain text, as are trailing dots and spaces.
INSTANTIATE_TEST_SUITE_P(
    Posix, PathLegality,
    testing::Values(LegalityCase{PathSyntax::Posix, u"/tmp/ACToTRIQEngineer.xlsx", true},
                    LegalityCase{PathSyntax::Posix, u"/", true},
                    LegalityCase{PathSyntax::Posix, u"/a:b/c<d>|?*\"/ trailing. ", true},
                    LegalityCase{PathSyntax::Posix, u"/CON/NUL", true},
                    LegalityCase{PathSyntax::Posix, u"/back\\slash", true},
                    LegalityCase{PathSyntax::Posix, u"/\u65E5\u672C/\U0001F600", true},
                    LegalityCase{PathSyntax::Posix, u"/" + Repeat(u'n', 255), true},
                    LegalityCase{PathSyntax::Posix, u"/" + Repeat(u'n', 256), false},
                    LegalityCase{PathSyntax::Posix, u"/" + Repeat(u'\u00FC', 127) + u"x", true}, // 255 bytes
                    LegalityCase{PathSyntax::Posix, u"/" + Repeat(u'\u00FC', 128), false},       // 256 bytes
                    LegalityCase{PathSyntax::Posix, u"", false},
                    LegalityCase{PathSyntax::Posix, u"relative/x", false},
                    LegalityCase{PathSyntax::Posix, u"C:\\x", false},
                    LegalityCase{PathSyntax::Posix, std::u16string(u"/a\0b", 4), false},
                    LegalityCase{PathSyntax::Posix, u"/lone\xD800", false},
                    LegalityCase{PathSyntax::Posix, u"/lone\xDC00x", false}),
    CaseName);

// The same two paths swap their answers between the platforms, which shows that the member
// function picks the syntax of the system it runs on.
TEST(Location, NativeSyntaxDecidesLegality) {
#if defined(_WIN32)
    EXPECT_TRUE(IO::Location(GS::UniString("C:\\x.xlsx")).IsLegalInNativeFileSystem());
    EXPECT_FALSE(IO::Location(GS::UniString("/tmp/x.xlsx")).IsLegalInNativeFileSystem());
#else
    EXPECT_TRUE(IO::Location(GS::UniString("/tmp/x.xlsx")).IsLegalInNativeFileSystem());
    EXPECT_FALSE(IO::Location(GS::UniString("C:\\x.xlsx")).IsLegalInNativeFileSystem());
#endif
    // A location without a path is illegal under both syntaxes.
    EXPECT_FALSE(IO::Location().IsLegalInNativeFileSystem());
}

// A starting folder, the name to append, the expected code, and the path afterwards. In the
// ErrParam rows that path equals the folder, since a refused name must leave the location
// unchanged.
struct AppendCase {
    const char* folder;
    const char* name;
    GSErrCode result;
    const char* path;
};

TEST(Location, AppendToLocalJoinsWithOneSeparator) {
#if defined(_WIN32)
    // A folder with or without a trailing separator gives the same result, and "C:/Data/" shows
    // forward slashes being rewritten. An empty folder adds no separator, so the outcome is just
    // "x". Both kinds of slash are refused inside a name.
    const std::vector<AppendCase> cases = {
        {"C:\\Program Files\\TRIQ", "TriqEngineer.exe", NoError, "C:\\Program Files\\TRIQ\\TriqEngineer.exe"},
        {"C:\\Program Files\\TRIQ\\", "TriqEngineer.exe", NoError,
         "C:\\Program Files\\TRIQ\\TriqEngineer.exe"},
        {"C:/Data/", "x", NoError, "C:\\Data\\x"},
        {"C:\\", "x", NoError, "C:\\x"},
        {"", "x", NoError, "x"},
        {"C:\\a", "", ErrParam, "C:\\a"},
        {"C:\\a", "b\\c", ErrParam, "C:\\a"},
        {"C:\\a", "b/c", ErrParam, "C:\\a"},
        {"C:\\a", "..", ErrParam, "C:\\a"},
        {"C:\\a", ".", ErrParam, "C:\\a"},
    };
#else
    // A backslash is an ordinary character here, so "back\slash" is one valid name, while "b/c"
    // would be two and is refused. Appending to the root must not double its slash: "/" and "x"
    // give "/x".
    const std::vector<AppendCase> cases = {
        {"/opt/TRIQ", "TriqEngineer.exe", NoError, "/opt/TRIQ/TriqEngineer.exe"},
        {"/opt/TRIQ/", "TriqEngineer.exe", NoError, "/opt/TRIQ/TriqEngineer.exe"},
        {"/", "x", NoError, "/x"},
        {"", "x", NoError, "x"},
        {"/a", "back\\slash", NoError, "/a/back\\slash"},
        {"/a", "\xE6\x97\xA5 \xF0\x9F\x98\x80", NoError, "/a/\xE6\x97\xA5 \xF0\x9F\x98\x80"},
        {"/a", "", ErrParam, "/a"},
        {"/a", "b/c", ErrParam, "/a"},
        {"/a", "..", ErrParam, "/a"},
        {"/a", ".", ErrParam, "/a"},
    };
#endif
    for (const AppendCase& test : cases) {
        SCOPED_TRACE(std::string(test.folder) + " + " + test.name);
        // Built anew for every row, because AppendToLocal changes the location in place.
        IO::Location location{GS::UniString(test.folder)};
        EXPECT_EQ(location.AppendToLocal(IO::Name(test.name)), test.result);
        GS::UniString path;
        // The path is read after failures too, which is how a half-finished append would be
        // noticed.
        location.ToPath(&path);
        EXPECT_EQ(path.ToUtf8(), test.path);
    }
    IO::Location location{GS::UniString("x")};
    // Kept out of the table because its names are C strings, which end at the first NUL. The
    // explicit length 3 carries the NUL into the name.
    EXPECT_EQ(location.AppendToLocal(IO::Name(Text(std::u16string(u"a\0b", 3)))), ErrParam);
}

// Reads the last name first and removes it afterwards, on the same location. Reading must
// therefore leave the location as it is, or the removal would take away the wrong part.
TEST(Location, LastNameIsReadAndRemoved) {
    struct Case {
        const char* path;
        const char* lastName; // null: there is none
        const char* withoutIt;
    };
#if defined(_WIN32)
    // The root is never given up: a drive such as "C:\" and a share such as "\\srv\share" have no
    // last name. Removing the only name below them keeps the separator, so "C:\a" becomes "C:\",
    // while deeper paths lose it: "C:\a\b.txt" becomes "C:\a". A trailing separator is no name of
    // its own.
    const std::vector<Case> cases = {
        {"C:\\a\\b.txt", "b.txt", "C:\\a"},
        {"C:\\a\\", "a", "C:\\"},
        {"C:\\a", "a", "C:\\"},
        {"C:\\", nullptr, "C:\\"},
        {"\\\\srv\\share\\x", "x", "\\\\srv\\share\\"},
        {"\\\\srv\\share", nullptr, "\\\\srv\\share"},
        {"\\\\?\\C:\\long\\y", "y", "\\\\?\\C:\\long"},
        {"", nullptr, ""},
    };
#else
    // "/a" shrinks to "/" and not to nothing, since the slash is the root itself. A relative "rel"
    // has no root to keep and becomes empty.
    const std::vector<Case> cases = {
        {"/a/b.txt", "b.txt", "/a"}, {"/a/b/", "b", "/a"}, {"/a", "a", "/"},
        {"/", nullptr, "/"},         {"", nullptr, ""},    {"rel", "rel", ""},
    };
#endif
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        IO::Location location{GS::UniString(test.path)};
        // Starts with a known text, so that a row without a last name can show that the output was
        // not touched.
        IO::Name name("unchanged");
        EXPECT_EQ(location.GetLastLocalName(&name), test.lastName != nullptr ? NoError : ErrNotFound);
        EXPECT_EQ(name.ToString().ToUtf8(), test.lastName != nullptr ? test.lastName : "unchanged");
        // Agrees with the reading above on every row: where there is no last name, removal reports
        // ErrNotFound and the path stays as it was.
        EXPECT_EQ(location.DeleteLastLocalName(), test.lastName != nullptr ? NoError : ErrNotFound);
        EXPECT_EQ(location.GetPath().ToUtf8(), test.withoutIt);
    }
    // The row for the empty path answers ErrNotFound, so the ErrParam here comes from the null
    // pointer.
    EXPECT_EQ(IO::Location().GetLastLocalName(nullptr), ErrParam);
    GS::UniString path("kept");
    // An empty location has no path to hand out, so even a valid pointer gets ErrParam.
    EXPECT_EQ(IO::Location().ToPath(&path), ErrParam);
    EXPECT_EQ(IO::Location().ToPath(nullptr), ErrParam);
}

// Follows one file from a mere location to a file on disk. The steps build on each other: the
// checks for a missing file have to run before the one that creates it, and the last checks need
// it in place.
TEST(Location, FileLocationIsFolderPlusName) {
    TestSupport::TemporaryFolder folder("io");
    const IO::Location folderLocation = TestSupport::LocationOf(folder.Path());
    const IO::Name name(GS::UniString("ACToTRIQEngineer.xlsx"));

    // As the open command forms it: the folder is not checked and the file need not exist.
    const IO::File file(IO::Folder(folderLocation, IO::Folder::OnNotFound(0)), name, IO::File::OnNotFound(1));
    EXPECT_EQ(file.GetStatus(), NoError);
    IO::Location fileLocation;
    EXPECT_EQ(file.GetLocation(&fileLocation), NoError);
    // Works on a copy, because AppendToLocal would change folderLocation, which is used again
    // further down.
    IO::Location expected = folderLocation;
    expected.AppendToLocal(name);
    EXPECT_EQ(fileLocation, expected);
    // Compared once more with a path joined by the standard library, so that a mistake shared by
    // File and AppendToLocal would still show.
    EXPECT_EQ(fileLocation, TestSupport::LocationOf(folder / "ACToTRIQEngineer.xlsx"));
    EXPECT_FALSE(std::filesystem::exists(folder / "ACToTRIQEngineer.xlsx"));

    // Fail reports the missing file, Create makes it, and after that the same Fail request
    // succeeds. Swapping the first two would hide the missing case.
    EXPECT_EQ(IO::File(fileLocation, IO::File::Fail).GetStatus(), ErrNotFound);
    EXPECT_EQ(IO::File(fileLocation, IO::File::Create).GetStatus(), NoError);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "ACToTRIQEngineer.xlsx"));
    EXPECT_EQ(IO::File(fileLocation, IO::File::Fail).GetStatus(), NoError);
    EXPECT_EQ(IO::File(folderLocation, IO::File::Fail).GetStatus(), ErrNotFound) << "a folder is no file";

    // Two missing levels, so that Create has to make the parent as well.
    const IO::Location missing = TestSupport::LocationOf(folder / "new" / "deeper");
    EXPECT_EQ(IO::Folder(missing, IO::Folder::Fail).GetStatus(), ErrNotFound);
    // Ignore accepts the missing folder and makes nothing, which the following check for the upper
    // level confirms.
    EXPECT_EQ(IO::Folder(missing, IO::Folder::Ignore).GetStatus(), NoError);
    EXPECT_FALSE(std::filesystem::exists(folder / "new"));
    EXPECT_EQ(IO::Folder(missing, IO::Folder::Create).GetStatus(), NoError);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "new" / "deeper"));
    // The file takes over the failure of its folder: the folder was opened with Fail and does not
    // exist, so the status is ErrNotFound although no mode was given for the file.
    const IO::File inMissing(IO::Folder(TestSupport::LocationOf(folder / "absent"), IO::Folder::Fail), name);
    EXPECT_EQ(inMissing.GetStatus(), ErrNotFound);
    // The name would span two levels and is refused as a parameter; Ignore forgives missing files,
    // not malformed names.
    EXPECT_EQ(IO::File(IO::Folder(folderLocation), IO::Name("a/b"), IO::File::Ignore).GetStatus(), ErrParam);
}

} // namespace
