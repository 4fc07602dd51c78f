// The application launcher against a real child program (ArgvRecorder), started from a folder whose
// name needs quoting: arguments arrive exactly, waiting and not waiting, failures and test modes.
#include "IO/ApplicationLauncher.hpp"
#include "IO/LauncherControl.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using IO::Process::ApplicationLauncher;
namespace LauncherControl = IO::Process::LauncherControl;
using TestSupport::LocationOf;

#if defined(_WIN32)
using Native = std::u16string; // what wmain receives
// Keeps the UTF-16 units as they are, so the comparison in ExpectRecorded runs unit by unit and
// catches any conversion on the way to the program.
Native ToNative(const GS::UniString& text) {
    return text.ToUtf16();
}
const char* const programName = "ArgvRecorder.exe";
const char* const programSuffix = ".exe";
#else
using Native = std::string; // the bytes of argv
// Gives the UTF-8 bytes, since argv carries bytes here; the comparison is therefore byte by byte.
Native ToNative(const GS::UniString& text) {
    return text.ToUtf8();
}
const char* const programName = "ArgvRecorder";
const char* const programSuffix = "";
#endif

// One run of the program as ReadRecord decodes it. The first two records of the file are the
// working folder and the program path, and all later ones are arguments, so the argument list may
// be empty.
struct Recorded {
    Native workingFolder;
    Native program;
    std::vector<Native> arguments;
};

// Decodes a sequence of records, each a 4-byte little-endian length in bytes followed by that much
// text. A cut-off length, a cut-off text or fewer than two records gives false. The result is
// filled in only after the whole file has been decoded, so a failure leaves it untouched.
bool ReadRecord(const std::filesystem::path& file, Recorded& recorded) {
    const std::string bytes = TestSupport::ReadBytes(file);
    std::vector<Native> records;
    for (USize at = 0; at < bytes.size();) {
        // The loop condition and the checks keep the position at or below the size, so this
        // unsigned subtraction cannot wrap around.
        if (bytes.size() - at < 4)
            return false;
        UInt32 size = 0;
        // Goes from the highest byte down, as the lowest comes first in the file: 05 00 00 00
        // gives 5. The cast to UInt8 stops a byte of 0x80 or more from being sign-extended into
        // the upper bits.
        for (int i = 3; i >= 0; --i)
            size = (size << 8) | static_cast<UInt8>(bytes[at + static_cast<USize>(i)]);
        at += 4;
        // The length counts bytes, not code units. With two-byte units an odd length would make
        // the inner loop below read past the record, so it is refused; with one-byte units the
        // remainder is always 0.
        if (bytes.size() - at < size || size % sizeof(Native::value_type) != 0)
            return false;
        Native text;
        for (USize i = 0; i < size; i += sizeof(Native::value_type)) {
            UInt32 unit = 0;
            // The counter is unsigned, so it is tested before it is lowered: the body sees 1, then
            // 0 for two-byte units. The bytes 41 00 become 0x0041.
            for (USize k = sizeof(Native::value_type); k-- > 0;)
                unit = (unit << 8) | static_cast<UInt8>(bytes[at + i + k]);
            text.push_back(static_cast<Native::value_type>(unit));
        }
        records.push_back(std::move(text));
        at += size;
    }
    // Folder and program must both be there before they are taken by index; an empty file ends
    // here too.
    if (records.size() < 2)
        return false;
    recorded.workingFolder = records[0];
    recorded.program = records[1];
    recorded.arguments.assign(records.begin() + 2, records.end());
    return true;
}

std::filesystem::path PathOf(const Native& text) {
#if defined(_WIN32)
    // wchar_t is 16 bits wide on Windows, so the units are copied one to one and surrogate pairs
    // stay intact.
    return std::filesystem::path(std::wstring(text.begin(), text.end()));
#else
    return std::filesystem::path(text);
#endif
}

