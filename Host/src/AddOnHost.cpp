// The run as a whole: brings the modules up, runs the commands, takes them down and gives the
// verdict. The parts of the run live beside it: ProcessSetup (before any module is loaded),
// ModuleLifecycleDriver (the host calling a module's exports and entry table), MenuCommandDriver
// (the host calling a module's menu handlers) and ServedFunctionTable (a module calling the host).
#include "AddOnHost.hpp"

#include "HostFiles.hpp"
#include "HostText.hpp"

#include "DG/DialogDriver.hpp"
#include "GS/BoundaryFaults.hpp"
#include "GS/LostWrites.hpp"
#include "GS/MemoryManager.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace Host {

namespace {

AddOnHost* currentHost = nullptr;

// A fault a stand-in library reports fails the run like any other broken rule.
void FailOnBoundaryFault(const char* message) {
    currentHost->GetValidator().Fail(message);
}

#if defined(_WIN32)
// The system's handle table as NtQuerySystemInformation gives it (class 16). Wine answers
// GetProcessHandleCount with 0 whatever is open; this table it keeps.
struct SystemHandleEntry {
    ULONG ownerProcessId;
    UCHAR objectType;
    UCHAR flags;
    USHORT handleValue;
    PVOID object;
    ULONG grantedAccess;
};
struct SystemHandleTable {
    ULONG count;
    SystemHandleEntry entries[1];
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG infoClass, PVOID buffer, ULONG size, PULONG needed);
constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
#endif

// Kernel handles on Windows, file descriptors elsewhere; -1 when the count cannot be had.
Int64 OpenOsHandleCount() {
#if defined(_WIN32)
    const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr)
        return -1;
    std::vector<std::uint64_t> buffer(1 << 16);
    for (;;) {
        ULONG needed = 0;
        const ULONG size = static_cast<ULONG>(buffer.size() * sizeof buffer[0]);
        const LONG status = query(kSystemHandleInformation, buffer.data(), size, &needed);
        if (status == kStatusInfoLengthMismatch && buffer.size() < (USize(1) << 26)) {
            buffer.resize(std::max<USize>(buffer.size() * 2, needed / sizeof buffer[0] + 1024));
            continue;
        }
        if (status < 0)
            return -1;
        break;
    }
    const auto* table = reinterpret_cast<const SystemHandleTable*>(buffer.data());
    const ULONG self = GetCurrentProcessId();
    Int64 count = 0;
    for (ULONG i = 0; i < table->count; ++i)
        count += table->entries[i].ownerProcessId == self ? 1 : 0;
    return count;
#else
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    Int64 count = 0;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(folder);
    return count - 1; // the descriptor of the listing itself
#endif
}

// A library or the SAF add-on could not save a change the user made.
void TellLostWrite(const char* message) {
    if (currentHost != nullptr)
        currentHost->ChangeNotSaved(std::string(message) + "; the change is not saved");
}

} // namespace

AddOnHost::AddOnHost(HostOptions options, std::filesystem::path programFolder)
    : options(std::move(options)), programFolder(std::move(programFolder)),
      validator(std::this_thread::get_id(), [this](const std::string& line) { Say(line); }) {
    currentHost = this;
    GS::BoundaryFaults::SetSink(&FailOnBoundaryFault);
    GS::LostWrites::SetSink(&TellLostWrite);
}

AddOnHost::~AddOnHost() {
    GS::BoundaryFaults::SetSink(nullptr);
    GS::LostWrites::SetSink(nullptr);
    DG::SetTranscriptFile(nullptr);
    if (transcript != nullptr && transcript != stdout)
        std::fclose(transcript);
    currentHost = nullptr;
}

AddOnHost& AddOnHost::Current() {
    return *currentHost;
}

