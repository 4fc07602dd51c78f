/*
 * Finds the TRIQ Engineer program through the registry of the local machine and checks that its
 * file exists. A sub key of the installation list stands for the installation, its install folder
 * value gives the path, and the program name is appended. Nothing is cached, so the menu
 * registration and the command each look at the current state.
 */
#include "TriqEngineerLocator.hpp"

#include "GSPref/GSPref.hpp"
#include "GSUtils/GSUtils.hpp"

namespace {

constexpr const char* kTriqRootKey = "SOFTWARE\\TRIQ";
constexpr const char* kInstallationListKey = "Installer\\TriqEngineer";
constexpr const char* kInstallDirValue = "InstallDir";
constexpr const char* kExecutableName = "TriqEngineer.exe";

} // namespace

std::optional<IO::Location> LocateTriqEngineer() {
    GS::UniString subKeyName;
    GS::UniString installFolder;

    GSPref::IRoot* root = GSPref::OpenRootKey(GSPref::RootKeyDomain::LocalMachine, kTriqRootKey);
    if (root != nullptr) {
        // Only the installation handed over last is looked at.
        root->EnumerateSubKeys(kInstallationListKey,
                               [&subKeyName](const GS::UniString& name) { subKeyName = name; });
        if (!subKeyName.IsEmpty()) {
            // For a sub key "2.0" this gives Installer\TriqEngineer\2.0, relative to the root key.
            const GS::UniString keyPath = GS::UniString(kInstallationListKey, CC_UTF8) + "\\" + subKeyName;
            const auto narrowKeyPath =
                keyPath.ToCStr(0, GS::UniString::MaxLength, CC_UTF8, GS::UniString::ReplaceInvalidCharacters);
            root->ReadStringValue(narrowKeyPath.Get(), kInstallDirValue, &installFolder, &installFolder, 0);
        }
    }
    GSPref::CloseRootKey(&root);

    // Still empty when the root key did not open or the list held no sub key.
    if (installFolder.IsEmpty())
        return std::nullopt;
    IO::Location executable(installFolder);
    executable.AppendToLocal(IO::Name(kExecutableName));
    if (!FileExists(executable))
        return std::nullopt;
    return executable;
}
