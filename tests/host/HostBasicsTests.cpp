// Unit tests of addon-host's own pieces: the project file, crash-safe writes, menu strings, the
// command line and the table of boundary rules.
#include "BoundaryRules.hpp"
#include "HostFiles.hpp"
#include "HostOptions.hpp"
#include "HostText.hpp"
#include "MenuText.hpp"
#include "ProjectFile.hpp"
#include "Triq/AtomicFile.hpp"
#include "Triq/MessageText.hpp"
#include "TriqEngineerSummary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

using namespace Host;
using Triq::WriteFileAtomically;

// A folder of its own for each test and run, removed when the test ends.
class TestFolder {
public:
    // The random number in the folder's name keeps two runs at the same time apart, and the test's
    // own name comes last. The member path is set before the body runs, so create_directories
    // already sees the full name.
    explicit TestFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() /
               ("host-basics-" + std::to_string(std::random_device()()) + "-" + name)) {
        std::filesystem::create_directories(path);
    }
    // The overload with an error code is used because remove_all without one can throw, and an
    // exception leaving a destructor ends the whole test program. A folder that cannot be removed
    // is left behind without failing the test.
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // Several tests hold a reference to this member, so the TestFolder object has to live as long
    // as the test uses the path.
    const std::filesystem::path path;
};

// Binary mode keeps CR, LF and nul bytes as they are on disk, also on Windows. A file that cannot
// be opened reads as an empty string, so a missing file shows up as a mismatch with the expected
// text and not as an error of its own.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// Lists one level only, without descending into subfolders, and returns the names in no set order.
// A test that expects more than one entry therefore sorts the list before it compares.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(PathUtf8(entry.path().filename()));
    return names;
}

// Builds a guid from sixteen consecutive byte values, so GuidOf(1) holds 1 to 16 and GuidOf(100)
// holds 100 to 115. Seeds at least 16 apart share no byte value as long as none exceeds 240; above
// that the sum wraps past 255 to 0.
GS::Guid GuidOf(UInt8 seed) {
    std::array<UInt8, 16> bytes{};
    for (UInt8 i = 0; i < 16; ++i)
        bytes[i] = static_cast<UInt8>(seed + i);
    return GS::Guid(bytes);
}

// The values are picked to strain the format: a model text with a tab, an empty line and no line
// end at its close, names that need escapes, and contents with bytes that would break a line of
// text.
ProjectData SampleProject() {
    ProjectData project;
    project.modelText = "SafWorkbookModel\t1\nline two\n\nlast line without end";
    project.objects.push_back({{860318767u, 4133638347u},
                               GuidOf(1),
                               GS::UniString("TRIQExportTranslatorName"),
                               {0x0B, 0, 0, 0, 'S', 'A', 'F', ' ', 'D', 'e', 'f', 'a', 'u', 'l', 't'}});
    // This name mixes characters that have to be escaped with two-byte and four-byte UTF-8 that
    // has to pass unchanged. Its content is empty, which the file writes as a single dash.
    project.objects.push_back(
        {{1193553710u, 2374598038u},
         GuidOf(100),
         GS::UniString::FromUtf8("quote \" back \\ line\n tab\t bell\x07 \xC3\xA9 \xF0\x9F\x98\x80"),
         {}});
    // The owner pairs the largest 32-bit number with zero, the two ends of the range. The content
    // holds nul, 0xFF, LF, CR and a double quote, so it survives only if it is not written as raw
    // text.
    project.objects.push_back(
        {{0xFFFFFFFFu, 0}, GuidOf(200), GS::UniString("binary"), {0x00, 0xFF, 0x0A, 0x0D, 0x22}});
    return project;
}

// Compares field by field, so a failure names the part that differs.
void ExpectSameProject(const ProjectData& expected, const ProjectData& actual) {
    EXPECT_EQ(expected.modelText, actual.modelText);
    // The loop below indexes both lists by the expected size, so unequal sizes must stop here.
    // ASSERT returns from this helper only; the calling test goes on and is still marked as
    // failed.
    ASSERT_EQ(expected.objects.size(), actual.objects.size());
    for (USize i = 0; i < expected.objects.size(); ++i) {
        EXPECT_EQ(expected.objects[i].owner.developerId, actual.objects[i].owner.developerId);
        EXPECT_EQ(expected.objects[i].owner.localId, actual.objects[i].owner.localId);
        EXPECT_EQ(expected.objects[i].id, actual.objects[i].id);
        EXPECT_EQ(expected.objects[i].name, actual.objects[i].name) << Utf8(expected.objects[i].name);
        EXPECT_EQ(expected.objects[i].content, actual.objects[i].content);
    }
}

TEST(HostProjectFile, RoundTripKeepsEveryByteOfNamesContentAndModel) {
    const ProjectData project = SampleProject();
    const std::string text = FormatProject(project);
    ProjectData parsed;
    std::string error;
    ASSERT_TRUE(ParseProject(text, "p.proj", parsed, error)) << error;
    ExpectSameProject(project, parsed);
    EXPECT_EQ(text, FormatProject(parsed)); // stable: store, read, store again gives the same bytes
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(text.rfind("addon-host project 1\nmodel ", 0), 0u);
    // Pins the written form itself, which a round trip alone would not: a change made alike in the
    // writer and the reader would still pass the checks above. Quote, backslash, line feed and tab
    // get short escapes, the bell becomes \x07, and the UTF-8 bytes stay raw.
    EXPECT_NE(text.find("\"quote \\\" back \\\\ line\\n tab\\t bell\\x07 \xC3\xA9 \xF0\x9F\x98\x80\" -\n"),
              std::string::npos)
        << text;
}

