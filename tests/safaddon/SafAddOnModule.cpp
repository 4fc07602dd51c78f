/*
 * Plays the host for one add-on module: it loads the library, fetches its entry table, hands over
 * a host table and sends commands to the handler the module installs. The constructor only loads;
 * Initialise must succeed before commands can be sent, and the destructor releases and unloads.
 * The installed handler and token are static, because the host table's callback is a plain
 * function without an instance, so only one module may exist at a time. Settings reach the module
 * through environment variables.
 */
#include "SafAddOnModule.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace SafTest {

AddOnCommandHandlerProc SafAddOnModule::installedHandler = nullptr;
HostToken SafAddOnModule::installedToken = nullptr;

namespace {

// Only the address matters: it gives a token that is not null and can be recognised when the
// module passes it back.
int hostTokenTarget = 0;
const HostToken kHostToken = &hostTokenTarget;

// The host's side of the handler slot: it keeps what the module passes so that Call can use it.
GSErrCode CaptureCommandHandler(HostToken token, AddOnCommandHandlerProc handler) {
    SafAddOnModule::installedToken = token;
    SafAddOnModule::installedHandler = handler;
    return NoError;
}

std::filesystem::path ExecutableFolder() {
#if defined(_WIN32)
    // The call returns the number of characters written, and resizing to it cuts off the unused
    // rest of the buffer.
    std::wstring buffer(32768, L'\0');
    buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
    return std::filesystem::path(buffer).parent_path();
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

template <typename Function>
Function Symbol(void* library, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(library), name)));
#else
    return reinterpret_cast<Function>(dlsym(library, name));
#endif
}

// Without a value the variable is removed, not set to an empty text.
void SetVariable(const char* name, const std::optional<std::filesystem::path>& value) {
#if defined(_WIN32)
    // Widens character by character, which is right only for ASCII names.
    const std::wstring wideName(name, name + std::strlen(name));
    SetEnvironmentVariableW(wideName.c_str(), value ? value->c_str() : nullptr);
#else
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
#endif
}

} // namespace

std::filesystem::path ModulePath() {
    return (ExecutableFolder() / TRIQ_TEST_TO_BIN / "SafAddOn.apx").lexically_normal();
}

bool IsModuleLoaded() {
#if defined(_WIN32)
    return GetModuleHandleW(ModulePath().c_str()) != nullptr;
#else
    // RTLD_NOLOAD finds the library only if it is already loaded, but still adds a reference.
    // Without the dlclose below, this check itself would keep the module loaded.
    void* library = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        return false;
    dlclose(library);
    return true;
#endif
}

void SetEnvironment(const Environment& environment) {
    SetVariable(Saf::kTranslatorsFileVariable, environment.translatorsFile);
    SetVariable(Saf::kFailureVariable,
                environment.failures
                    ? std::optional<std::filesystem::path>(std::filesystem::path(*environment.failures))
                    : std::nullopt);
}

