// An in-process host for the add-on's unit tests: a function table whose services record every
// call and answer as the test sets them, an add-on object store, and a scriptable SAF add-on.
// The SAF add-on's codes and versions come from the SAF add-on stand-in's own protocol header,
// never from the add-on's constants, so that a wrong code in the add-on fails its tests.
#pragma once

#include "AddOnInterface.hpp"
#include "SafAddOn/SafCommands.hpp"

#include "GS/Array.hpp"
#include "GS/Guid.hpp"
#include "GS/UniString.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace DG {
class PopUp;
}

struct SafCommandCall {
    Int32 code;
    Int32 version;
    void* firstData;
    void* secondData;
    bool silent;
};

// A SAF add-on as the tests need it: translators, a current one per handle, and injectable failures.
class FakeSafAddOn {
public:
    std::vector<std::string> translators = {"Alpha", "Beta", "Gamma"};
    std::string currentTranslator = "Beta";
    std::map<Int32, GSErrCode> failures; // command code -> answer
    // What the translator dialog does: set a new current name for the handle, or fail.
    std::function<GSErrCode(std::string& current)> dialogAction = [](std::string&) { return 0; };
    bool writeNameOnGet = true;
    int dialogRuns = 0;
    std::vector<std::string> setTranslatorNames; // every name sent with 'SSTD'

    std::vector<SafCommandCall> calls;
    std::vector<Int32> CommandCodes() const;
    int HandlesHeld() const { return static_cast<int>(handles.size()); }
    int badReleases = 0;

    GSErrCode Handle(const ModuleId& target, Int32 code, Int32 version, void* firstData, void* secondData,
                     bool silent);

private:
    std::map<void*, std::string> handles; // handle -> its current translator
    std::uintptr_t nextHandle = 0x1000;
};

struct StoredObject {
    GS::UniString name;
    std::vector<char> content;
};

struct SaveRequest {
    Int32 fileType;
    std::string path;
    Int32 kind;
    std::string translatorName;
};

class FakeHost {
public:
    FakeHost();
    ~FakeHost();

    // Hands the table to the add-on and initialises it, as the host does.
    void InstallTable();
    void Initialise();

    static FakeHost& Current();

    HostFunctionTable table{};
    const HostToken token;
    bool tokenMismatch = false; // a service saw another token
    std::vector<std::string> serviceCalls;

    // Menus
    std::optional<MenuRegistration> menuRegistration;
    GSErrCode addMenuResult = 0;
    GSErrCode setHandlerResult = 0;
    MenuCommandHandlerProc menuHandler = nullptr;
    Int16 menuHandlerMenuId = 0;

    // Add-on objects of the add-on
    std::map<GS::Guid, StoredObject> objects;
    GSErrCode getGuidResult = 0;
    GSErrCode getContentResult = 0;
    bool contentHandleNull = false;
    int createCount = 0;
    int modifyCount = 0;

    // Special folder and save
    std::string specialFolder;
    std::vector<Int32> specialFolderIds;
    GSErrCode saveResult = 0;
    std::vector<SaveRequest> saves;

    FakeSafAddOn saf;
    bool safInstalled = true;

    // Stores `name` as the content the add-on itself would write.
    void StoreTranslatorObject(const GS::UniString& name);
    void StoreRawTranslatorObject(const std::vector<char>& content);
    int CountServiceCalls(const std::string& service) const;
};