TEST(HostProjectFile, EmptyProjectRoundTrips) {
    ProjectData parsed;
    // The old text must be gone after a successful parse, which shows that ParseProject replaces
    // what the caller's object held and does not add to it.
    parsed.modelText = "left over";
    std::string error;
    ASSERT_TRUE(ParseProject(FormatProject(ProjectData{}), "p.proj", parsed, error)) << error;
    ExpectSameProject(ProjectData{}, parsed);
}

TEST(HostProjectFile, EveryTruncationAndEveryFlippedByteIsRefused) {
    const ProjectData project = SampleProject();
    const std::string text = FormatProject(project);
    const std::string marker = "untouched";
    // A refusal has to do three things: return false, leave the caller's project as it was, and
    // give a message that starts with the file name passed in. The marker would be lost if the
    // parser filled its output before it had checked the whole text.
    auto expectRefused = [&](const std::string& damaged, const std::string& what) {
        ProjectData parsed;
        parsed.modelText = marker;
        std::string error;
        EXPECT_FALSE(ParseProject(damaged, "p.proj", parsed, error)) << what;
        EXPECT_EQ(parsed.modelText, marker) << what;
        EXPECT_EQ(error.rfind("p.proj:", 0), 0u) << what << ": " << error;
    };
    // Runs from the empty text up to the text without its last byte, so the loss of the final line
    // feed alone must also be refused.
    for (USize length = 0; length < text.size(); ++length)
        expectRefused(text.substr(0, length), "cut to " + std::to_string(length) + " bytes");
    // Flipping bit 0x20 changes the byte at each position, and for a letter it changes only the
    // case. A checksum digit 'a' would become 'A', the same value in hex, and still has to be
    // refused, so the reader must hold to the exact lower-case form.
    for (USize position = 0; position < text.size(); ++position) {
        std::string damaged = text;
        damaged[position] = static_cast<char>(damaged[position] ^ 0x20);
        expectRefused(damaged, "byte " + std::to_string(position) + " flipped");
    }
}

TEST(HostProjectFile, MalformedFilesNameTheLineAtFault) {
    // Each is re-sealed with a correct checksum, so the structure itself must be refused.
    auto seal = [](std::string body) {
        // Eight hex digits and the closing nul need nine bytes, so sixteen leave room.
        char checksum[16];
        // The checksum covers the body before the checksum line and is written as eight lower-case
        // digits padded with zeros. The cast makes the argument match what %x expects.
        std::snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned>(ProjectChecksum(body)));
        return body + "checksum " + checksum + "\n";
    };
    const std::string guid = GuidOf(1).ToString();
    const struct {
        // Some texts sit right at a limit. "model 5" takes "abc", the line feed and the "o" of
        // "objects", so the next byte is "b" where a line end must be. The owner 4294967296 is one
        // more than 32 bits can hold. The escape case passes its length of 27 because the nul
        // inside it would otherwise end the string early.
        std::string text;
        // Only a part of the message, looked for anywhere in the error, so the wording around it
        // can change without touching the test.
        std::string message;
    } cases[] = {
        {"", "p.proj:1: not a project file of addon-host (it is empty)"},
        {seal("some other file\n"), "p.proj:1: not a project file"},
        {seal("addon-host project 2\nmodel 0\n\nobjects 0\n"), "p.proj:1: project format version \"2\""},
        // What an editor or a copy made of the line ends is named, not taken for a wrong version.
        {seal("addon-host project 1\r\nmodel 0\r\n\r\nobjects 0\r\n"),
         "p.proj:1: the lines end in CR LF (Windows); a project file's lines end in LF alone"},
        {seal("addon-host project 1\rmodel 0\r\robjects 0\r"), "p.proj:1: the lines end in CR alone"},
        // Echoed bytes are shown escaped, and a long text is cut.
        {seal(std::string("addon-host project 1\x1b[2J\0\xFF\n", 27)),
         "version \"1\\x1b[2J\\x00\\xff\" is not"},
        {seal("addon-host project " + std::string(5000, '9') + "\n"),
         "version \"" + std::string(Triq::kShownTextLimit, '9') + "\"... (" +
             std::to_string(5000 - Triq::kShownTextLimit) + " more bytes) is not supported"},
        {seal("addon-host project 1\nmodel 5\nabc\nobjects 0\n"), "does not end where its byte count says"},
        {seal("addon-host project 1\nmodel 0\n\nobjects 2\nobject 1 2 " + guid + " \"a\" -\n"),
         "expected object 2"},
        {seal("addon-host project 1\nmodel 0\n\nobjects 1\nobject 1 2 " + guid + " \"a\" 0A\n"),
         "p.proj:5: the object's content is not lower-case hex"},
        {seal("addon-host project 1\nmodel 0\n\nobjects 1\nobject 1 2 " + guid + " \"a\\q\" -\n"),
         "unknown escape \"\\\\q\""},
        {seal("addon-host project 1\nmodel 0\n\nobjects 1\nobject 1 2 " + guid + " \"\xC3\" -\n"),
         "not UTF-8"},
        {seal("addon-host project 1\nmodel 0\n\nobjects 1\nobject 4294967296 2 " + guid + " \"a\" -\n"),
         "owner is not two 32-bit numbers"},
        {seal("addon-host project 1\nmodel 0\n\nobjects 1\nobject 1 2 00000000-0000-0000-0000-000000000000 "
              "\"a\" -\n"),
         "id is not a guid"},
        {seal("addon-host project 1\nmodel 0\n\nobjects 2\nobject 1 2 " + guid + " \"a\" -\nobject 3 4 " +
              guid + " \"b\" -\n"),
         "p.proj:6: a second object with the id"},
        {seal("addon-host project 1\nmodel 0\n\nobjects 0\n") + "more\n",
         "unexpected text after the checksum"},
    };
    for (const auto& testCase : cases) {
        ProjectData parsed;
        std::string error;
        EXPECT_FALSE(ParseProject(testCase.text, "p.proj", parsed, error)) << testCase.text;
        EXPECT_NE(error.find(testCase.message), std::string::npos) << "got: " << error;
    }
}

