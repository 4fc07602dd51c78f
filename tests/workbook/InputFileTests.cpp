// The stand-in's reading of the file it is started on: regular files only, and never past the limit.
#include "InputFile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using TriqEngineer::ReadRegularFile;

namespace {

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("triq-input-test-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

} // namespace

TEST(ReadRegularFile, ReadsUpToTheLimitAndRefusesOneByteMore) {
    TempFolder folder;
    struct Case {
        std::size_t size;
        std::uint64_t limit;
        bool read;
    };
    // Sizes around the read loop's 1 MiB pieces as well as small ones.
    const Case cases[] = {
        {0, 0, true},
        {1, 0, false},
        {10, 10, true},
        {11, 10, false},
        {(1 << 20) - 1, 1 << 20, true},
        {1 << 20, 1 << 20, true},
        {(1 << 20) + 1, 1 << 20, false},
        {3 << 20, 5 << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
        std::string content(c.size, '\0');
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 7 + i / 251);
        const fs::path file = folder.Path() / "input.xlsx";
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        std::string bytes = "left from before", error;
        EXPECT_EQ(ReadRegularFile(file, c.limit, bytes, error), c.read) << error;
        if (c.read) {
            EXPECT_TRUE(bytes == content);
        } else {
            EXPECT_EQ(bytes, "");
            EXPECT_NE(error.find("the file is larger than"), std::string::npos) << error;
        }
    }
}

TEST(ReadRegularFile, NamesWhatIsNotAFile) {
    TempFolder folder;
    std::string bytes, error;
    EXPECT_FALSE(ReadRegularFile(folder.Path() / "missing.xlsx", 1 << 20, bytes, error));
    EXPECT_EQ(error, "the file does not exist");
    EXPECT_FALSE(ReadRegularFile(folder.Path(), 1 << 20, bytes, error));
    EXPECT_EQ(error, "it is a folder, not a file");
}

#ifndef _WIN32
// A file of the proc file system is regular but tells size 0, and a device tells no size at all:
// only the limit of the read loop stops them.
TEST(ReadRegularFile, StopsAtTheLimitWhatTellsNoSize) {
    std::string bytes, error;
    ASSERT_TRUE(ReadRegularFile("/proc/self/maps", 1 << 20, bytes, error)) << error;
    ASSERT_GT(bytes.size(), 64u) << "the fixture needs a file with more than it tells";
    EXPECT_FALSE(ReadRegularFile("/proc/self/maps", 64, bytes, error));
    EXPECT_NE(error.find("the file is larger than 64 bytes"), std::string::npos) << error;
    EXPECT_EQ(bytes, "");
}
#endif