// Polls every 10 ms up to 6000 times, so it gives up after about a minute and returns at once when
// the file is there. It looks at existence only. The callers read the record straight afterwards,
// so they depend on the program making the file appear with its full content.
bool WaitForFile(const std::filesystem::path& file) {
    for (int i = 0; i < 6000; ++i) {
        if (std::filesystem::exists(file))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Texts that a shell or a careless command line would change.
const std::vector<const char*> hostileArguments = {
    "",
    " ",
    "with space",
    "\"quoted\"",
    "a\"b",
    "\"",
    "\\",
    "trailing\\",
    "trailing two\\\\",
    "back\\\\\"quote",
    "C:\\Program Files\\x\\",
    "\\\\server\\share",
    "semi;colon",
    "$(echo pwned)",
    "`id`",
    "$HOME",
    "%PATH%",
    "!bang!",
    "a&b|c<d>e^f",
    "'single'",
    "*?[a]",
    "~",
    "tab\there",
    "new\nline",
    "-flag",
    "--",
    "x=y",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE4\xB8\xAD\xE6\x96\x87",
    "\xF0\x9F\x98\x80 emoji",
};

// Gives each test its own copy of the program in a folder with spaces, non-ASCII letters,
// parentheses and an ampersand in its name. The tests start that copy through the launcher and
// read back what it recorded about itself.
class Launcher : public testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path source = TestSupport::OwnFolder() / programName;
        // A failed assertion in SetUp makes googletest skip the test body, so no test goes on
        // without a program to start.
        ASSERT_TRUE(std::filesystem::exists(source)) << source.string();
        programFolder =
            folder / TestSupport::PathFromUtf8("launch dir \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC (x) & y");
        // The folder has to exist first, because copy_file does not create the parents of its
        // target.
        std::filesystem::create_directories(programFolder);
        program = programFolder / programName;
        // copy_file takes the permissions along with the content, so the copy can be executed
        // where the original can.
        std::filesystem::copy_file(source, program);
    }
    // The behaviour set through LauncherControl outlives the test that set it. TearDown also runs
    // after a failed assertion, so a test that stops halfway in Fail or Throw mode does not spoil
    // the following ones.
    void TearDown() override { LauncherControl::SetTestBehaviour(LauncherControl::TestBehaviour::Normal); }

    // Copies the texts in order into the array type that Launch takes, which lets the tests write
    // their arguments as a plain list.
    static GS::Array<GS::UniString> Arguments(const std::vector<GS::UniString>& texts) {
        GS::Array<GS::UniString> arguments;
        for (const auto& text : texts)
            arguments.Push(text);
        return arguments;
    }

    // Checks one record file against the fixture's program and the expected arguments. The
    // assertion inside leaves only this helper, not the calling test. The record must be finished
    // by now, so callers either launch with WaitForExit or call WaitForFile first.
    void ExpectRecorded(const std::filesystem::path& output, const std::vector<GS::UniString>& expected) {
        Recorded recorded;
        ASSERT_TRUE(ReadRecord(output, recorded)) << output.string();
        // Asks whether both paths lead to the same folder rather than comparing their text, so a
        // symbolic link in the temporary path makes no difference.
        EXPECT_TRUE(std::filesystem::equivalent(PathOf(recorded.workingFolder), programFolder))
            << "the working folder is the program's own";
        // Unlike the folder, the program path is compared as text: it has to arrive spelled as it
        // was given to Launch.
        EXPECT_EQ(recorded.program, ToNative(LocationOf(program).GetPath()));
        std::vector<Native> nativeExpected;
        // The expected texts get the same native form as the recorded ones, so a difference in
        // either count, order or content shows.
        for (const auto& text : expected)
            nativeExpected.push_back(ToNative(text));
        EXPECT_EQ(recorded.arguments, nativeExpected);
    }

    TestSupport::TemporaryFolder folder{"launcher"};
    std::filesystem::path programFolder;
    std::filesystem::path program;
};

