// Helpers shared by the platform tests: temporary folders, files and path conversions.
#pragma once

#include "GS/UniString.hpp"
#include "IO/Location.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace TestSupport {

inline unsigned long ProcessId() {
#if defined(_WIN32)
    return static_cast<unsigned long>(GetCurrentProcessId());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// A new folder of the test's own, removed with its content at the end.
class TemporaryFolder {
public:
    // The name joins label, process id and a random number, such as triq-platform-4711-90210. The
    // process id separates test programs running at the same time, the random number separates
    // folders within one program.
    explicit TemporaryFolder(const std::string& label = "platform") {
        std::random_device device;
        path = std::filesystem::temp_directory_path() /
               ("triq-" + label + "-" + std::to_string(ProcessId()) + "-" + std::to_string(device()));
        std::filesystem::create_directories(path);
    }
    // Both calls take an error_code and its content is ignored, because an exception leaving a
    // destructor would end the program.
    ~TemporaryFolder() {
        std::error_code error;
        // A test may have taken rights away from the folder, and its entries cannot be removed
        // without them. Adding keeps the other permission bits; folders further down are not
        // changed.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(path, error);
    }
    // Two copies would both remove the same folder, the first while the other is still in use.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path / name; }

private:
    std::filesystem::path path;
};

// Goes through char8_t, because a path built from plain char is read in the native narrow
// encoding, which on Windows need not be UTF-8.
inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline GS::UniString ToUniString(const std::filesystem::path& path) {
#if defined(_WIN32)
    const std::wstring text = path.wstring();
    // wchar_t has 16 bits on Windows, so the units can be taken over as they are.
    return GS::UniString(reinterpret_cast<const GS::UniChar*>(text.c_str()),
                         static_cast<UInt32>(text.size()));
#else
    return GS::UniString::FromUtf8(path.string());
#endif
}

inline IO::Location LocationOf(const std::filesystem::path& path) {
    return IO::Location(ToUniString(path));
}

// A file that cannot be opened gives an empty string, the same as an empty file. Binary mode keeps
// line ends unchanged on Windows.
inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

// Replaces existing content. The parent folder must exist, since a failed open or write is not
// reported; the file is closed on return.
inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::u16string U16(std::string_view utf8) {
    return GS::UniString::FromUtf8(utf8).ToUtf16();
}

// UTF-16LE with a byte order mark, the form that Windows' own tools read without question.
inline std::string Utf16LeWithBom(std::string_view utf8) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : U16(utf8)) {
        // Low byte first: "A" becomes 41 00, and U+1F600, the surrogates D83D DE00, becomes 3D D8
        // 00 DE.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// The folder of the running test program, where the build puts its helper programs too.
inline std::filesystem::path OwnFolder() {
#if defined(_WIN32)
    // Room for the longest path Windows allows, 32767 units and a terminator, so no retry with a
    // larger buffer is needed.
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

} // namespace TestSupport
