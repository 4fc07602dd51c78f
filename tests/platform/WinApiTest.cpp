// The Linux stand-in of the Windows loader calls that modules make.
#include <windows.h>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// Widens char by char, which is right for ASCII only; a path with other characters would need real
// decoding.
std::u16string Utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// The load address of the library holding `symbol`.
HMODULE ModuleOf(void* symbol) {
    // Zeroed first, so a failed lookup returns null after the failure is recorded. ASSERT cannot
    // be used in a function that returns a value.
    Dl_info info{};
    EXPECT_NE(dladdr(symbol, &info), 0);
    return info.dli_fbase;
}

TEST(GetModuleFileNameW, GivesTheFullPathAlsoForAModuleLoadedByARelativeName) {
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / TRIQ_TEST_TO_BIN;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    // The slash makes dlopen take the name as a path from the current folder and skip the library
    // search, hence the change of folder before it.
    void* library = dlopen("./libGSXMLUtils.so", RTLD_NOW);
    // Restored before the assertion below, so that a failed load does not leave later tests in the
    // wrong folder.
    std::filesystem::current_path(previous);
    ASSERT_NE(library, nullptr) << dlerror();
    // dlsym needs the mangled name of a C++ function. The function is not called; its address only
    // serves to find the library.
    void* symbol = dlsym(library, "_ZN5GSXML18XercescInitializer14GetHolderCountEv");
    Dl_info info{};
    ASSERT_NE(dladdr(symbol, &info), 0);
    // Checks the premise: if the loader already reported a full path, the rest would prove nothing
    // about relative names.
    ASSERT_STREQ(info.dli_fname, "./libGSXMLUtils.so") << "the loader knows the module by its relative name";
    const HMODULE module = ModuleOf(symbol);

    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // canonical resolves links and ".." parts, so the answer must be the resolved path and not
    // merely the folder joined with the name.
    const std::u16string expected = Utf16(std::filesystem::canonical(folder / "libGSXMLUtils.so").string());
    EXPECT_EQ(std::u16string(path), expected);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Unloaded last, because module is an address inside this library and must stay valid for the
    // call above.
    dlclose(library);
}

TEST(GetModuleFileNameW, APathThatDoesNotFitFillsTheBufferWithoutATerminator) {
    const HMODULE module = ModuleOf(reinterpret_cast<void*>(&GetModuleFileNameW));
    WCHAR fullBuffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, fullBuffer, MAX_PATH);
    // The cases of size 1 and 10 below count as too small only if the path is longer than that.
    ASSERT_GT(length, 10u);
    const std::u16string full(fullBuffer, length);

    // The limit lies between the last two cases. For a path of 40 units, size 40 gives 40 with an
    // error and no terminator, while size 41 gives 40 with success and a terminator.
    const struct {
        DWORD size;
        DWORD answer;
        DWORD error;
        DWORD written; // units written, a terminator included
        bool terminated;
    } cases[] = {
        {0, 0, ERROR_INSUFFICIENT_BUFFER, 0, false},
        {1, 1, ERROR_INSUFFICIENT_BUFFER, 1, false},
        {10, 10, ERROR_INSUFFICIENT_BUFFER, 10, false},
        {length, length, ERROR_INSUFFICIENT_BUFFER, length, false}, // no room left for the terminator
        {length + 1, length, ERROR_SUCCESS, length + 1, true},
    };
    for (const auto& testCase : cases) {
        constexpr WCHAR kUntouched = u'#';
        // Filled with a marker and longer than the size passed to the call, so that a write past
        // that size becomes visible.
        std::u16string buffer(MAX_PATH + 1, kUntouched);
        // A value that no case expects, so the call has to set the last error itself, on success
        // as well.
        SetLastError(12345);
        EXPECT_EQ(GetModuleFileNameW(module, buffer.data(), testCase.size), testCase.answer) << testCase.size;
        EXPECT_EQ(GetLastError(), testCase.error) << testCase.size;
        // Leaves the terminator out of the comparison with the path; it is checked on its own
        // below.
        const DWORD pathUnits = testCase.terminated ? testCase.written - 1 : testCase.written;
        EXPECT_EQ(buffer.substr(0, pathUnits), full.substr(0, pathUnits)) << testCase.size;
        if (testCase.terminated) {
            EXPECT_EQ(buffer[pathUnits], 0) << testCase.size;
        }
        EXPECT_EQ(buffer.substr(testCase.written),
                  std::u16string(buffer.size() - testCase.written, kUntouched))
            << testCase.size << ": nothing written beyond the buffer";
    }
}

TEST(GetModuleFileNameW, NoModuleNoName) {
    WCHAR buffer[10] = {};
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 10), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // An address on the stack belongs to no loaded library, so it serves as a module handle that
    // is not null but unknown.
    int onTheStack = 0;
    EXPECT_EQ(GetModuleFileNameW(&onTheStack, buffer, 10), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(RegisterWindowMessageW, GivesOneIdentifierPerNameIgnoringCase) {
    const UINT first = RegisterWindowMessageW(TEXT("commdlg_FileNameOK"));
    // Windows hands out registered messages from 0xC000 to 0xFFFF. The 0 for an empty name lies
    // outside that range and so can stand for failure.
    EXPECT_GE(first, 0xC000u);
    EXPECT_LE(first, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageW(TEXT("COMMDLG_FILENAMEOK")), first);
    EXPECT_NE(RegisterWindowMessageW(TEXT("another message")), first);
    EXPECT_EQ(RegisterWindowMessageW(TEXT("")), 0u);
}

} // namespace
