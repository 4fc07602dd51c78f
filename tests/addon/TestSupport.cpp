/*
 * Sets up and takes down the surroundings the add-on's tests need: temporary folders, the resource
 * module and the machine registry. The helpers change state of the whole process, or on Windows of
 * the registry, in their constructors and undo it in their destructors, so their lifetimes should
 * nest and two registries should not be alive together. TestRegistry keeps its entries in memory
 * and writes them all out again after a change.
 */
#include "TestSupport.hpp"

#include "AddOnMain.hpp"

#include "RS/RS.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// Outside Windows the module is found through the address of this very function: dladdr names the
// image that contains it, and its load base serves as the module handle.
GSHModule ThisProgram() {
#if defined(_WIN32)
    return GetModuleHandleW(nullptr);
#else
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&ThisProgram), &info);
    return info.dli_fbase;
#endif
}

#if defined(_WIN32)
std::wstring Wide(const std::string& utf8) {
    // With -1 as the input length the count includes the terminating zero, which is cut off again
    // below: "ab" gives 3 and ends as 2 characters. A failed conversion gives 0 and an empty
    // string.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length > 0 ? length - 1 : 0));
    return wide;
}

void ClearTriqKey() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\TRIQ");
}

// Creates missing parent keys too, in the 64-bit view of the registry whatever the bitness of the
// test program. The caller closes the returned key.
HKEY CreateKey(const std::wstring& path) {
    HKEY key = nullptr;
    const LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    EXPECT_EQ(result, ERROR_SUCCESS) << "cannot create HKLM\\" << std::string(path.begin(), path.end());
    return key;
}
#else
// In the registry file's quoted values a backslash introduces an escape, so backslashes and quotes
// get one in front: C:\a is written as C:\\a.
std::string RegEscape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '"')
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

#endif

} // namespace

std::filesystem::path TestProgramFolder() {
#if defined(_WIN32)
    std::wstring self(MAX_PATH * 4, L'\0');
    // The call returns the number of characters written, and the resize drops the unused rest of
    // the buffer.
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return std::filesystem::path(self).parent_path();
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

TempFolder::TempFolder() {
    // The counter separates folders made within one process, the random number those of test
    // programs running at the same time.
    static std::atomic<int> counter{0};
    std::random_device random;
    path = std::filesystem::temp_directory_path() /
           ("triq-addon-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path);
}

TempFolder::~TempFolder() {
    // A destructor must not throw, so a folder that cannot be removed is left behind silently.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string NativeText(const std::filesystem::path& path) {
    const auto text = path.u8string();
    // u8string returns std::string or std::u8string depending on the language standard; copying
    // the characters works with both.
    return std::string(text.begin(), text.end());
}

std::string TempFolder::Text() const {
    return NativeText(path);
}

TestResources::TestResources() : saved(ModuleState::resourceModule) {
    ModuleState::resourceModule = RSInitModuleImageCache(ThisProgram());
    EXPECT_NE(ModuleState::resourceModule, InvalidResModule) << "the test program carries no resources";
}

TestResources::~TestResources() {
    // If loading failed there is no image cache to remove, but the previous module is put back
    // either way.
    if (ModuleState::resourceModule != InvalidResModule)
        RSRemoveModuleImageCache(ModuleState::resourceModule);
    ModuleState::resourceModule = saved;
}

TestRegistry::TestRegistry() {
    // Writing at once makes the registry empty from the start, even for a test that adds no
    // installation.
    Write();
}

TestRegistry::~TestRegistry() {
#if defined(_WIN32)
    ClearTriqKey();
#else
    unsetenv("HOST_REGISTRY_FILE");
#endif
}

void TestRegistry::AddInstallation(const std::string& subKey, const std::optional<std::string>& installDir) {
    installations.push_back({subKey, installDir});
    listKey = true;
    Write();
}

void TestRegistry::AddEmptyInstallationList() {
    listKey = true;
    Write();
}

void TestRegistry::Write() {
#if defined(_WIN32)
    ClearTriqKey();
    if (!listKey)
        return;
    // Created and closed straight away, so that the list key exists even when there are no
    // installations below it.
    RegCloseKey(CreateKey(L"SOFTWARE\\TRIQ\\Installer\\TriqEngineer"));
    for (const Installation& installation : installations) {
        HKEY key = CreateKey(L"SOFTWARE\\TRIQ\\Installer\\TriqEngineer\\" + Wide(installation.subKey));
        if (installation.installDir.has_value()) {
            const std::wstring value = Wide(*installation.installDir);
            // The size is in bytes and includes the terminating zero, as REG_SZ values require.
            RegSetValueExW(key, L"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(key);
    }
#else
    const std::filesystem::path file = folder.Path() / "machine.reg";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "Windows Registry Editor Version 5.00\r\n\r\n";
    if (listKey)
        out << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRIQ\\Installer\\TriqEngineer]\r\n\r\n";
    for (const Installation& installation : installations) {
        out << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRIQ\\Installer\\TriqEngineer\\" << installation.subKey
            << "]\r\n";
        if (installation.installDir.has_value())
            out << "\"InstallDir\"=\"" << RegEscape(*installation.installDir) << "\"\r\n";
        out << "\r\n";
    }
    // Closing flushes the file before the environment variable points the host at it.
    out.close();
    setenv("HOST_REGISTRY_FILE", file.c_str(), 1);
#endif
}

TestInstallation::TestInstallation() {
    // The temporary stream closes at the end of the statement, so the file exists before the
    // folder is registered. It holds plain text and cannot be started.
    std::ofstream(Executable(), std::ios::binary) << "stand-in executable";
    registry.AddInstallation("2.0", folder.Text());
}
