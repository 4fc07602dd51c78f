// Starting programs on POSIX systems: fork and exec with an argument vector, never a shell. A
// close-on-exec pipe carries the child's errno back when exec fails. A program that is not waited
// for is started by an intermediate child that exits at once, so the program is never a child of
// this process and leaves no zombie here; it is detached as well: a session of its own (a hang-up
// to the caller's group does not reach it) and its standard streams on the null device (whoever
// reads the caller's output through a pipe is not kept waiting for it). No descriptor of the
// caller reaches any program started.
#include "Launcher.hpp"

#include "Triq/Utf.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif

namespace IO::Internal {

namespace {

// UTF-8 of text that UTF-8 can hold exactly: no NUL, no unpaired surrogate.
bool ToExactUtf8(const GS::UniString& text, std::string& result) {
    if (!Triq::IsExactUtf16(std::u16string_view(text.ToUStr(), text.GetLength())))
        return false;
    result = text.ToUtf8();
    return true;
}

GSErrCode FromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ErrNotFound;
    case ENOMEM:
    case EAGAIN:
        return ErrMemoryFull;
    default:
        return ErrIO;
    }
}

// In the child: only async-signal-safe calls from here to exec.
[[noreturn]] void ReportAndExit(int pipeEnd, int error) {
    while (write(pipeEnd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
}

// Descriptors that the host left inheritable are not the program's business.
void CloseDescriptorsOnExec() {
#if defined(CLOSE_RANGE_CLOEXEC)
    if (close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    const long limit = sysconf(_SC_OPEN_MAX);
    for (int descriptor = 3; descriptor < (limit > 0 ? limit : 1024); ++descriptor) {
        const int flags = fcntl(descriptor, F_GETFD);
        if (flags >= 0)
            fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
    }
}

void DetachStandardStreams(int pipeEnd) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0)
        ReportAndExit(pipeEnd, errno);
    for (int stream = 0; stream <= 2; ++stream) {
        if (dup2(null, stream) < 0)
            ReportAndExit(pipeEnd, errno);
    }
    if (null > 2)
        close(null);
}

[[noreturn]] void RunChild(int pipeEnd, const char* folder, const char* program, char* const* argv,
                           bool detach) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (pipeEnd <= 2) // the caller had a standard stream closed: keep the report channel clear of them
        pipeEnd = fcntl(pipeEnd, F_DUPFD_CLOEXEC, 3);
    CloseDescriptorsOnExec();
    if (detach) {
        if (setsid() < 0)
            ReportAndExit(pipeEnd, errno);
        DetachStandardStreams(pipeEnd);
    }
    if (chdir(folder) != 0)
        ReportAndExit(pipeEnd, errno);
    execv(program, argv);
    ReportAndExit(pipeEnd, errno);
}

pid_t WaitFor(pid_t child, int& status) {
    pid_t result;
    do {
        result = waitpid(child, &status, 0);
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

GSErrCode StartProcess(const Location& application, const GS::Array<GS::UniString>& arguments,
                       Process::ApplicationLauncher::LaunchMode mode) {
    std::string program;
    if (application.IsEmpty() || !ToExactUtf8(application.GetPath(), program))
        return ErrParam;
    if (program[0] != '/') {
        std::vector<char> here(4096);
        if (getcwd(here.data(), here.size()) == nullptr)
            return ErrIO;
        program = std::string(here.data()) + "/" + program;
    }
    const USize slash = program.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : program.substr(0, slash);

    std::vector<std::string> texts{program};
    for (const GS::UniString& argument : arguments) {
        texts.emplace_back();
        if (!ToExactUtf8(argument, texts.back()))
            return ErrParam;
    }
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        return FromErrno(errno);
    const bool wait = mode == Process::ApplicationLauncher::WaitForExit;
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(channel[0]);
        close(channel[1]);
        return FromErrno(error);
    }
    if (child == 0) {
        close(channel[0]);
        if (!wait) {
            const pid_t grandchild = fork();
            if (grandchild < 0)
                ReportAndExit(channel[1], errno);
            if (grandchild > 0)
                _exit(0);
        }
        RunChild(channel[1], folder.c_str(), argv[0], argv.data(), !wait);
    }
    close(channel[1]);

    // End of file without data: the program runs (exec closed the pipe).
    int childError = 0;
    ssize_t count;
    do {
        count = read(channel[0], &childError, sizeof childError);
    } while (count < 0 && errno == EINTR);
    close(channel[0]);

    int status = 0;
    const pid_t waited = WaitFor(child, status);
    if (count == static_cast<ssize_t>(sizeof childError))
        return FromErrno(childError);
    if (!wait || waited < 0) // ECHILD: the host has SIGCHLD ignored, and the status is gone
        return NoError;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return ErrIO;
}

} // namespace IO::Internal