TEST(HostMessageText, ShowsWhatIsThereAndCutsLongTexts) {
    // Some literals are split in two because a hex escape in C++ takes in as many hex digits as
    // follow: "\x07del" would swallow the "de". In the malformed text each bad byte is escaped by
    // itself, while the letters between them stay readable.
    const struct {
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"plain text, \xC3\xA9 and \xF0\x9F\x98\x80", "\"plain text, \xC3\xA9 and \xF0\x9F\x98\x80\""},
        {std::string("nul\0bell\x07"
                     "del\x7F"
                     "esc\x1B",
                     17),
         "\"nul\\x00bell\\x07del\\x7fesc\\x1b\""},
        {"\"quoted\" \\ line\nfeed\rtab\t", "\"\\\"quoted\\\" \\\\ line\\nfeed\\rtab\\t\""},
        // A lone lead byte, a stray continuation byte, an overlong form, a surrogate, past U+10FFFF.
        {"a\xC3"
         "b\x80"
         "c\xC0\xAF"
         "d\xED\xA0\x80"
         "e\xF4\x90\x80\x80",
         "\"a\\xc3b\\x80c\\xc0\\xafd\\xed\\xa0\\x80e\\xf4\\x90\\x80\\x80\""},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(Triq::ShownText(testCase.bytes), testCase.shown);
        EXPECT_EQ(Quote(testCase.bytes), testCase.shown); // the host's quoting is the same helper
    }
    // Cut at a character's start: the three bytes of the character at the limit go whole.
    const std::string longText = std::string(9, 'x') + "\xE2\x82\xAC" + std::string(100, 'y');
    // The text has 9 + 3 + 100 = 112 bytes. A limit of 10 falls after the first byte of the
    // three-byte character, so the cut moves back to 9 and 103 bytes are left over. The closing
    // quote comes before the dots, which keeps the note about the cut apart from the text itself.
    EXPECT_EQ(Triq::ShownText(longText, 10), "\"xxxxxxxxx\"... (103 more bytes)");
    // A text exactly as long as the limit is shown whole and gets no note.
    EXPECT_EQ(Triq::ShownText(std::string(10, 'z'), 10), "\"zzzzzzzzzz\"");
}

// FindStartSummary looks through a log of one JSON object per line for the run that began after a
// given time with a given workbook, and turns it into text for people. No match gives an empty
// optional, which is different from a run that failed.
TEST(HostTriqEngineerSummary, TheStartOfThisRunOnThisWorkbookIsFound) {
    const std::string since = "2027-01-02T10:00:00.000Z";
    // Builds one log line. The last parameter starts with the exit code and may carry further
    // fields after it, so the same helper makes records of success and of failure. The line feed
    // at the end marks the record as complete.
    auto start = [](const std::string& time, const std::string& args, const std::string& rest) {
        return "{\"time\":\"" + time + "\",\"pid\":7,\"args\":" + args + ",\"exitCode\":" + rest + "}\n";
    };
    const std::string opened =
        "0,\"status\":\"opened\",\"summary\":{\"file\":\"w.xlsx\",\"safVersion\":\"2.2.0\",\"translator\":"
        "\"SAF "
        "\\\"Default\\\"\",\"sheets\":[],\"materials\":2,\"crossSections\":3,\"nodes\":36,\"members\":63,"
        "\"warnings\":[\"odd\\u001b[2J\"]}";
    // One millisecond before the start time, so although the workbook is the right one, this
    // record belongs to an earlier run.
    const std::string earlier = start("2027-01-02T09:59:59.999Z", "[\"w.xlsx\"]", opened);
    const std::string other = start("2027-01-02T10:00:01.000Z", "[\"other.xlsx\"]", opened);
    const std::string failed = start("2027-01-02T10:00:02.000Z", "[\"w.xlsx\"]",
                                     "4,\"status\":\"error\",\"error\":\"'w.xlsx' is not a workbook\"");
    const std::string good = start("2027-01-02T10:00:02.000Z", "[\"w.xlsx\"]", opened);
    // The last case puts a failed and a good record for the same workbook and time one after the
    // other and expects the failure, so the first match in the log decides. A line that is not
    // JSON is passed over and does not end the search.
    const struct {
        std::string log;
        std::optional<std::string> summary;
    } cases[] = {
        {earlier + other, std::nullopt},                 // an earlier run's, another file's
        {good.substr(0, good.size() - 1), std::nullopt}, // still being written
        {"not json\n" + earlier + good,
         "TRIQ Engineer opened the workbook: SAF version 2.2.0, translator \"SAF \\\"Default\\\"\"\n"
         "  2 material(s), 3 cross-section(s), 36 node(s), 63 member(s)\n  warning: odd\\x1b[2J"},
        {failed + good,
         "TRIQ Engineer could not open the workbook (exit code 4): 'w.xlsx' is not a workbook"},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(FindStartSummary(testCase.log, since, "w.xlsx"), testCase.summary) << testCase.log;
    // The last three digits of 1798884333123 are the milliseconds, .123. The seconds before them
    // leave 36333 after whole days, which is 10 h 5 min 33 s. The form is the same as that of the
    // start time and of the log's time fields.
    EXPECT_EQ(UtcTimeText(std::chrono::system_clock::time_point(std::chrono::milliseconds(1798884333123))),
              "2027-01-02T10:05:33.123Z");
}

TEST(HostAtomicWrite, ReplacesTheFileAndLeavesNothingBeside) {
    const TestFolder scratch("atomic");
    const std::filesystem::path& folder = scratch.path;
    const std::filesystem::path file = folder / "project.proj";
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(file, "first", error)) << error;
    // The length of 15 is given because the text holds a nul: 6 bytes, the nul and 8 more. Without
    // it the string would end after "second". This second write also goes over an existing file,
    // where the first one made a new one.
    ASSERT_TRUE(WriteFileAtomically(file, std::string("second\0with nul", 15), error)) << error;
    EXPECT_EQ(ReadFile(file), std::string("second\0with nul", 15));
    // The folder holds the file alone, so the temporary that the new content was written to is
    // gone.
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"project.proj"});

    std::string bytes;
    EXPECT_EQ(ReadWholeFile(file, bytes, error), ReadResult::Read);
    EXPECT_EQ(bytes.size(), 15u);
    // A missing file is a result of its own, so a caller can tell it from a file that was read.
    EXPECT_EQ(ReadWholeFile(folder / "absent", bytes, error), ReadResult::Missing);
}

