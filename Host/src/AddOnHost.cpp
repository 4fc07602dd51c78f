#include "AddOnHost.hpp"

#include "HostFiles.hpp"
#include "HostText.hpp"
#include "MenuText.hpp"
#include "SafAddOn/SafCommands.hpp"
#include "StructuralModel.hpp"

#include "DG/DialogDriver.hpp"
#include "GS/BoundaryFaults.hpp"
#include "GS/MemoryManager.hpp"
#include "GSUtils/GSUtils.hpp"
#include "IO/ApplicationLauncher.hpp"
#include "RS/RS.hpp"

#include <cstdlib>
#include <cstring>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace Host {

namespace {

AddOnHost* currentHost = nullptr;

// A fault a stand-in library reports fails the run like any other broken rule.
void FailOnBoundaryFault(const char* message) {
    currentHost->GetValidator().Fail(message);
}

// Every module keeps its id in MDID 32500: the count 8, then the developer id and the local id.
constexpr UInt16 kModuleIdResource = 32500;
constexpr UInt8 kEntryTableFill = 0xCD;

UInt32 LittleEndian32(const std::vector<UInt8>& data, USize offset) {
    return static_cast<UInt32>(data[offset]) | static_cast<UInt32>(data[offset + 1]) << 8 |
           static_cast<UInt32>(data[offset + 2]) << 16 | static_cast<UInt32>(data[offset + 3]) << 24;
}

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

std::filesystem::path Absolute(const std::filesystem::path& path) {
    std::error_code status;
    const std::filesystem::path absolute = std::filesystem::absolute(path, status);
    return status ? path : absolute;
}

std::FILE* OpenForWriting(const std::filesystem::path& file) {
#if defined(_WIN32)
    return _wfopen(file.c_str(), L"wb");
#else
    return std::fopen(file.c_str(), "wb");
#endif
}

UInt32 HostVersionWord(const std::string& version) {
    UInt32 major = 0;
    for (const char ch : version) {
        if (ch < '0' || ch > '9' || major > 0xFFF)
            break;
        major = major * 10 + static_cast<UInt32>(ch - '0');
    }
    return major << 16 | 1;
}

bool AllZero(const UInt8* bytes, USize size) {
    for (USize i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

} // namespace

AddOnHost::AddOnHost(HostOptions options, std::filesystem::path programFolder)
    : options(std::move(options)), programFolder(std::move(programFolder)),
      validator(std::this_thread::get_id(), [this](const std::string& line) { Say(line); }) {
    currentHost = this;
    GS::BoundaryFaults::SetSink(&FailOnBoundaryFault);
}

AddOnHost::~AddOnHost() {
    GS::BoundaryFaults::SetSink(nullptr);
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

std::filesystem::path AddOnHost::ExchangeFolder() const {
    // Handed out as given, a relative path included, so that a run can offer a folder that is not
    // legal as a native file location.
    if (options.exchangeFolder)
        return *options.exchangeFolder;
    std::error_code status;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(status);
    return (status ? std::filesystem::path(".") : temporary) / "addon-host-exchange";
}

bool AddOnHost::PrepareProcess() {
    // What the modules read at load time has to be in place before the first one is loaded.
    if (options.registryFile)
        SetEnvironment("HOST_REGISTRY_FILE", Absolute(*options.registryFile));
    if (options.userRegistryFile)
        SetEnvironment("HOST_USER_REGISTRY_FILE", Absolute(*options.userRegistryFile));
    if (!options.safFail.empty())
        SetEnvironment("SAF_ADDON_FAIL", SafFailVariable(options.safFail));
    if (options.safTranslators)
        SetEnvironment("SAF_TRANSLATORS_FILE", Absolute(*options.safTranslators));
    SU::ProductVersionInfo::SetHostVersion(GS::UniString::FromUtf8(options.version), options.build);
    using Launcher = IO::Process::ApplicationLauncher;
    if (options.launchFails)
        Launcher::SetTestBehaviour(Launcher::TestBehaviour::Fail, *options.launchFails);
    else if (options.launchThrows)
        Launcher::SetTestBehaviour(Launcher::TestBehaviour::Throw);
    else
        Launcher::SetTestBehaviour(Launcher::TestBehaviour::Normal);
    if (options.trace) {
        // The launch is a library call, not a service, but it is what the user's command ends in.
        Launcher::SetLaunchObserver(
            [this](const IO::Location& application, const GS::Array<GS::UniString>& arguments,
                   Launcher::LaunchMode mode, Launcher::LaunchOption option, const GSErrCode* result) {
                std::string list;
                for (const GS::UniString& argument : arguments)
                    list += (list.empty() ? "" : ", ") + Quote(argument);
                Say("ApplicationLauncher::Launch(application=" + QuotePath(application.GetPath()) +
                    ", arguments=[" + list + "], mode=" + std::to_string(mode) +
                    ", option=" + std::to_string(option) + ") -> " +
                    (result != nullptr ? ErrorCodeText(*result) : std::string("throws")));
            });
    }

    if (options.transcript) {
        transcript = OpenForWriting(*options.transcript);
        if (transcript == nullptr) {
            abortReason = "cannot write the transcript " + QuotePath(*options.transcript) + ": " +
                          std::generic_category().message(errno);
            return false;
        }
    } else {
        transcript = stdout;
    }
    DG::SetTranscriptFile(transcript);

    if (options.script) {
        std::string error;
        std::unique_ptr<DG::DialogDriver> driver = DG::LoadScriptedDriver(PathUtf8(*options.script), error);
        if (driver == nullptr) {
            abortReason = "dialog script: " + error;
            return false;
        }
        DG::SetDialogDriver(std::move(driver));
    } else if (options.interactive) {
        DG::SetDialogDriver(DG::CreateInteractiveDriver(stdin, stdout));
    } else {
        DG::SetDialogDriver(DG::CreateCancellingDriver());
    }
    return true;
}

bool AddOnHost::OpenProject() {
    if (!options.project) {
        project.modelText = SampleModelText();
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
        project.modelText = SampleModelText();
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
    if (!CheckModelText(opened.modelText, error)) {
        abortReason = "project refused (the file is left as it is): " + PathUtf8(*projectFile) +
                      ": the structural model is damaged: " + error;
        return false;
    }
    project = std::move(opened);
    Say("project " + QuotePath(*projectFile) + " opened: " + std::to_string(project.objects.size()) +
        " add-on object(s)");
    return true;
}

bool AddOnHost::SaveProject(std::string& error) {
    if (!projectFile)
        return true; // the sample project lives in memory only
    return WriteFileAtomically(*projectFile, FormatProject(project), error);
}

ModuleInstance& AddOnHost::AddModule(const std::filesystem::path& file, const std::string& role) {
    auto module = std::make_unique<ModuleInstance>();
    module->role = role;
    module->file = Absolute(file);
    module->displayName = PathUtf8(module->file.filename());
    modules.push_back(std::move(module));
    return *modules.back();
}

void AddOnHost::ReadModuleId(ModuleInstance& module) {
    std::vector<UInt8> data;
    if (module.resModule == InvalidResModule ||
        !RSLoadResourceData(module.resModule, RS::ModuleIdType(), RS::ResourceKey::Number(kModuleIdResource),
                            data)) {
        Say(module.Describe() + ": no module id (no MDID " + std::to_string(kModuleIdResource) +
            " resource): no add-on command can reach it and it can keep no add-on objects");
        return;
    }
    if (data.size() != 12 || LittleEndian32(data, 0) != 8) {
        validator.Fail(module.Describe() + ": its MDID " + std::to_string(kModuleIdResource) +
                       " resource holds " + std::to_string(data.size()) +
                       " bytes; a module id is the count 8 and two 32-bit numbers");
        return;
    }
    module.id = ModuleId{LittleEndian32(data, 4), LittleEndian32(data, 8)};
}

AddOnHost::Step AddOnHost::Load(ModuleInstance& module) {
    std::string error;
    // The resource caches the module's own load steps open show that they ran, also on a second load.
    const Int32 cachesBefore = RSGetOpenModuleCacheCount();
    {
        module.loadThread = std::this_thread::get_id();
        Validator::CallScope scope(validator, module, HostCall::Load);
        module.library = ModuleLibrary::Load(module.file, error);
    }
    if (module.library == nullptr) {
        abortReason = "cannot load " + QuotePath(module.file) + " as an add-on module: " + error;
        return Step::Aborted;
    }
    module.state = LifecycleState::Loaded;
    Say("loaded " + module.Describe() + " from " + QuotePath(module.file));
    Say(module.Describe() + ": its load steps opened " +
        std::to_string(RSGetOpenModuleCacheCount() - cachesBefore) + " resource cache(s)");

    auto* getExported =
        reinterpret_cast<GetExportedFuncAddrsProc>(module.library->Find(GetExportedFuncAddrsName));
    auto* setImported =
        reinterpret_cast<SetImportedFuncAddrsProc>(module.library->Find(SetImportedFuncAddrsName));
    for (const auto& [symbol, name] :
         {std::pair{reinterpret_cast<void*>(getExported), GetExportedFuncAddrsName},
          std::pair{reinterpret_cast<void*>(setImported), SetImportedFuncAddrsName}}) {
        if (symbol == nullptr) {
            abortReason = PathUtf8(module.file) + " is not an add-on module: it does not export " + name;
            return Step::Aborted;
        }
    }

    module.resModule =
        RSInitModuleImageCache(module.library->ResourceHandle(reinterpret_cast<void*>(getExported)));
    ReadModuleId(module);
    if (module.id)
        Say(module.Describe() + ": module id " + ModuleIdText(*module.id));

    std::memset(&module.entries, kEntryTableFill, sizeof module.entries);
    {
        Validator::CallScope scope(validator, module, HostCall::GetExportedFuncAddrs);
        getExported(&module.entries);
    }
    char text[128];
    if (module.entries.version != AddOnEntryTableVersion || module.entries.level != AddOnEntryTableLevel) {
        std::snprintf(
            text, sizeof text, "version word 0x%08X and level %u (this host takes 0x%08X and %u)",
            static_cast<unsigned>(module.entries.version), static_cast<unsigned>(module.entries.level),
            static_cast<unsigned>(AddOnEntryTableVersion), static_cast<unsigned>(AddOnEntryTableLevel));
        abortReason = module.Describe() + " refused: its entry table has " + text;
        return Step::Aborted;
    }
    if (module.entries.reportEnvironment == nullptr || module.entries.registerMenus == nullptr ||
        module.entries.installHandlers == nullptr || module.entries.releaseData == nullptr) {
        abortReason = module.Describe() + " refused: its entry table lacks a callback (offsets 8 to 32)";
        return Step::Aborted;
    }
    if (module.entries.reserved0 != 0 || !AllZero(module.entries.reserved1, sizeof module.entries.reserved1))
        validator.Fail(module.Describe() +
                       ": GetExportedFuncAddrs left bytes of the entry table that are not "
                       "its own (offsets 4 and 44 to 119) other than zero");
    return Step::Done;
}

void AddOnHost::CheckEntryAnswer(const ModuleInstance& module, const std::string& callback,
                                 GSErrCode result) {
    if (result == 0)
        return;
    // A module passing on the missing-service code of a slot this run emptied does what it must.
    if (result == kErrServiceMissing && !options.emptySlots.empty()) {
        Say(module.Describe() + ": " + callback + " answered " + ErrorCodeText(result) +
            ", the code of the slot left empty by --empty-slot");
        return;
    }
    validator.Fail(module.Describe() + ": " + callback + " answered " + ErrorCodeText(result) +
                   " (expected 0)");
}

void AddOnHost::TraceEntry(const ModuleInstance& module, const std::string& call, GSErrCode result) const {
    if (options.trace)
        Say(module.Describe() + ": " + call + " -> " + ErrorCodeText(result));
}

void AddOnHost::CallEarly(ModuleInstance& module) {
    // Before the table exists every callback must answer without doing anything.
    static int earlyTokenCell = 0; // never issued: a module that keeps it is caught using it
    EnvironmentRecord record{};
    record.recordSize = sizeof(EnvironmentRecord);
    GSErrCode answers[4];
    {
        Validator::CallScope scope(validator, module, HostCall::ReportEnvironment);
        answers[0] = module.entries.reportEnvironment(&record);
    }
    {
        Validator::CallScope scope(validator, module, HostCall::RegisterMenus);
        answers[1] = module.entries.registerMenus(nullptr);
    }
    {
        Validator::CallScope scope(validator, module, HostCall::InstallHandlers);
        answers[2] = module.entries.installHandlers(&earlyTokenCell);
    }
    {
        Validator::CallScope scope(validator, module, HostCall::ReleaseData);
        answers[3] = module.entries.releaseData(nullptr);
    }
    const char* names[4] = {"ReportEnvironment", "RegisterMenus", "InstallHandlers", "ReleaseData"};
    const GSErrCode expected[4] = {0, kErrNoHostTable, kErrNoHostTable, kErrNoHostTable};
    for (int i = 0; i < 4; ++i) {
        Say(module.Describe() + ": before the table: " + names[i] + " -> " + ErrorCodeText(answers[i]));
        if (answers[i] != expected[i])
            validator.Fail(module.Describe() + ": " + names[i] + " before SetImportedFuncAddrs answered " +
                           ErrorCodeText(answers[i]) + " (expected " + ErrorCodeText(expected[i]) + ")");
    }
    if (!record.name.IsEmpty() || !record.description.IsEmpty())
        validator.Fail(module.Describe() +
                       ": ReportEnvironment before SetImportedFuncAddrs wrote into the record");
    if (!module.menus.empty() || !module.menuHandlers.empty() || module.commandHandler != nullptr)
        validator.Fail(module.Describe() + ": registered menus or handlers before it had the host's table");
}

AddOnHost::Step AddOnHost::Initialise(ModuleInstance& module) {
    if (options.earlyCallbacks && &module == mainModule)
        CallEarly(module);

    module.table = MakeHostFunctionTable(options.emptySlots);
    GSErrCode result = 0;
    {
        Validator::CallScope scope(validator, module, HostCall::SetImportedFuncAddrs);
        result = reinterpret_cast<SetImportedFuncAddrsProc>(module.library->Find(SetImportedFuncAddrsName))(
            &module.table);
    }
    TraceEntry(module, "SetImportedFuncAddrs", result);
    if (result != 0) {
        validator.Fail(module.Describe() + ": SetImportedFuncAddrs answered " + ErrorCodeText(result) +
                       " (expected 0); the module is not driven further");
        return Step::Failed;
    }
    module.state = LifecycleState::TableInstalled;

    // Every byte set, the reserved ones included: they are compared after the call.
    EnvironmentRecord record{};
    record.recordSize = sizeof(EnvironmentRecord);
    record.hostVersion = HostVersionWord(options.version);
    record.moduleId = module.id.value_or(ModuleId{0, 0});
    const EnvironmentRecord expected = record;
    {
        Validator::CallScope scope(validator, module, HostCall::ReportEnvironment);
        result = module.entries.reportEnvironment(&record);
    }
    TraceEntry(module, "ReportEnvironment", result);
    if (result != 1)
        validator.Fail(module.Describe() + ": ReportEnvironment answered " + std::to_string(result) +
                       " (expected 1)");
    if (record.recordSize != expected.recordSize || record.hostVersion != expected.hostVersion ||
        record.moduleId.developerId != expected.moduleId.developerId ||
        record.moduleId.localId != expected.moduleId.localId ||
        std::memcmp(record.reserved, expected.reserved, sizeof record.reserved) != 0)
        validator.Fail(module.Describe() +
                       ": ReportEnvironment wrote into the record beyond name and description");
    module.name = record.name;
    module.description = record.description;
    module.state = LifecycleState::Described;

    {
        Validator::CallScope scope(validator, module, HostCall::RegisterMenus);
        result = module.entries.registerMenus(nullptr);
    }
    TraceEntry(module, "RegisterMenus", result);
    CheckEntryAnswer(module, "RegisterMenus", result);
    module.state = LifecycleState::MenusRegistered;

    void* token = validator.IssueToken(module);
    {
        Validator::CallScope scope(validator, module, HostCall::InstallHandlers);
        result = module.entries.installHandlers(token);
    }
    TraceEntry(module, "InstallHandlers(token=" + validator.TokenText(token) + ")", result);
    CheckEntryAnswer(module, "InstallHandlers", result);
    module.state = LifecycleState::Initialised;
    PrintModule(module);
    return Step::Done;
}

void AddOnHost::PrintModule(const ModuleInstance& module) const {
    Say(module.Describe() + ": token #" + std::to_string(module.tokenNumber));
    Say("  name " + Quote(module.name));
    Say("  description " + Quote(module.description));
    if (module.menus.empty())
        Say("  no menu");
    for (const RegisteredMenu& menu : module.menus) {
        Say("  menu " + std::to_string(menu.menuId) + " " + Quote(menu.title) + " (prompt " +
            Quote(menu.titlePrompt) + "; prompts " + std::to_string(menu.promptId) + ", position " +
            std::to_string(menu.positionCode) + ", flags " + std::to_string(menu.flags) + ")" +
            (module.menuHandlers.count(menu.menuId) != 0 ? "" : " without a command handler"));
        for (USize index = 0; index < menu.items.size(); ++index) {
            const MenuItem& item = menu.items[index];
            std::string flags;
            for (const std::string& flag : item.flags)
                flags += (flags.empty() ? "" : " ") + flag;
            Say("    item " + std::to_string(index + 1) + " " + Quote(item.label) + " flags [" + flags + "]" +
                (item.iconId ? " icon " + std::to_string(*item.iconId) : std::string(" no icon")) +
                " prompt " + Quote(item.prompt));
        }
    }
}

bool AddOnHost::DeleteBeforeCommands() {
    for (const std::filesystem::path& file : options.deleteBeforeCommands) {
        std::error_code status;
        if (!std::filesystem::remove(file, status)) {
            abortReason = "--delete-before-commands: cannot delete " + QuotePath(file) + ": " +
                          (status ? status.message() : std::string("there is no such file"));
            return false;
        }
        Say("deleted " + QuotePath(file) + " before the commands");
    }
    return true;
}

bool AddOnHost::RunCommand(const std::string& command) {
    ModuleInstance* target = nullptr;
    Int16 menuId = 0;
    Int32 item = 0;
    std::string label;
    // The module named on the command line is searched first.
    std::vector<ModuleInstance*> order;
    if (mainModule != nullptr)
        order.push_back(mainModule);
    for (const auto& module : modules) {
        if (module.get() != mainModule)
            order.push_back(module.get());
    }
    if (const auto number = ParseMenuItemNumber(command)) {
        for (ModuleInstance* module : order) {
            if (module->state == LifecycleState::Initialised &&
                module->menuHandlers.count(number->menuId) != 0) {
                target = module;
                break;
            }
        }
        menuId = number->menuId;
        item = number->item;
        if (target == nullptr) {
            abortReason = "command " + Quote(command) + ": no module installed a handler for menu " +
                          std::to_string(menuId);
            return false;
        }
        for (const RegisteredMenu& menu : target->menus) {
            if (menu.menuId == menuId && item >= 1 && static_cast<USize>(item) <= menu.items.size())
                label = menu.items[static_cast<USize>(item) - 1].label;
        }
    } else {
        const std::string wanted = CommandMatchText(command);
        std::string known;
        for (ModuleInstance* module : order) {
            for (const RegisteredMenu& menu : module->menus) {
                for (USize index = 0; index < menu.items.size(); ++index) {
                    known += (known.empty() ? "" : ", ") + Quote(menu.items[index].label);
                    if (target == nullptr && CommandMatchText(menu.items[index].text) == wanted) {
                        target = module;
                        menuId = menu.menuId;
                        item = static_cast<Int32>(index + 1);
                        label = menu.items[index].label;
                    }
                }
            }
        }
        if (target == nullptr) {
            abortReason = "command " + Quote(command) + " is no menu item of the modules (" +
                          (known.empty() ? std::string("they registered none") : "items: " + known) + ")";
            return false;
        }
    }
    const auto handler = target->menuHandlers.find(menuId);
    if (target->state != LifecycleState::Initialised || handler == target->menuHandlers.end()) {
        abortReason = "command " + Quote(command) + ": " + target->Describe() +
                      " installed no handler for menu " + std::to_string(menuId);
        return false;
    }
    const std::string name = std::to_string(menuId) + ":" + std::to_string(item) +
                             (label.empty() ? std::string(" (not an item of the menu)") : " " + Quote(label));
    Say("command " + name + " to " + target->Describe());
    MenuCommandParams params{};
    params.menuId = menuId;
    params.itemIndex = item;
    GSErrCode result = 0;
    {
        Validator::CallScope scope(validator, *target, HostCall::MenuCommand);
        result = handler->second(&params);
    }
    Say("command " + name + " -> " + ErrorCodeText(result));
    return true;
}

void AddOnHost::AskForHandleReport(ModuleInstance& module) {
    if (module.state != LifecycleState::Initialised)
        return;
    if (module.commandHandler == nullptr) {
        validator.Fail(module.Describe() + " installed no add-on command handler: no handle report");
        return;
    }
    Int32 stillAcquired = -1;
    Int32 badReleases = -1;
    GSErrCode result = 0;
    {
        Validator::CallScope scope(validator, module, HostCall::AddOnCommand);
        result = module.commandHandler(Saf::kCmdHandleReport, Saf::kCommandVersion, &stillAcquired,
                                       &badReleases, true);
    }
    if (result != 0) {
        validator.Fail(module.Describe() + " answered the handle report 'HNDL' with " +
                       ErrorCodeText(result));
        return;
    }
    Say(module.Describe() + ": handles still acquired " + std::to_string(stillAcquired) +
        ", bad or double releases " + std::to_string(badReleases));
    if (stillAcquired != 0 || badReleases != 0)
        validator.Fail(module.Describe() + " reports " + std::to_string(stillAcquired) +
                       " handle(s) still acquired and " + std::to_string(badReleases) +
                       " bad or double release(s)");
}

void AddOnHost::Release(ModuleInstance& module) {
    if (module.state != LifecycleState::Initialised)
        return;
    if (options.skipRelease && &module == mainModule) {
        Say(module.Describe() + ": ReleaseData skipped (--skip-release)");
        return;
    }
    GSErrCode result = 0;
    {
        Validator::CallScope scope(validator, module, HostCall::ReleaseData);
        result = module.entries.releaseData(nullptr);
    }
    TraceEntry(module, "ReleaseData", result);
    validator.RevokeToken(module);
    if (result != 0)
        validator.Fail(module.Describe() + ": ReleaseData answered " + ErrorCodeText(result) +
                       " (expected 0)");
    module.state = LifecycleState::Released;
}

void AddOnHost::Unload(ModuleInstance& module) {
    if (module.library == nullptr)
        return;
    if (options.keepLoaded && &module == mainModule) {
        // The library stays mapped; the system unloads it when the process exits.
        Say(module.Describe() + ": left loaded (--keep-loaded)");
        module.library->Keep();
        return;
    }
    validator.RevokeToken(module);
    if (module.resModule != InvalidResModule) {
        RSRemoveModuleImageCache(module.resModule);
        module.resModule = InvalidResModule;
    }
    std::string error;
    bool unloaded = false;
    const Int32 cachesBefore = RSGetOpenModuleCacheCount();
    {
        Validator::CallScope scope(validator, module, HostCall::Unload);
        unloaded = module.library->Unload(error);
    }
    Say(module.Describe() + ": its unload steps closed " +
        std::to_string(cachesBefore - RSGetOpenModuleCacheCount()) + " resource cache(s)");
    module.library.reset();
    module.state = LifecycleState::Unloaded;
    if (!unloaded)
        validator.Fail(module.Describe() + ": the loader refused to unload it: " + error);
    else if (ModuleLibrary::IsLoaded(module.file))
        validator.Fail(module.Describe() + " stays loaded after the host unloaded it");
    else
        Say("unloaded " + module.Describe());
}

int AddOnHost::Run() {
    bool aborted = !PrepareProcess() || !OpenProject();
    const Int64 handlesBefore = BMGetLiveHandleCount();

    if (!aborted && !options.noSafAddOn) {
        std::filesystem::path safFile = options.safAddOn.value_or(programFolder / "SafAddOn.apx");
        std::error_code status;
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
    if (!aborted) {
        mainModule = &AddModule(options.module, "module");
        const Step step = bringUp(*mainModule);
        aborted = step == Step::Aborted;
        if (step == Step::Done)
            aborted = !DeleteBeforeCommands();
        if (step == Step::Done && !aborted) {
            for (const std::string& command : options.commands) {
                if (!RunCommand(command)) {
                    aborted = true;
                    break;
                }
            }
        } else if (step == Step::Failed && !options.commands.empty()) {
            Say("commands not run: " + mainModule->Describe() + " was not initialised");
        }
    }

    // Released and unloaded in the reverse order of loading.
    for (auto module = modules.rbegin(); module != modules.rend(); ++module) {
        if (module->get() == safAddOn)
            AskForHandleReport(**module);
        Release(**module);
        Unload(**module);
    }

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