TEST_F(Launcher, ArgumentsArriveExactlyAsGiven) {
    const std::filesystem::path output = folder / "record.bin";
    std::vector<GS::UniString> texts;
    for (const char* text : hostileArguments)
        texts.push_back(GS::UniString::FromUtf8(text));
    // The first argument tells the program where to write its record. It is not part of what gets
    // recorded, which is why the check at the end expects only the texts after it.
    std::vector<GS::UniString> passed = {TestSupport::ToUniString(output)};
    passed.insert(passed.end(), texts.begin(), texts.end());

    // Waiting makes the record complete by the time Launch returns, so it can be read without
    // polling. The NoError expected here is the program's own exit code of 0.
    EXPECT_EQ(ApplicationLauncher::Instance().Launch(LocationOf(program), Arguments(passed),
                                                     ApplicationLauncher::WaitForExit),
              NoError);
    ExpectRecorded(output, texts);
}

TEST_F(Launcher, DoNotWaitReturnsWhileTheProgramStillRuns) {
    const std::filesystem::path go = folder / "go";
    const std::filesystem::path output = folder / "record.bin";
    const std::vector<GS::UniString> texts = {GS::UniString("one argument"),
                                              GS::UniString::FromUtf8(hostileArguments[3])};
    // With this option the program holds back until the go file exists and only then writes its
    // record. That makes the order of events certain without any sleep in the test.
    std::vector<GS::UniString> passed = {GS::UniString("--wait-for"), TestSupport::ToUniString(go),
                                         TestSupport::ToUniString(output)};
    passed.insert(passed.end(), texts.begin(), texts.end());

    EXPECT_EQ(ApplicationLauncher::Instance().Launch(LocationOf(program), Arguments(passed),
                                                     ApplicationLauncher::DoNotWait,
                                                     ApplicationLauncher::Default),
              NoError);
#if !defined(_WIN32)
    // No child of ours is left to reap, now or later: no zombie can remain.
    int status = 0;
    // With no child at all waitpid answers -1 and ECHILD. A child still running would give 0, and
    // a finished one not yet collected its process id. The test process must therefore have no
    // other children at this point.
    const pid_t reaped = waitpid(-1, &status, WNOHANG);
    // Saved at once, because the expectations below may make calls that overwrite errno.
    const int error = errno;
    EXPECT_EQ(reaped, -1);
    EXPECT_EQ(error, ECHILD);
#endif
    // The program waits for the go file, so it cannot have finished before Launch returned.
    EXPECT_FALSE(std::filesystem::exists(output));
    // Releases the program. This has to come after the check that no record exists, or the program
    // could finish first.
    TestSupport::WriteBytes(go, "go");
    ASSERT_TRUE(WaitForFile(output)) << "the program never finished";
    ExpectRecorded(output, texts);
}

// A program that is not waited for holds nothing of its caller: whoever reads the caller's output
// through a pipe sees its end as soon as Launch has returned and the caller closed its side, while
// the program still runs; the program has its own session and group, and the null device.
TEST_F(Launcher, AProgramNotWaitedForIsDetachedFromItsCaller) {
    const std::filesystem::path go = folder / "go";
    const std::filesystem::path output = folder / "record.bin";
    // In this mode the program records lines about its own surroundings in place of arguments,
    // again only after the go file has appeared.
    std::vector<GS::UniString> passed = {GS::UniString("--describe"), TestSupport::ToUniString(go),
                                         TestSupport::ToUniString(output)};
#if defined(_WIN32)
    // The TRUE makes both pipe handles inheritable, so a launch that let its child inherit every
    // handle would pass them on.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
    // An inherited handle keeps its number in the child. Passing the number as text lets the
    // program probe it and record whether it is valid there.
    passed.push_back(GS::UniString(std::to_string(reinterpret_cast<std::uintptr_t>(writeEnd)).c_str()));
    const HANDLE savedOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE savedError = GetStdHandle(STD_ERROR_HANDLE);
    // The pipe stands in for the standard outputs only around the launch. They are put back before
    // any assertion, so that failure messages do not end up in the pipe.
    SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
    SetStdHandle(STD_ERROR_HANDLE, writeEnd);
    const GSErrCode result = ApplicationLauncher::Instance().Launch(LocationOf(program), Arguments(passed),
                                                                    ApplicationLauncher::DoNotWait);
    SetStdHandle(STD_OUTPUT_HANDLE, savedOutput);
    SetStdHandle(STD_ERROR_HANDLE, savedError);
    // Gives up the test's own write end. From here on the pipe can only be open for writing if the
    // started program holds it.
    CloseHandle(writeEnd);
    ASSERT_EQ(result, NoError);
    DWORD available = 0;
    // Peeking does not block. On an empty pipe without a writer it fails with ERROR_BROKEN_PIPE;
    // while a writer is left it succeeds with nothing available.
    const bool pipeOpen = PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) != 0;
    // Read before CloseHandle, which may set the last error itself.
    const DWORD pipeError = GetLastError();
    CloseHandle(readEnd);
    EXPECT_FALSE(pipeOpen) << "the program holds the caller's output";
    EXPECT_EQ(pipeError, static_cast<DWORD>(ERROR_BROKEN_PIPE));
    const std::vector<GS::UniString> expected = {"stdin null", "stdout null", "stderr null",
                                                 "the handle is not inherited"};