TEST(HostAtomicWrite, AFailedWriteLeavesTheOldFile) {
    const TestFolder scratch("atomic-fail");
    const std::filesystem::path& folder = scratch.path;
    const std::filesystem::path file = folder / "project.proj";
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(file, "old", error)) << error;
    // A folder in the way of the rename: the new file cannot take the place.
    const std::filesystem::path blocked = folder / "blocked";
    // A file cannot be renamed over a folder, and the subfolder makes sure that this one is not
    // empty either. The failure comes only at the last step, after the new content has been
    // written, which is when a temporary could be left behind.
    std::filesystem::create_directories(blocked / "inside");
    EXPECT_FALSE(WriteFileAtomically(blocked, "new", error));
    EXPECT_NE(error.find("blocked"), std::string::npos) << error;
    // Here the parent folder does not exist. The write must fail and must not create the folder,
    // which the list of entries below confirms.
    EXPECT_FALSE(WriteFileAtomically(folder / "missing" / "project.proj", "new", error));
    EXPECT_EQ(ReadFile(file), "old");
    auto entries = FolderEntries(folder);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"blocked", "project.proj"}));
}

TEST(HostAtomicWrite, ASaveThroughALinkReplacesWhatTheLinkLeadsTo) {
    const TestFolder scratch("atomic-link");
    const std::filesystem::path& folder = scratch.path;
    std::filesystem::create_directories(folder / "real");
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(folder / "real" / "project.proj", "old", error)) << error;
    std::error_code made;
    // A relative link to a relative link, and a link whose target is not there yet.
    std::filesystem::create_symlink("real/project.proj", folder / "middle.proj", made);
    // Making symbolic links can need a special right on Windows, so the first link is tried with
    // an error code and the test is skipped if it fails. The later links use the throwing form,
    // because by then links are known to work.
    if (made)
        GTEST_SKIP() << "this file system makes no symbolic links: " << made.message();
    // A relative target counts from the folder of the link and not from the current directory. The
    // chain is project.proj to middle.proj to real/project.proj, so each step has to be resolved
    // from where that link stands.
    std::filesystem::create_symlink("middle.proj", folder / "project.proj");
    std::filesystem::create_symlink("real/later.proj", folder / "dangling.proj");

    ASSERT_TRUE(WriteFileAtomically(folder / "project.proj", "new", error)) << error;
    ASSERT_TRUE(WriteFileAtomically(folder / "dangling.proj", "made", error)) << error;
    // A plain rename onto the link's name would put a file in place of the link. The links must
    // remain, and the new content must appear in the file at the end of the chain.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "project.proj"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "middle.proj"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "dangling.proj"));
    EXPECT_EQ(ReadFile(folder / "real" / "project.proj"), "new");
    EXPECT_EQ(ReadFile(folder / "real" / "later.proj"), "made");
    // Looks in the target's folder, where a leftover temporary of these saves would otherwise go
    // unnoticed.
    auto entries = FolderEntries(folder / "real");
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"later.proj", "project.proj"}));

    // The two links point at each other, so following them has no end. The write has to give up
    // with an error and must not loop.
    std::filesystem::create_symlink("loop-b", folder / "loop-a");
    std::filesystem::create_symlink("loop-a", folder / "loop-b");
    EXPECT_FALSE(WriteFileAtomically(folder / "loop-a", "never", error));
    EXPECT_NE(error.find("too many levels of symbolic links"), std::string::npos) << error;
}

