/*
 * Checks how LocateTriqEngineer turns registry entries and files into a location. Each test builds
 * a registry and temporary folders, calls the function and compares the path or expects nothing.
 * Together they fix the rule that only the sub-key enumerated last counts, that its InstallDir
 * must hold TriqEngineer.exe, and that the file is looked for again on each call.
 */
#include "TestSupport.hpp"

#include "TriqEngineerLocator.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The location must hold a value, since it is dereferenced unchecked; callers assert that first.
std::string PathOf(const std::optional<IO::Location>& location) {
    GS::UniString path;
    location->ToPath(&path);
    return path.ToUtf8();
}

TEST(LocateTriqEngineer, FindsTheExecutableOfAValidInstallation) {
    TestInstallation installation;
    const auto first = LocateTriqEngineer();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(PathOf(first), NativeText(installation.Executable()));
    const auto second = LocateTriqEngineer();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*first, *second);
}

TEST(LocateTriqEngineer, NoticesAnExecutableDeletedBetweenCalls) {
    TestInstallation installation;
    EXPECT_TRUE(LocateTriqEngineer().has_value());
    // The registry stays as it was, so only a fresh look at the file can change the answer. A
    // remembered result would fail here.
    std::filesystem::remove(installation.Executable());
    EXPECT_FALSE(LocateTriqEngineer().has_value());
}

// Registry states that all yield nothing, each against a folder that does hold an executable, so
// that only the registry decides.
TEST(LocateTriqEngineer, YieldsNothingForIncompleteRegistrations) {
    TempFolder valid;
    std::ofstream(valid.Path() / "TriqEngineer.exe") << "exe";
    TempFolder empty;

    struct Case {
        const char* description;
        std::function<void(TestRegistry&)> setUp;
    };
    // Where there are two sub-keys, 1.0 is valid and 2.0 is not, so a search that fell back to an
    // earlier sub-key would find the executable and fail the test.
    const Case cases[] = {
        {"no SOFTWARE\\TRIQ key", [](TestRegistry&) {}},
        {"installation list without sub-keys",
         [](TestRegistry& registry) { registry.AddEmptyInstallationList(); }},
        {"last sub-key without InstallDir",
         [&](TestRegistry& registry) {
             registry.AddInstallation("1.0", valid.Text());
             registry.AddInstallation("2.0", std::nullopt);
         }},
        {"last sub-key with an empty InstallDir",
         [&](TestRegistry& registry) {
             registry.AddInstallation("1.0", valid.Text());
             registry.AddInstallation("2.0", std::string());
         }},
        {"last sub-key names a folder without the executable",
         [&](TestRegistry& registry) {
             registry.AddInstallation("1.0", valid.Text());
             registry.AddInstallation("2.0", empty.Text());
         }},
        {"last sub-key names a folder that does not exist",
         [&](TestRegistry& registry) {
             registry.AddInstallation("1.0", valid.Text());
             registry.AddInstallation("2.0", NativeText(empty.Path() / "missing"));
         }},
    };
    for (const Case& testCase : cases) {
        // A new registry for each case keeps the entries of one from completing the next.
        TestRegistry registry;
        testCase.setUp(registry);
        EXPECT_FALSE(LocateTriqEngineer().has_value()) << testCase.description;
    }
}

TEST(LocateTriqEngineer, UsesOnlyTheSubKeyEnumeratedLast) {
    TempFolder older;
    TempFolder newer;
    // Both folders hold an executable, so the order of the sub-keys alone decides.
    std::ofstream(older.Path() / "TriqEngineer.exe") << "old";
    std::ofstream(newer.Path() / "TriqEngineer.exe") << "new";
    TestRegistry registry;
    // Sub-keys are handed over in name order ignoring case: "b-newer" comes after "A-older".
    registry.AddInstallation("b-newer", newer.Text());
    // Added second but enumerated first, so a search going by the order of registration would
    // wrongly return the older folder.
    registry.AddInstallation("A-older", older.Text());
    const auto found = LocateTriqEngineer();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(PathOf(found), NativeText(newer.Path() / "TriqEngineer.exe"));
}

} // namespace