#else
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0); // inheritable, as a careless caller leaves its descriptors
    // Duplicated descriptors are inheritable as well, so these two also count for the "no other
    // descriptors" line expected below.
    const int savedOutput = dup(1);
    const int savedError = dup(2);
    // Empties the stdio buffers while 1 and 2 still lead to the real output; otherwise earlier
    // test output would be flushed into the pipe.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(pipeEnds[1], 1);
    dup2(pipeEnds[1], 2);
    const GSErrCode result = ApplicationLauncher::Instance().Launch(LocationOf(program), Arguments(passed),
                                                                    ApplicationLauncher::DoNotWait);
    // The write end is open three times: as 1, as 2 and as the pipe's own descriptor. Restoring
    // the first two and closing the third removes all of them, and only then can the reader see
    // the end.
    dup2(savedOutput, 1);
    dup2(savedError, 2);
    close(savedOutput);
    close(savedError);
    close(pipeEnds[1]);
    ASSERT_EQ(result, NoError);
    pollfd reader{pipeEnds[0], POLLIN, 0};
    // The timeout of 0 means no waiting: the hang-up has to be visible already. If the running
    // program still held the write end, poll would return 0 and leave revents empty.
    const int ready = poll(&reader, 1, 0);
    close(pipeEnds[0]);
    EXPECT_EQ(ready, 1);
    EXPECT_NE(reader.revents & POLLHUP, 0) << "the program holds the caller's output";
    const std::vector<GS::UniString> expected = {"own session", "own process group", "stdin null",
                                                 "stdout null", "stderr null",       "no other descriptors"};
#endif
    // It was still running: it waits for the go file.
    EXPECT_FALSE(std::filesystem::exists(output));
    // Lets the program go on. The pipe was examined before this, so its end cannot be explained by
    // the program having exited.
    TestSupport::WriteBytes(go, "go");
    ASSERT_TRUE(WaitForFile(output)) << "the program never finished";
    ExpectRecorded(output, expected);
}

// Waiting passes the program's exit code on as the result of Launch. 255 is the largest code that
// fits the eight bits a POSIX wait status keeps.
TEST_F(Launcher, WaitingAnswersTheExitCode) {
    for (const char* code : {"0", "3", "255"}) {
        const GSErrCode result = ApplicationLauncher::Instance().Launch(
            LocationOf(program), Arguments({GS::UniString("--exit"), GS::UniString(code)}),
            ApplicationLauncher::WaitForExit);
        EXPECT_EQ(result, std::stoi(code));
        // Not waiting: started is success, whatever the program answers later.
        EXPECT_EQ(ApplicationLauncher::Instance().Launch(
                      LocationOf(program), Arguments({GS::UniString("--exit"), GS::UniString(code)})),
                  NoError);
    }
}

