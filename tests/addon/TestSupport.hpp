// Fixtures of the add-on's unit tests: the add-on's resources (embedded in the test program), a
// machine registry of the test's own, TRIQ Engineer installations and temporary folders.
#pragma once

#include "GS/Definitions.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A path as native text in UTF-8, the form the host's libraries take it in.
std::string NativeText(const std::filesystem::path& path);

// The folder of this test program, where the build puts every program.
std::filesystem::path TestProgramFolder();

// A folder that is removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& Path() const { return path; }
    // A native path text in UTF-8.
    std::string Text() const;

private:
    std::filesystem::path path;
};

// Points the add-on's resource module at the resources embedded in this test program.
class TestResources {
public:
    TestResources();
    ~TestResources();

private:
    GSResModule saved;
};

// The machine registry (SOFTWARE\TRIQ) as the test sets it up: empty at first. On Linux a registry
// file of the test's own; on Windows the registry of the Wine prefix, cleared before and after.
class TestRegistry {
public:
    TestRegistry();
    ~TestRegistry();
    // A sub-key of Installer\TriqEngineer, with an "InstallDir" value unless `installDir` is empty.
    void AddInstallation(const std::string& subKey, const std::optional<std::string>& installDir);
    // Installer\TriqEngineer exists, with no sub-keys.
    void AddEmptyInstallationList();

private:
    void Write();
    struct Installation {
        std::string subKey;
        std::optional<std::string> installDir;
    };
    std::vector<Installation> installations;
    bool listKey = false;
    TempFolder folder;
};

// One valid installation: a folder with a TriqEngineer.exe file, registered as sub-key "2.0".
class TestInstallation {
public:
    TestInstallation();
    std::filesystem::path Executable() const { return folder.Path() / "TriqEngineer.exe"; }
    std::string FolderText() const { return folder.Text(); }
    TestRegistry& Registry() { return registry; }

private:
    TempFolder folder;
    TestRegistry registry;
};
