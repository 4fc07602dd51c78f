// Stands in for TRIQ Engineer in the add-on's tests: writes the arguments it was started with, one
// per line in UTF-8, to the file its executable's folder holds as "started-with.txt".
#include <filesystem>
#include <fstream>
#include <string>

#if defined(_WIN32)
#include <windows.h>

namespace {
std::string Utf8(const wchar_t* text) {
    // A source length of -1 means up to the terminating null, which is then counted too: "A" gives
    // 2. A failed conversion gives 0.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    // Drops the terminating null from the result, and leaves an empty string after a failure.
    result.resize(static_cast<size_t>(length > 0 ? length - 1 : 0));
    return result;
}
} // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring self(MAX_PATH * 4, L'\0');
    // The call returns the number of characters copied without the null, so resizing cuts the
    // buffer down to the path.
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    const std::filesystem::path folder = std::filesystem::path(self).parent_path();
    std::ofstream out(folder / "started-with.tmp", std::ios::binary);
    out << Utf8(self.c_str()) << "\n";
    for (int index = 1; index < argc; ++index)
        out << Utf8(argv[index]) << "\n";
    out.close();
    // The file gets its final name only once it is closed, so whoever waits for that name does not
    // find it half written.
    std::filesystem::rename(folder / "started-with.tmp", folder / "started-with.txt");
    return 0;
}
#else
int main(int argc, char** argv) {
    // The link leads to the running executable whatever argv[0] says.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path folder = self.parent_path();
    std::ofstream out(folder / "started-with.tmp", std::ios::binary);
    out << self.string() << "\n";
    for (int index = 1; index < argc; ++index)
        out << argv[index] << "\n";
    out.close();
    // Renamed after closing, so the final name appears with the whole content.
    std::filesystem::rename(folder / "started-with.tmp", folder / "started-with.txt");
    return 0;
}
#endif