TEST(HostAtomicWrite, AFileMarkedReadOnlyIsRefusedAndKept) {
    const TestFolder scratch("atomic-readonly");
    const std::filesystem::path file = scratch.path / "project.proj";
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(file, "old", error)) << error;
    // On POSIX systems a rename needs write permission for the folder and not for the file it
    // replaces, so without a check of its own the save would overwrite a read-only file.
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    // CheckReplaceable gives the same refusal without writing anything, so a caller can ask before
    // it does the work of a save.
    EXPECT_FALSE(Triq::CheckReplaceable(file, error));
    EXPECT_FALSE(WriteFileAtomically(file, "new", error));
    EXPECT_NE(error.find("project.proj\": the file is marked read-only"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(file), "old");
    EXPECT_EQ(FolderEntries(scratch.path), std::vector<std::string>{"project.proj"});
    // Write permission is given back because a read-only file can resist deletion on Windows, and
    // TestFolder removes the folder right after this.
    std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

TEST(HostAtomicWrite, TemporariesOfProcessesThatEndedGoAtTheNextSave) {
    const TestFolder scratch("atomic-leftovers");
    const std::filesystem::path& folder = scratch.path;
    // No process has this id (past every system's process id range, still a valid number).
    const std::string ended = "2147483632";
    // The test's own process is certain to be running, so its id stands for a save that must be
    // left alone.
    const std::string running = std::to_string(static_cast<unsigned long>(
#if defined(_WIN32)
        GetCurrentProcessId()
#else
        getpid()
#endif
            ));
    // A leftover is removed only if its name is the saved file's name, ".new-", a process id, a
    // dash and a number, and that process has ended. Each entry here breaks one of these
    // conditions and has to survive. 9999999999 is more than 4294967295, the largest 32-bit
    // number, and must not be cut down to some other id.
    const std::vector<std::string> kept = {
        "project.proj.new-" + running + "-77", // this process's own, maybe a save in progress
        "other.proj.new-" + ended + "-1",      // beside another file
        "project.proj.new-x-1",                // not a name a save makes
        "project.proj.new-" + ended + "-",     // nor this
        "project.proj.new-9999999999-1",       // nor a process id past 32 bits
    };
    for (const std::string& name : kept)
        std::ofstream(folder / name) << "keep";
    // The one file that meets all the conditions, and so the only one that the save below may
    // delete.
    std::ofstream(folder / ("project.proj.new-" + ended + "-3")) << "left by a killed save";
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(folder / "project.proj", "saved", error)) << error;
    auto entries = FolderEntries(folder);
    std::sort(entries.begin(), entries.end());
    // What is expected is the kept files and the saved one. Both lists are sorted because a folder
    // is read in no set order.
    std::vector<std::string> expected = kept;
    expected.push_back("project.proj");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);
}

#if defined(_WIN32)
// Another program reading the file (TRIQ Engineer on the last workbook) holds it without sharing
// its deletion: the replace waits for it, and past its bound says why it failed.
TEST(HostAtomicWrite, AFileHeldOpenIsWaitedForThenRefusedAsInUse) {
    const TestFolder scratch("atomic-in-use");
    const std::filesystem::path file = scratch.path / "ACToTRIQEngineer.xlsx";
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(file, "old", error)) << error;
    // Sharing only reading means that nobody else can write, rename or delete the file while the
    // handle is open, which is what blocks the replace.
    auto hold = [&] {
        return CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The short bound of 200 ms keeps the test quick. The handle stays open throughout, so the
    // wait is sure to run out.
    EXPECT_FALSE(WriteFileAtomically(file, "new", error, std::chrono::milliseconds(200)));
    EXPECT_NE(error.find("cannot replace: the file is in use by another program"), std::string::npos)
        << error;
    CloseHandle(held);
    EXPECT_EQ(ReadFile(file), "old");
    EXPECT_EQ(FolderEntries(scratch.path), std::vector<std::string>{"ACToTRIQEngineer.xlsx"});

    // Let go well inside the bound: the replace goes through.
    held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle is captured by value and closed by the thread alone. The ASSERT stands before the
    // thread is started, so an early return cannot leave an unjoined thread, whose destructor
    // would end the program.
    std::thread release([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CloseHandle(held);
    });
    // No bound is passed, so this relies on the default being well above the 100 ms for which the
    // thread holds the file.
    const bool replaced = WriteFileAtomically(file, "new", error);
    // Joining before the checks makes sure that the handle is closed when the file is read and
    // when the folder is removed.
    release.join();
    EXPECT_TRUE(replaced) << error;
    EXPECT_EQ(ReadFile(file), "new");
}
#endif

TEST(HostMenuText, SuffixElementsBecomeFlagsAndIcon) {
    // The text is split at each '^'. The part before the first one is the label, which may be
    // empty; an element made of digits is the icon id and others are flags, kept in their order.
    // "E3" holds a digit but is not a number, so it stays a flag.
    const struct {
        const char* text;
        const char* label;
        std::vector<std::string> flags;
        std::optional<UInt32> icon;
    } cases[] = {
        {"Open in TRIQ Engineer...^ES^E3^ED^EM^10001",
         "Open in TRIQ Engineer...",
         {"ES", "E3", "ED", "EM"},
         10001},
        {"TRIQ Engineer Connection", "TRIQ Engineer Connection", {}, std::nullopt},
        {"Plain^ES", "Plain", {"ES"}, std::nullopt},
        {"Icon only^42", "Icon only", {}, 42},
        {"^ES", "", {"ES"}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        MenuItemText parsed;
        std::string error;
        ASSERT_TRUE(ParseMenuItemText(testCase.text, parsed, error)) << testCase.text << ": " << error;
        EXPECT_EQ(parsed.label, testCase.label);
        EXPECT_EQ(parsed.flags, testCase.flags) << testCase.text;
        EXPECT_EQ(parsed.iconId, testCase.icon) << testCase.text;
    }
}

TEST(HostMenuText, MalformedSuffixesAreRefused) {
    // The icon id may stand only at the end, so neither a flag nor a second number may follow it.
    // 65536 is one more than 16 bits can hold, and the eleven-digit number must be reported as out
    // of range and not wrap round to a smaller id.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"Item^", "empty element"},
        {"Item^ES^^10001", "empty element"},
        {"Item^10001^ES", "after the icon id"},
        {"Item^1^2", "after the icon id"},
        {"Item^65536", "out of range"},
        {"Item^99999999999", "out of range"},
    };
    for (const auto& testCase : cases) {
        MenuItemText parsed;
        // The label must keep this value, so a refused text changes nothing for the caller even
        // when the fault comes after a good label.
        parsed.label = "untouched";
        std::string error;
        EXPECT_FALSE(ParseMenuItemText(testCase.text, parsed, error)) << testCase.text;
        EXPECT_NE(error.find(testCase.message), std::string::npos) << testCase.text << ": " << error;
        EXPECT_EQ(parsed.label, "untouched");
    }
}