SafAddOnModule::SafAddOnModule() {
    // The statics may still hold the values of an earlier module, whose code is unloaded by now.
    installedHandler = nullptr;
    installedToken = nullptr;
#if defined(_WIN32)
    // With this flag the libraries the module depends on are looked up from the module's own
    // folder, not from that of the test program.
    library = LoadLibraryExW(ModulePath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
#else
    library = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        ADD_FAILURE() << dlerror();
#endif
    if (library == nullptr) {
        ADD_FAILURE() << "cannot load " << ModulePath();
        return;
    }
    const auto getExported = Symbol<GetExportedFuncAddrsProc>(library, GetExportedFuncAddrsName);
    if (getExported == nullptr) {
        ADD_FAILURE() << "the module does not export " << GetExportedFuncAddrsName;
        return;
    }
    // A recognisable pattern instead of zeros, so that tests can tell which fields the module
    // really wrote.
    std::memset(&entries, 0xA5, sizeof(entries));
    getExported(&entries);
    hostTable.installAddOnCommandHandler = &CaptureCommandHandler;
}

SafAddOnModule::~SafAddOnModule() {
    if (library == nullptr)
        return;
    // Without a host table releaseData answers an error, so it is called only once the table has
    // been accepted.
    if (initialised) {
        EXPECT_EQ(entries.releaseData(nullptr), NoError);
    }
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
    // The host checks this too: the next load must start from a fresh module.
    EXPECT_FALSE(IsModuleLoaded()) << "SafAddOn.apx stayed loaded";
    installedHandler = nullptr;
}

GSHModule SafAddOnModule::Handle() const {
#if defined(_WIN32)
    return library;
#else
    Dl_info info{};
    // The handle from dlopen is not an address, so the load address is found through a function
    // known to lie inside the module.
    if (dladdr(reinterpret_cast<void*>(entries.installHandlers), &info) == 0)
        return nullptr;
    return info.dli_fbase;
#endif
}

GSErrCode SafAddOnModule::Initialise(const Environment& environment, bool withHandlerSlot) {
    if (library == nullptr)
        return ErrWrongState;
    if (!withHandlerSlot)
        hostTable.installAddOnCommandHandler = nullptr;
    SetEnvironment(environment);
    // ErrWrongState stands for a failure before installHandlers runs; later codes are the add-on's
    // own.
    const auto setImported = Symbol<SetImportedFuncAddrsProc>(library, SetImportedFuncAddrsName);
    if (setImported == nullptr || setImported(&hostTable) != NoError)
        return ErrWrongState;
    // Set before the handlers are installed, so that the destructor also calls releaseData after a
    // failed installation.
    initialised = true;
    const GSErrCode result = entries.installHandlers(kHostToken);
    // Clears the variables again, so that a later module does not inherit this one's settings.
    SetEnvironment({});
    if (result == NoError) {
        EXPECT_EQ(installedToken, kHostToken);
    }
    return result;
}

bool SafAddOnModule::HasCommandHandler() const {
    return installedHandler != nullptr;
}

GSErrCode SafAddOnModule::Call(Int32 code, Int32 version, void* firstData, void* secondData,
                               bool silent) const {
    if (installedHandler == nullptr) {
        ADD_FAILURE() << "no command handler installed";
        return ErrWrongState;
    }
    return installedHandler(code, version, firstData, secondData, silent);
}

Saf::SafHandle SafAddOnModule::Acquire() const {
    // Must start as null, since acquire refuses a variable that already holds a handle.
    Saf::SafHandle handle = nullptr;
    EXPECT_EQ(Call(Saf::kCmdAcquireHandle, Saf::kHandleCommandVersion, &handle, nullptr), NoError);
    return handle;
}

GSErrCode SafAddOnModule::Release(Saf::SafHandle handle) const {
    // Sends the address of the parameter, so the caller's variable is untouched. The result is
    // returned unchecked because tests also release bad handles on purpose.
    return Call(Saf::kCmdReleaseHandle, Saf::kHandleCommandVersion, &handle, nullptr);
}

GS::UniString SafAddOnModule::CurrentTranslator(Saf::SafHandle handle) const {
    GS::UniString name;
    EXPECT_EQ(Call(Saf::kCmdGetTranslator, Saf::kCommandVersion, handle, &name), NoError);
    return name;
}

GS::Array<GS::UniString> SafAddOnModule::Translators() const {
    // Uses a handle of its own and gives it back, so the count of live handles is the same
    // afterwards.
    const Saf::SafHandle handle = Acquire();
    GS::Array<GS::UniString> names;
    EXPECT_EQ(Call(Saf::kCmdGetTranslatorList, Saf::kCommandVersion, &names, handle), NoError);
    EXPECT_EQ(Release(handle), NoError);
    return names;
}

std::pair<Int32, Int32> SafAddOnModule::HandleReport() const {
    // Starts at -1, which no count can be, so a value left unwritten is noticed.
    Int32 live = -1;
    Int32 bad = -1;
    EXPECT_EQ(Call(Saf::kCmdHandleReport, Saf::kCommandVersion, &live, &bad), NoError);
    return {live, bad};
}

} // namespace SafTest
