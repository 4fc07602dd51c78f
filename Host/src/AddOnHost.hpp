// The substitute host: loads add-on modules, drives them through their lifecycle, serves the
// services of its function table and validates every call the modules make.
#pragma once

#include "HostModule.hpp"
#include "HostOptions.hpp"
#include "ProjectFile.hpp"
#include "StructuralModel.hpp"
#include "Validator.hpp"

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace IO {
class Location;
}
namespace GS {
template <typename T>
class Array;
}

namespace Host {

// How long an interactive run waits for the summary of the program it started.
constexpr std::chrono::seconds kSummaryWait{10};

// Exit codes of addon-host.
constexpr int kExitPassed = 0;
constexpr int kExitFailed = 1;  // a module broke a rule, leaked, stayed loaded; the dialog script failed
constexpr int kExitAborted = 2; // the run could not be done

class AddOnHost {
public:
    AddOnHost(HostOptions options, std::filesystem::path programFolder);
    ~AddOnHost();
    AddOnHost(const AddOnHost&) = delete;
    AddOnHost& operator=(const AddOnHost&) = delete;

    int Run();

    // The host whose table the modules call; there is one per process.
    static AddOnHost& Current();

    void Say(const std::string& line) const;      // "host: <line>" on standard output
    void SayError(const std::string& line) const; // "host: <line>" on standard error
    bool Tracing() const { return options.trace; }
    // A change that did not reach its file (the project, the per-user registry, the translators):
    // told at once on standard error; the run ends after the current command.
    void ChangeNotSaved(const std::string& what);
    Validator& GetValidator() { return validator; }

    // The services, once the validator admitted the call. `detail` receives what the trace adds
    // after the result.
    GSErrCode AddMenuFromResource(ModuleInstance& caller, const MenuRegistration* registration,
                                  std::string& detail);
    GSErrCode SetMenuCommandHandler(ModuleInstance& caller, Int16 menuId, MenuCommandHandlerProc handler,
                                    std::string& detail);
    GSErrCode GetSpecialFolder(UInt32 code, const Int32* folderId, IO::Location* folder, std::string& detail);
    GSErrCode SaveProjectAs(UInt32 code, const SaveTarget* target, const SaveOptions* saveOptions,
                            std::string& detail);
    GSErrCode CallAddOnCommand(const ModuleId* target, Int32 code, Int32 version, void* firstData,
                               void* secondData, bool silent, std::string& detail);
    GSErrCode InstallAddOnCommandHandler(ModuleInstance& caller, AddOnCommandHandlerProc handler,
                                         std::string& detail);
    GSErrCode CreateAddOnObject(ModuleInstance& caller, const GS::UniString* name, GSHandle* content,
                                GS::Guid* newId, std::string& detail);
    GSErrCode GetAddOnObjectContent(ModuleInstance& caller, const GS::Guid* id, GS::UniString* name,
                                    GSHandle* content, std::string& detail);
    GSErrCode ModifyAddOnObject(ModuleInstance& caller, const GS::Guid* id, const GS::UniString* name,
                                GSHandle* content, std::string& detail);
    GSErrCode GetAddOnObjectGuid(ModuleInstance& caller, const GS::UniString* name, GS::Guid* id,
                                 std::string& detail);

    // A name for a module id in messages: "1193553710:2374598038 (SafAddOn.apx)".
    std::string ModuleIdName(const ModuleId& id) const;

private:
    enum class Step { Done, Failed, Aborted };

    bool PrepareProcess();
    bool KeepUserDataPerUser();
    bool OpenProject();
    bool SaveProject(std::string& error);
    // Saves the project after a change of it in memory; a failed save is told at once and ends the
    // run after the current command.
    void ProjectChanged();
    // What a person needs to know of a save and a start: where the workbook is, which program
    // opened it and where that program's summary is (shown, in an interactive run).
    void TellWorkbookSaved(const std::filesystem::path& file);
    void TellLaunch(const IO::Location& application, const GS::Array<GS::UniString>& arguments);
    std::filesystem::path ExchangeFolder() const;

    ModuleInstance& AddModule(const std::filesystem::path& file, const std::string& role);
    Step Load(ModuleInstance& module);
    Step Initialise(ModuleInstance& module);
    void CallEarly(ModuleInstance& module);
    void CheckEntryAnswer(const ModuleInstance& module, ModuleEntry entry, HostCall call, GSErrCode result);
    void TraceEntry(const ModuleInstance& module, const std::string& call, GSErrCode result) const;
    void PrintModule(const ModuleInstance& module) const;
    void AskForHandleReport(ModuleInstance& module);
    void Release(ModuleInstance& module);
    void Unload(ModuleInstance& module);
    void ReadModuleId(ModuleInstance& module);
    bool DeleteBeforeCommands();
    bool RunCommand(const std::string& command);

    HostOptions options;
    std::filesystem::path programFolder;
    Validator validator;
    std::deque<std::unique_ptr<ModuleInstance>> modules;
    ModuleInstance* safAddOn = nullptr;
    ModuleInstance* mainModule = nullptr;

    ProjectData project;
    ProjectModel model; // project.modelText, parsed when the project opens
    std::optional<std::filesystem::path> projectFile;
    bool changeNotSaved = false; // a change of the project or another file could not be saved
    std::string runStartedAt;    // UTC times as TRIQ Engineer's start log writes them
    std::string workbookSavedAt;

    std::FILE* transcript = nullptr;
    std::string abortReason;
};

// The table of services handed to a module, with the slots in `emptySlots` left null.
HostFunctionTable MakeHostFunctionTable(const std::vector<Service>& emptySlots);
// What the table handed over holds once SetImportedFuncAddrs has returned: slots that report their
// use as a module keeping the host's table, and refuse.
HostFunctionTable MakeStaleHostFunctionTable();

} // namespace Host