// MenuStringFromStored has to give the same bytes as a trip through GS::UniString, including for
// malformed UTF-8, so the two ways of reading a menu string cannot disagree.
TEST(HostMenuText, StoredStringsReadAsThroughAUniString) {
    const std::string cases[] = {
        "Open in TRIQ Engineer...^ES",
        "",
        "Gr\xC3\xBC\xC3\x9F"
        "e \xF0\x9F\x94\xA7",
        "lone \x80 continuation",
        "cut short \xE2\x82",
        "overlong \xC0\xAF and \xE0\x80\xAF",
        "surrogate \xED\xA0\x80",
        "beyond U+10FFFF \xF4\x90\x80\x80",
        "\xFF\xFE",
    };
    for (const std::string& stored : cases) {
        EXPECT_EQ(MenuStringFromStored(stored), GS::UniString::FromUtf8(stored).ToUtf8()) << stored;
    }
    // The loop only compares two conversions with each other and would miss a change common to
    // both. This fixes the result: a stray byte 0x80 becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(MenuStringFromStored("a\x80"
                                   "b"),
              "a\xEF\xBF\xBD"
              "b");
}

// For matching, the text loses its '^' suffix and then three dots at its end, so a user can type a
// command with or without them. Two dots are part of the name and stay, and a text of three dots
// alone becomes empty.
TEST(HostMenuText, CommandsMatchWithoutSuffixAndDots) {
    EXPECT_EQ(CommandMatchText("Open in TRIQ Engineer...^ES^E3^ED^EM^10001"), "Open in TRIQ Engineer");
    EXPECT_EQ(CommandMatchText("Open in TRIQ Engineer..."), "Open in TRIQ Engineer");
    EXPECT_EQ(CommandMatchText("Open in TRIQ Engineer"), "Open in TRIQ Engineer");
    EXPECT_EQ(CommandMatchText("Wait.."), "Wait..");
    EXPECT_EQ(CommandMatchText("..."), "");

    const auto number = ParseMenuItemNumber("32500:2");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->menuId, 32500);
    EXPECT_EQ(number->item, 2);
    // What is not a clean pair of numbers has to be refused, so that it can still be taken as a
    // command's name: "Open: now" has a colon and is such a name. Menu id 40000 is too large,
    // though 32500 is accepted.
    for (const char* text : {"32500", "32500:", ":1", "a:1", "32500:-1", "40000:1", "1:2:3", "Open: now"})
        EXPECT_FALSE(ParseMenuItemNumber(text)) << text;
}

TEST(HostOptions, OptionsAreReadInBothForms) {
    HostOptions options;
    std::string error;
    // A value may follow its option as the next argument or after '='. "-7" is taken as the value
    // of --save-fails although it starts with a dash, and options that are given twice add to a
    // list.
    ASSERT_TRUE(ParseHostOptions({"--trace", "--project=p.proj", "--empty-slot", "SaveProjectAs",
                                  "--empty-slot", "4336", "--saf-fail", "SSTD=0x81234567", "--saf-fail",
                                  "LADA=5", "--host-version", "26", "--build", "3999", "--save-fails", "-7",
                                  "module.apx", "Open in TRIQ Engineer", "32500:2"},
                                 options, error))
        << error;
    EXPECT_TRUE(options.trace);
    EXPECT_EQ(options.project, PathFromUtf8("p.proj"));
    // A slot can be named by its service or by its offset in the table, here 4336, and the order
    // of the command line is kept.
    EXPECT_EQ(options.emptySlots,
              (std::vector<Service>{Service::SaveProjectAs, Service::GetAddOnObjectGuid}));
    // The pairs are joined by commas and each code is written as eight hex digits, so 5 becomes
    // 0x00000005. A comma inside a command code would break this form.
    EXPECT_EQ(SafFailVariable(options.safFail), "SSTD=0x81234567,LADA=0x00000005");
    EXPECT_EQ(options.version, "26");
    EXPECT_EQ(options.build, 3999);
    EXPECT_EQ(options.saveFails, -7);
    // The first argument that is neither an option nor an option's value is the module, and those
    // after it are commands in their order.
    EXPECT_EQ(options.module, PathFromUtf8("module.apx"));
    EXPECT_EQ(options.commands, (std::vector<std::string>{"Open in TRIQ Engineer", "32500:2"}));

    HostOptions defaults;
    // A lone "--" ends the options, so a module whose name starts with dashes can still be given.
    // The same short line shows the defaults.
    ASSERT_TRUE(ParseHostOptions({"--", "--odd-module-name"}, defaults, error)) << error;
    EXPECT_EQ(defaults.module, PathFromUtf8("--odd-module-name"));
    EXPECT_EQ(defaults.version, "28");
    EXPECT_EQ(defaults.build, 5000);
    EXPECT_FALSE(defaults.saveFails);
    EXPECT_FALSE(defaults.verbose);

    HostOptions terminal;
    ASSERT_TRUE(ParseHostOptions({"--interactive", "--verbose", "m.apx"}, terminal, error)) << error;
    EXPECT_TRUE(terminal.interactive && terminal.verbose);
}

