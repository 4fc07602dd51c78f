// Process set-up: what the modules read at load time (environment, product version, launcher
// behaviour, dialog driver, transcript) and the project, all in place before the first load.
#include "AddOnHost.hpp"

#include "HostFiles.hpp"
#include "HostText.hpp"
#include "StructuralModel.hpp"
#include "TriqEngineerSummary.hpp"

#include "DialogDrivers/DialogDrivers.hpp"
#include "GSUtils/HostVersion.hpp"
#include "IO/LauncherControl.hpp"
#include "Triq/AtomicFile.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace Host {

namespace {

void SetEnvironment(const char* name, const std::filesystem::path& value) {
#if defined(_WIN32)
    const std::wstring wideName(name, name + std::strlen(name));
    _wputenv_s(wideName.c_str(), value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

void SetEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
    SetEnvironment(name, PathFromUtf8(value));
#else
    setenv(name, value.c_str(), 1);
#endif
}

std::FILE* OpenForWriting(const std::filesystem::path& file) {
#if defined(_WIN32)
    return _wfopen(file.c_str(), L"wb");
#else
    return std::fopen(file.c_str(), "wb");
#endif
}

} // namespace

std::filesystem::path AddOnHost::ExchangeFolder() const {
    // Handed out as given, a relative path included, so that a run can offer a folder that is not
    // legal as a native file location.
    if (options.exchangeFolder)
        return *options.exchangeFolder;
    std::error_code status;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(status);
    const std::filesystem::path base = status ? std::filesystem::path(".") : temporary;
#if defined(_WIN32)
    return base / "addon-host-exchange"; // the temporary folder is the user's own
#else
    // The temporary folder is shared: a folder per user, which only that user may enter.
    return base / ("addon-host-exchange-" + std::to_string(geteuid()));
#endif
}

// A person at the terminal expects the dialogs' per-user data (the don't-show-again choices, a
// dialog's stored size) to outlive the run, as the real host keeps them per user: on Windows in the
// system's user registry; elsewhere in a file of the user's configuration folder. Scripted and
// cancelled runs keep them in memory, so that no run depends on an earlier one.
bool AddOnHost::KeepUserDataPerUser() {
#if defined(_WIN32)
    return true;
#else
    if (const char* set = std::getenv("HOST_USER_REGISTRY_FILE"); set != nullptr && *set != '\0')
        return true;
    std::filesystem::path folder;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/')
        folder = config;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        folder = std::filesystem::path(home) / ".config";
    else
        return true; // nowhere to keep them: in memory, as without the option
    folder /= "addon-host";
    std::error_code status;
    std::filesystem::create_directories(folder, status);
    if (status) {
        abortReason = "cannot make the folder of the per-user dialog data " + QuotePath(folder) + ": " +
                      status.message() + " (give --user-registry FILE)";
        return false;
    }
    const std::filesystem::path file = folder / "user-registry.reg";
    if (std::string error; !Triq::CheckReplaceable(file, error)) {
        abortReason = "the per-user dialog data cannot be saved: " + error + " (give --user-registry FILE)";
        return false;
    }
    SetEnvironment("HOST_USER_REGISTRY_FILE", file);
    Say("per-user dialog data in " + QuotePath(file));
    return true;
#endif
}

bool AddOnHost::PrepareProcess() {
    // The files the run may rewrite: one that cannot take the save is refused now, before a module
    // changes anything that would then be lost.
    const std::pair<const char*, const std::optional<std::filesystem::path>*> rewritten[] = {
        {"--user-registry", &options.userRegistryFile}, {"--saf-translators", &options.safTranslators}};
    for (const auto& [option, file] : rewritten) {
        std::string error;
        if (*file && !Triq::CheckReplaceable(Absolute(**file), error)) {
            abortReason = std::string("option ") + option + ": cannot be saved: " + error;
            return false;
        }
    }
    // What the modules read at load time has to be in place before the first one is loaded.
    if (options.registryFile)
        SetEnvironment("HOST_REGISTRY_FILE", Absolute(*options.registryFile));
    if (options.userRegistryFile)
        SetEnvironment("HOST_USER_REGISTRY_FILE", Absolute(*options.userRegistryFile));
    else if (options.interactive && !KeepUserDataPerUser())
        return false;
    if (!options.safFail.empty())
        SetEnvironment("SAF_ADDON_FAIL", SafFailVariable(options.safFail));
    if (options.safTranslators)
        SetEnvironment("SAF_TRANSLATORS_FILE", Absolute(*options.safTranslators));
    SU::SetHostVersion(GS::UniString::FromUtf8(options.version), options.build);
    using Launcher = IO::Process::ApplicationLauncher;
    namespace Control = IO::Process::LauncherControl;
    if (options.launchFails)
        Control::SetTestBehaviour(Control::TestBehaviour::Fail, *options.launchFails);
    else if (options.launchThrows)
        Control::SetTestBehaviour(Control::TestBehaviour::Throw);
    else
        Control::SetTestBehaviour(Control::TestBehaviour::Normal);
    runStartedAt = UtcTimeText(std::chrono::system_clock::now());
    Control::SetLaunchObserver([this](const IO::Location& application,
                                      const GS::Array<GS::UniString>& arguments, Launcher::LaunchMode mode,
                                      Launcher::LaunchOption option, const GSErrCode* result) {
        if (options.trace) {
            // The launch is a library call, not a service, but it is what the user's command ends in.
            std::string list;
            for (const GS::UniString& argument : arguments)
                list += (list.empty() ? "" : ", ") + Quote(argument);
            Say("ApplicationLauncher::Launch(application=" + QuotePath(application.GetPath()) +
                ", arguments=[" + list + "], mode=" + std::to_string(mode) +
                ", option=" + std::to_string(option) + ") -> " +
                (result != nullptr ? ErrorCodeText(*result) : std::string("throws")));
        }
        if (result != nullptr && *result == NoError)
            TellLaunch(application, arguments);
    });

    if (options.transcript) {
        transcript = OpenForWriting(*options.transcript);
        if (transcript == nullptr) {
            abortReason = "cannot write the transcript " + QuotePath(*options.transcript) + ": " +
                          std::generic_category().message(errno);
            return false;
        }
    } else if (!options.interactive) {
        transcript = stdout;
    }
    // Interactive: the driver has drawn each dialog at the terminal already; a transcript there
    // would draw it a second time.
    DG::SetTranscriptFile(transcript);

    if (options.windows) {
        std::string error;
        if (!DG::ShowDialogsAsWindows(options.pictures ? PathUtf8(*options.pictures) : std::string(),
                                      error)) {
            abortReason = "--windows: " + error;
            return false;
        }
    }
    if (options.script) {
        std::string error;
        std::unique_ptr<DG::DialogDriver> driver = DG::LoadScriptedDriver(PathUtf8(*options.script), error);
        if (driver == nullptr) {
            abortReason = "dialog script: " + error;
            return false;
        }
        DG::SetDialogDriver(std::move(driver));
    } else if (options.interactive) {
        DG::SetDialogDriver(DG::CreateInteractiveDriver(stdin, stdout, options.verbose));
    } else if (options.windows) {
        DG::SetDialogDriver(DG::CreateWindowUserDriver());
    } else {
        DG::SetDialogDriver(DG::CreateCancellingDriver());
    }
    return true;
}

bool AddOnHost::OpenProject() {
    if (!options.project) {
        project.modelText = model.UseSample();
        return true;
    }
    projectFile = Absolute(*options.project);
    std::string bytes;
    std::string error;
    switch (ReadWholeFile(*projectFile, bytes, error)) {
    case ReadResult::Failed:
        abortReason = "cannot open the project: " + error;
        return false;
    case ReadResult::Missing:
        project.modelText = model.UseSample();
        if (!SaveProject(error)) {
            abortReason = "cannot create the project: " + error;
            return false;
        }
        Say("project " + QuotePath(*projectFile) + " created from the sample project");
        return true;
    case ReadResult::Read:
        break;
    }
    ProjectData opened;
    if (!ParseProject(bytes, PathUtf8(*projectFile), opened, error)) {
        abortReason = "project refused (the file is left as it is): " + error;
        return false;
    }
    if (!model.Read(opened.modelText, error)) {
        abortReason = "project refused (the file is left as it is): " + PathUtf8(*projectFile) +
                      ": the structural model is damaged: " + error;
        return false;
    }
    // Every change is saved at once; a project that cannot take a save would lose them all.
    if (!Triq::CheckReplaceable(*projectFile, error)) {
        abortReason = "project refused (the file is left as it is): it cannot be saved: " + error;
        return false;
    }
    project = std::move(opened);
    Say("project " + QuotePath(*projectFile) + " opened: " + std::to_string(project.objects.size()) +
        " add-on object(s)");
    return true;
}

void AddOnHost::TellWorkbookSaved(const std::filesystem::path& file) {
    workbookSavedAt = UtcTimeText(std::chrono::system_clock::now());
    std::error_code status;
    const std::uintmax_t size = std::filesystem::file_size(file, status);
    Say("saved the SAF workbook " + QuotePath(Absolute(file)) +
        (status ? std::string() : " (" + std::to_string(size) + " bytes)"));
}

void AddOnHost::TellLaunch(const IO::Location& application, const GS::Array<GS::UniString>& arguments) {
    const std::filesystem::path program = PathFromUniString(application.GetPath());
    std::string list;
    for (const GS::UniString& argument : arguments)
        list += (list.empty() ? "" : " ") + QuotePath(argument); // a path, as the user would type it
    Say("started " + QuotePath(program) + (list.empty() ? std::string() : " on " + list));
    // The program runs apart and has no terminal of the host's to write to.
    const std::filesystem::path log = Absolute(TriqEngineerStartLog(program));
    Say("it leaves its summary in " + QuotePath(log));
    if (!options.interactive || arguments.GetSize() != 1)
        return;
    const std::string since = workbookSavedAt.empty() ? runStartedAt : workbookSavedAt;
    const std::string workbook = Utf8(arguments[0]);
    const auto giveUp = std::chrono::steady_clock::now() + kSummaryWait;
    for (;;) {
        std::string bytes;
        std::string ignored;
        if (ReadWholeFile(log, bytes, ignored) == ReadResult::Read) {
            if (const auto summary = FindStartSummary(bytes, since, workbook)) {
                std::size_t start = 0;
                while (start <= summary->size()) {
                    const auto end = summary->find('\n', start);
                    Say(summary->substr(start, end == std::string::npos ? std::string::npos : end - start));
                    if (end == std::string::npos)
                        break;
                    start = end + 1;
                }
                return;
            }
        }
        if (std::chrono::steady_clock::now() >= giveUp)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Say("no summary from it within " + std::to_string(kSummaryWait.count()) +
        " s; it may still be starting: see the file above");
}

void AddOnHost::ProjectChanged() {
    std::string error;
    if (SaveProject(error))
        return;
    // The change stays in memory; the user learns at once that it is not on the disk, and the run
    // ends after the command that made it.
    ChangeNotSaved("the project cannot be saved: " + error + "; its last change is only in memory");
}

void AddOnHost::ChangeNotSaved(const std::string& what) {
    SayError("error: " + what);
    if (!changeNotSaved)
        abortReason = "a change could not be saved: " + what;
    changeNotSaved = true;
}

bool AddOnHost::SaveProject(std::string& error) {
    if (!projectFile)
        return true; // the sample project lives in memory only
    return Triq::WriteFileAtomically(*projectFile, FormatProject(project), error);
}

} // namespace Host