void AddOnHost::Say(const std::string& line) const {
    std::fputs(("host: " + line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void AddOnHost::SayError(const std::string& line) const {
    std::fflush(stdout);
    std::fputs(("host: " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

ModuleInstance& AddOnHost::AddModule(const std::filesystem::path& file, const std::string& role) {
    auto module = std::make_unique<ModuleInstance>();
    module->role = role;
    module->file = Absolute(file);
    module->displayName = PathUtf8(module->file.filename());
    modules.push_back(std::move(module));
    return *modules.back();
}

int AddOnHost::Run() {
    bool aborted = !PrepareProcess() || !OpenProject();
    const Int64 handlesBefore = BMGetLiveHandleCount();
    // MODULE's own load, lifecycle and unload, for --timing.
    std::chrono::steady_clock::duration lifecycleTime{};

    if (!aborted && !options.noSafAddOn) {
        std::filesystem::path safFile = options.safAddOn.value_or(programFolder / "SafAddOn.apx");
        std::error_code status;
#if defined(TRIQ_MODULES_FROM_PROGRAMS)
        // Installed, the modules are in a folder of their own beside the programs' folder.
        if (!options.safAddOn && !std::filesystem::exists(safFile, status))
            safFile = (programFolder / TRIQ_MODULES_FROM_PROGRAMS / "SafAddOn.apx").lexically_normal();
#endif
        if (options.safAddOn || std::filesystem::exists(safFile, status))
            safAddOn = &AddModule(safFile, "SAF add-on");
        else
            Say("no SAF add-on beside the host (" + QuotePath(safFile) + ")");
    }

    auto bringUp = [&](ModuleInstance& module) {
        Step step = Load(module);
        if (step == Step::Done)
            step = Initialise(module);
        return step;
    };
    if (!aborted && safAddOn != nullptr)
        aborted = bringUp(*safAddOn) == Step::Aborted;

    if (!aborted && options.loadTwice) {
        // The short path first: load, exports, unload. The full load that follows must run every
        // load step again.
        ModuleInstance& first = AddModule(options.module, "first load");
        aborted = Load(first) == Step::Aborted;
        Unload(first);
    }
    // With --cycles each cycle takes the module down before the next one loads it; what the
    // process holds after the first cycle must not grow with the cycles that follow.
    std::optional<Int64> osHandlesAfterFirstCycle;
    for (Int32 cycle = 1; !aborted && cycle <= options.cycles; ++cycle) {
        mainModule = &AddModule(options.module, cycle == 1 ? "module" : "cycle " + std::to_string(cycle));
        const auto started = std::chrono::steady_clock::now();
        Step step = Step::Done;
        if (options.onlyEarlyCallbacks) {
            // Load, the callbacks without a table, unload: what a module kept from them shows.
            step = Load(*mainModule);
            if (step == Step::Done)
                CallEarly(*mainModule);
        } else {
            step = bringUp(*mainModule);
        }
        lifecycleTime += std::chrono::steady_clock::now() - started;
        aborted = step == Step::Aborted;
        if (step == Step::Done && cycle == 1)
            aborted = !DeleteBeforeCommands();
        if (step == Step::Done && !aborted) {
            for (const std::string& command : options.commands) {
                if (!RunCommand(command) || changeNotSaved) {
                    aborted = true;
                    break;
                }
            }
        } else if (step == Step::Failed && !options.commands.empty()) {
            Say("commands not run: " + mainModule->Describe() + " was not initialised");
        }
        if (options.cycles == 1)
            break;
        const auto stopped = std::chrono::steady_clock::now();
        Release(*mainModule);
        Unload(*mainModule);
        lifecycleTime += std::chrono::steady_clock::now() - stopped;
        const Int64 osHandles = OpenOsHandleCount();
        if (!osHandlesAfterFirstCycle)
            osHandlesAfterFirstCycle = osHandles;
        if (cycle == options.cycles) {
            Say("OS handles open after the first cycle " + std::to_string(*osHandlesAfterFirstCycle) +
                ", after cycle " + std::to_string(cycle) + " " + std::to_string(osHandles));
            if (osHandles > *osHandlesAfterFirstCycle)
                validator.Fail(std::to_string(osHandles - *osHandlesAfterFirstCycle) +
                               " OS handle(s) more open after " + std::to_string(cycle) +
                               " load cycles than after the first");
        }
    }

    // Released and unloaded in the reverse order of loading.
    for (auto module = modules.rbegin(); module != modules.rend(); ++module) {
        if (module->get() == safAddOn)
            AskForHandleReport(**module);
        const auto started = std::chrono::steady_clock::now();
        Release(**module);
        Unload(**module);
        if (module->get() == mainModule)
            lifecycleTime += std::chrono::steady_clock::now() - started;
    }
    if (options.timing)
        Say("timing: load, lifecycle and unload of the module took " +
            std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(lifecycleTime).count()) +
            " ns");

    const Int64 handlesAfter = BMGetLiveHandleCount();
    if (handlesAfter != handlesBefore)
        validator.Fail(std::to_string(handlesAfter - handlesBefore) +
                       " memory handle(s) more alive after unloading than before loading (" +
                       std::to_string(handlesAfter) + " against " + std::to_string(handlesBefore) + ")");

    DG::DialogDriver& driver = DG::GetDialogDriver();
    driver.Finish();
    if (driver.HasError())
        validator.Fail("the dialog driver reports " + std::to_string(driver.GetErrors().size()) +
                       " error(s)");

    aborted = aborted || changeNotSaved;
    const std::vector<std::string> failures = validator.Failures();
    if (aborted) {
        SayError("error: " + abortReason);
        SayError("run aborted" +
                 (failures.empty() ? std::string()
                                   : ", with " + std::to_string(failures.size()) + " validation failure(s)"));
        return kExitAborted;
    }
    if (!failures.empty()) {
        Say("validation failed: " + std::to_string(failures.size()) + " problem(s)");
        return kExitFailed;
    }
    Say("validation passed: " + std::to_string(modules.size()) + " module load(s), " +
        std::to_string(options.commands.size()) + " command(s)");
    return kExitPassed;
}

} // namespace Host