TEST(HostOptions, BadCommandLinesNameTheOption) {
    // Several rows check pairs of options that exclude or need each other, and others sit next to
    // a limit: 0 and 100001 cycles lie just outside 1 to 100000, and 0x1FFFFFFFF needs more than
    // 32 bits. "SST=1" has its '=' one place too early for a four-character code.
    const struct {
        // The arguments without the program's own name, so an empty list means that nothing at all
        // was given.
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{}, "no add-on module given"},
        {{"--frobnicate", "m.apx"}, "unknown option --frobnicate"},
        {{"m.apx", "--project"}, "option --project needs a value"},
        {{"--trace=yes", "m.apx"}, "option --trace takes no value"},
        {{"--empty-slot", "Nothing", "m.apx"}, "\"Nothing\" names no served slot"},
        {{"--empty-slot", "41", "m.apx"}, "\"41\" names no served slot"},
        {{"--saf-fail", "SSTD", "m.apx"}, "is not CMD=CODE"},
        {{"--saf-fail", "SST=1", "m.apx"}, "is not CMD=CODE"},
        {{"--saf-fail", "SS,D=1", "m.apx"}, "not a four-character command code"},
        {{"--saf-fail", "SSTD=0x1FFFFFFFF", "m.apx"}, "is not CMD=CODE"},
        {{"--saf-fail", "XXXX=1", "m.apx"},
         "\"XXXX\" is not a command of the SAF add-on (LADA FADA SSTD ISID"},
        {{"--saf-fail", "sstd=1", "m.apx"}, "\"sstd\" is not a command of the SAF add-on"},
        {{"--saf-fail", "SSTD=0", "m.apx"}, "0 is no failure"},
        {{"--build", "many", "m.apx"}, "\"many\" is not a build number"},
        {{"--host-version", "", "m.apx"}, "an empty version"},
        {{"--version=2", "m.apx"}, "option --version takes no value"},
        {{"-v", "m.apx"}, "unknown option -v"},
        {{"--launch-fails", "0xZZ", "m.apx"}, "is not an error code"},
        {{"--script", "s.txt", "--interactive", "m.apx"}, "exclude each other"},
        {{"--windows", "--interactive", "m.apx"}, "exclude each other"},
        {{"--verbose", "m.apx"}, "--verbose needs --interactive"},
        {{"--pictures", "folder", "m.apx"}, "--pictures needs --windows"},
        {{"--saf-addon", "s.apx", "--no-saf-addon", "m.apx"}, "exclude each other"},
        {{"--launch-fails", "1", "--launch-throws", "m.apx"}, "exclude each other"},
        {{"--cycles", "0", "m.apx"}, "\"0\" is not a number of cycles from 1 to 100000"},
        {{"--cycles", "100001", "m.apx"}, "is not a number of cycles"},
        {{"--cycles", "2", "--keep-loaded", "m.apx"}, "exclude each other"},
        {{"--project", "", "m.apx"}, "an empty path"},
    };
    for (const auto& testCase : cases) {
        HostOptions options;
        std::string error;
        EXPECT_FALSE(ParseHostOptions(testCase.arguments, options, error));
        EXPECT_NE(error.find(testCase.message), std::string::npos) << "got: " << error;
    }
}