TEST_F(Launcher, ProgramsThatCannotStartAnswerACode) {
    // The suffix makes the file look like a program by name on Windows, so its content is what has
    // to be refused.
    const std::filesystem::path text = folder / (std::string("not a program") + programSuffix);
    TestSupport::WriteBytes(text, "echo this must not run\n");
#if !defined(_WIN32)
    chmod(text.c_str(), 0755); // executable, yet no binary and no "#!" line: exec refuses, no shell steps in
#endif
    struct Case {
        const char* label;
        IO::Location application;
        GS::Array<GS::UniString> arguments;
    };
    // The NUL case gives the length 3 explicitly, so the text really holds three units; passed on
    // as a C string it would be cut to "a". The surrogate case is left out on Windows, where
    // arguments travel as UTF-16 units, whereas elsewhere they must become UTF-8, which has no
    // form for half a pair.
    const std::vector<Case> cases = {
        {"missing program", LocationOf(folder / "missing" / programName), {}},
        {"a folder", LocationOf(folder.Path()), {}},
        {"not a program", LocationOf(text), {}},
        {"empty location", IO::Location(), {}},
        {"NUL in an argument", LocationOf(program),
         Arguments({GS::UniString(std::u16string(u"a\0b", 3).data(), 3)})},
#if !defined(_WIN32)
        {"unpaired surrogate in an argument", LocationOf(program), Arguments({GS::UniString(u"x\xD800")})},
#endif
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // A failed start must be reported without waiting too, although in that mode nobody
        // collects an exit code.
        for (auto mode : {ApplicationLauncher::WaitForExit, ApplicationLauncher::DoNotWait}) {
            GSErrCode result = NoError;
            EXPECT_NO_THROW(
                result = ApplicationLauncher::Instance().Launch(test.application, test.arguments, mode));
            EXPECT_NE(result, NoError);
        }
    }
    // Two of the causes have fixed codes of their own; for the others the loop above only asks for
    // something other than NoError.
    EXPECT_EQ(ApplicationLauncher::Instance().Launch(LocationOf(folder / "missing" / programName), {}),
              ErrNotFound);
    EXPECT_EQ(ApplicationLauncher::Instance().Launch(IO::Location(), {}), ErrParam);
}

TEST_F(Launcher, TestModesFailOrThrowWithoutStarting) {
    const std::filesystem::path output = folder / "record.bin";
    const GS::Array<GS::UniString> arguments = Arguments({TestSupport::ToUniString(output)});
    ApplicationLauncher& launcher = ApplicationLauncher::Instance();
    // The launcher is one shared object, so a behaviour set once applies to whichever caller asks
    // next.
    EXPECT_EQ(&launcher, &ApplicationLauncher::Instance());

    LauncherControl::SetTestBehaviour(LauncherControl::TestBehaviour::Fail, -1234);
    EXPECT_EQ(launcher.Launch(LocationOf(program), arguments, ApplicationLauncher::WaitForExit), -1234);
    // The empty location would give ErrParam in normal work, so the set code shows that the test
    // mode is looked at first.
    EXPECT_EQ(launcher.Launch(IO::Location(), arguments), -1234) << "answers before looking at anything";

    LauncherControl::SetTestBehaviour(LauncherControl::TestBehaviour::Throw);
    EXPECT_THROW(launcher.Launch(LocationOf(program), arguments, ApplicationLauncher::WaitForExit),
                 std::runtime_error);
    // The launches with a valid program were waiting ones, so a program started by mistake would
    // have left its record by now.
    EXPECT_FALSE(std::filesystem::exists(output)) << "nothing was started";

    // Failing with 0 is no failure: normal work again.
    LauncherControl::SetTestBehaviour(LauncherControl::TestBehaviour::Fail, NoError);
    // The same call with the same arguments now runs the program, which proves that the missing
    // record above was due to the test modes.
    EXPECT_EQ(launcher.Launch(LocationOf(program), arguments, ApplicationLauncher::WaitForExit), NoError);
    EXPECT_TRUE(std::filesystem::exists(output));
}

} // namespace
