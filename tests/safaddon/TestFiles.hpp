// A folder of its own for each test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#if defined(_WIN32)
#include <process.h>
#define SAF_TEST_PID _getpid
#else
#include <unistd.h>
#define SAF_TEST_PID getpid
#endif

namespace SafTest {

// Owns the folder from construction to destruction. It cannot be copied, since the first copy
// destroyed would delete the folder under the other.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // Set only while a test is running, so the object must be created inside a test.
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps apart the same test run from two build folders at once.
        std::string name = std::string("saf-addon-") + std::to_string(SAF_TEST_PID()) + "-" +
                           test->test_suite_name() + "-" + test->name();
        // Names of parameterised tests contain slashes, which would otherwise make nested folders.
        for (char& c : name) {
            if (c == '/')
                c = '-';
        }
        folder = std::filesystem::temp_directory_path() / name;
        // Clears what an earlier run that was cut short may have left under the same name.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        // The overload with an error code does not throw, which a destructor must not do.
        std::filesystem::remove_all(folder, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::filesystem::path operator/(const std::filesystem::path& name) const { return folder / name; }
    const std::filesystem::path& Path() const { return folder; }

private:
    std::filesystem::path folder;
};

inline void WriteFile(const std::filesystem::path& file, const std::string& content) {
    // Binary mode keeps line ends exactly as given, which the CRLF cases need on Windows.
    std::ofstream output(file, std::ios::binary);
    output << content;
    ASSERT_TRUE(output.good()) << file;
}

// A file that cannot be opened gives an empty string, not a test failure.
inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    std::ostringstream content;
    content << input.rdbuf();
    return content.str();
}

} // namespace SafTest