TEST(HostText, QuoteEscapesWhatWouldBreakTheLine) {
    using namespace std::string_view_literals;
    const struct {
        // A string_view carries its length, and with the sv suffix the text "nul\0end" keeps all
        // seven bytes. Through a plain char pointer it would end at the nul.
        std::string_view text;
        const char* quoted;
    } cases[] = {
        {"", "\"\""},
        {"plain text", "\"plain text\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\ttab\r\n", "\"\\ttab\\r\\n\""},
        {"\x01mid\x7f", "\"\\x01mid\\x7f\""},
        {"nul\0end"sv, "\"nul\\x00end\""},
        {"\"", "\"\\\"\""},
        {"Gr\xc3\xbc\xc3\x9f"
         "e",
         "\"Gr\xc3\xbc\xc3\x9f"
         "e\""}, // UTF-8 passes unchanged
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(Quote(testCase.text), testCase.quoted) << testCase.quoted;
}

TEST(HostText, ErrorCodesAndFourCharacterCodes) {
    // Decimal numbers must fit a signed 32-bit value, while hex gives the bit pattern. So
    // 2147483648 is refused, yet 0xffffffff is accepted and means -1.
    const struct {
        const char* text;
        bool valid;
        GSErrCode code;
    } cases[] = {
        {"0", true, 0},
        {"-7003", true, -7003},
        {"+12", true, 12},
        {"0x81234567", true, static_cast<GSErrCode>(0x81234567u)},
        {"0XffffFFFF", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, static_cast<GSErrCode>(0x80000000u)},
        {"2147483648", false, 0},
        {"0x100000000", false, 0},
        {"0x", false, 0},
        {"12a", false, 0},
        {"", false, 0},
    };
    for (const auto& testCase : cases) {
        // A value that no row expects, so a parser that returned true without storing a code would
        // be caught, also for "0".
        GSErrCode code = 12345;
        EXPECT_EQ(ParseErrorCode(testCase.text, code), testCase.valid) << testCase.text;
        if (testCase.valid) {
            EXPECT_EQ(code, testCase.code) << testCase.text;
        }
    }
    // The bytes 53 41 56 45 are the letters S, A, V and E, highest byte first. A code with bytes
    // that cannot be printed is shown in hex instead, as in the next check.
    EXPECT_EQ(FourCharCode(0x53415645u), "'SAVE'");
    EXPECT_EQ(FourCharCode(0x00000001u), "0x00000001");
    EXPECT_EQ(ErrorCodeText(0), "0");
    EXPECT_EQ(ErrorCodeText(1), "1");
    EXPECT_EQ(ErrorCodeText(-7003), "-7003");
    // Small numbers of either sign are shown in decimal, as they are usually quoted, while 65536
    // already appears as eight hex digits.
    EXPECT_EQ(ErrorCodeText(0x10000), "0x00010000");
    EXPECT_EQ(ErrorCodeText(kErrServiceRefused), "0x81060391");
}

TEST(BoundaryRules, ServicesAreFoundByNameAndOffset) {
    // Walks the whole table and looks up each row by its name and by its offset. Two rows with the
    // same name or offset would fail here, since a lookup can return only one of them.
    for (int index = 0; index < kServiceCount; ++index) {
        const auto service = static_cast<Service>(index);
        const BoundaryRule& rule = RuleOf(service);
        EXPECT_EQ(FindService(rule.name), service) << rule.name;
        EXPECT_EQ(FindService(std::to_string(rule.offset)), service) << rule.offset;
        EXPECT_EQ(rule.boundary, Boundary::HostTable) << rule.name;
    }
    // Names are matched without regard to case.
    EXPECT_EQ(FindService("saveprojectas"), Service::SaveProjectAs);
    // The offsets are written out here because the loop above takes them from the table itself and
    // would accept a wrong one as long as it is unique.
    EXPECT_EQ(RuleOf(Service::InstallAddOnCommandHandler).offset, 2896u);
    EXPECT_EQ(RuleOf(ModuleEntry::ReleaseData).offset, 32u);
    EXPECT_FALSE(FindService("0"));
    EXPECT_FALSE(FindService("ReportEnvironment")); // an entry callback is no slot of the host's
}

// The boundary header's comments, each run of comment lines joined into one line.
std::vector<std::string> HeaderComments() {
    std::ifstream header(ADDON_INTERFACE_HEADER);
    // EXPECT lets the function go on, since ASSERT cannot be used in a function that returns a
    // value. An unreadable header then yields an empty list, and the missing tags are reported as
    // well.
    EXPECT_TRUE(header) << ADDON_INTERFACE_HEADER;
    std::vector<std::string> blocks;
    std::string line;
    bool inBlock = false;
    while (std::getline(header, line)) {
        const USize start = line.find_first_not_of(' ');
        // Only lines that begin with a comment after spaces count. A blank line or a line of code
        // ends the block, and a comment behind code on the same line is not collected.
        if (start == std::string::npos || line.compare(start, 2, "//") != 0) {
            inBlock = false;
            continue;
        }
        std::string text = line.substr(start + 2);
        // Takes away a single space, so any deeper indentation stays in the text and would keep a
        // wrapped tag from matching.
        if (!text.empty() && text.front() == ' ')
            text.erase(0, 1);
        // Reading a header with CR LF line ends on a system that does not convert them leaves the
        // CR at the end of each line, where it would land in the middle of a joined tag.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        // Lines are joined by one space, so a tag that wraps in the header reads as it does in the
        // table. An empty comment line inside a tag would leave two spaces and break the match.
        if (inBlock)
            blocks.back() += " " + text;
        else
            blocks.push_back(text);
        inBlock = true;
    }
    return blocks;
}

// The header states every row of the table in its fixed form, and no tag the table does not have.
TEST(BoundaryRules, TheBoundaryHeaderCarriesEveryRowsTag) {
    const std::vector<std::string> comments = HeaderComments();
    std::vector<std::string> tags;
    for (const BoundaryRule& rule : kServiceRules)
        tags.push_back(RuleTag(rule));
    for (const BoundaryRule& rule : kModuleEntryRules)
        tags.push_back(RuleTag(rule));
    for (const std::string& tag : tags) {
        // Each tag has to stand whole within one block, because the blocks are searched one at a
        // time.
        const bool stated = std::any_of(comments.begin(), comments.end(), [&](const std::string& comment) {
            return comment.find(tag) != std::string::npos;
        });
        EXPECT_TRUE(stated) << "AddOnInterface.hpp lacks the tag\n" << tag;
    }
    USize tagsInHeader = 0;
    for (const std::string& comment : comments) {
        for (const char* kind : {"[slot ", "[entry ", "[handler", "[export"}) {
            // The search goes on one character after each match, so several tags in one block are
            // all counted.
            for (USize at = comment.find(kind); at != std::string::npos; at = comment.find(kind, at + 1))
                ++tagsInHeader;
        }
    }
    // With each row's tag found above, equal counts mean that the header has no further tag. A tag
    // left over from a removed row, or the same one written twice, makes the header's count too
    // high.
    EXPECT_EQ(tagsInHeader, tags.size()) << "the header has tags that are no row of the table";
}

} // namespace
