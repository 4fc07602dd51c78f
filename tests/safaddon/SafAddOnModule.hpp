// Loads SafAddOn.apx into the test process the way the host does, with a host table whose only
// service is the add-on command handler slot, and sends it commands.
#pragma once

#include "AddOnInterface.hpp"
#include "GS/Array.hpp"
#include "SafAddOn/SafCommands.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace SafTest {

// The environment a module instance reads when it is initialised; unset when empty.
struct Environment {
    std::optional<std::filesystem::path> translatorsFile;
    std::optional<std::string> failures;
};

std::filesystem::path ModulePath();
bool IsModuleLoaded();

class SafAddOnModule {
public:
    SafAddOnModule();
    ~SafAddOnModule();
    SafAddOnModule(const SafAddOnModule&) = delete;
    SafAddOnModule& operator=(const SafAddOnModule&) = delete;

    bool IsLoaded() const { return library != nullptr; }
    const AddOnEntryTable& Entries() const { return entries; }
    GSHModule Handle() const;

    // Sets the environment, hands over the table (without slot 2896 when `withHandlerSlot` is
    // false) and runs InstallHandlers; its result.
    GSErrCode Initialise(const Environment& environment, bool withHandlerSlot = true);
    bool HasCommandHandler() const;

    GSErrCode Call(Int32 code, Int32 version, void* firstData, void* secondData, bool silent = true) const;

    // The usual command sequences, for tests about something else.
    Saf::SafHandle Acquire() const;
    GSErrCode Release(Saf::SafHandle handle) const;
    GS::UniString CurrentTranslator(Saf::SafHandle handle) const;
    GS::Array<GS::UniString> Translators() const;
    // Handles still acquired and bad releases, as the add-on reports them.
    std::pair<Int32, Int32> HandleReport() const;

    // The command handler and the token it was installed with.
    static AddOnCommandHandlerProc installedHandler;
    static HostToken installedToken;

private:
    void* library = nullptr;
    AddOnEntryTable entries{};
    HostFunctionTable hostTable{};
    bool initialised = false;
};

void SetEnvironment(const Environment& environment);

} // namespace SafTest
