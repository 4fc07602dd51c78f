// The Linux stand-in of the Windows loader calls that modules make.
#include <windows.h>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

std::u16string Utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// The load address of the library holding `symbol`.
HMODULE ModuleOf(void* symbol) {
    Dl_info info{};
    EXPECT_NE(dladdr(symbol, &info), 0);
    return info.dli_fbase;
}

TEST(GetModuleFileNameW, GivesTheFullPathAlsoForAModuleLoadedByARelativeName) {
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / TRIQ_TEST_TO_BIN;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    void* library = dlopen("./libGSXMLUtils.so", RTLD_NOW);
    std::filesystem::current_path(previous);
    ASSERT_NE(library, nullptr) << dlerror();
    void* symbol = dlsym(library, "_ZN5GSXML18XercescInitializer14GetHolderCountEv");
    Dl_info info{};
    ASSERT_NE(dladdr(symbol, &info), 0);
    ASSERT_STREQ(info.dli_fname, "./libGSXMLUtils.so") << "the loader knows the module by its relative name";
    const HMODULE module = ModuleOf(symbol);

    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    const std::u16string expected = Utf16(std::filesystem::canonical(folder / "libGSXMLUtils.so").string());
    EXPECT_EQ(std::u16string(path), expected);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    dlclose(library);
}

TEST(GetModuleFileNameW, CutsALongPathToTheBufferAsWindowsDoes) {
    const HMODULE module = ModuleOf(reinterpret_cast<void*>(&GetModuleFileNameW));
    WCHAR full[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(module, full, MAX_PATH), 10u);

    WCHAR cut[10];
    EXPECT_EQ(GetModuleFileNameW(module, cut, 10), 10u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(cut), std::u16string(full).substr(0, 9));

    EXPECT_EQ(GetModuleFileNameW(nullptr, cut, 10), 0u) << "no module, no name";
}

TEST(RegisterWindowMessageW, GivesOneIdentifierPerNameIgnoringCase) {
    const UINT first = RegisterWindowMessageW(TEXT("commdlg_FileNameOK"));
    EXPECT_GE(first, 0xC000u);
    EXPECT_LE(first, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageW(TEXT("COMMDLG_FILENAMEOK")), first);
    EXPECT_NE(RegisterWindowMessageW(TEXT("another message")), first);
    EXPECT_EQ(RegisterWindowMessageW(TEXT("")), 0u);
}

} // namespace
