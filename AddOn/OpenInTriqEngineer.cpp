/*
 * Exports the project to a workbook and starts TRIQ Engineer with its path. The checks on the
 * program, the stored translator and the target file run first, and the host is asked to save only
 * when all three pass. The launch follows the save, and a failure at any step ends the command
 * with an alert. The translator name is not handed to the save step, which reads it from the
 * project again.
 */
#include "OpenInTriqEngineer.hpp"

#include "AddOnMain.hpp"
#include "ExportSettingsDialog.hpp"
#include "HostServices.hpp"
#include "ResourceIds.hpp"
#include "StoredTranslatorName.hpp"
#include "TranslatorService.hpp"
#include "TriqEngineerLocator.hpp"
#include "UtilityFunctions.hpp"

#include "DG/DG.hpp"
#include "GS/Array.hpp"
#include "GSUtils/GSUtils.hpp"
#include "IO/ApplicationLauncher.hpp"
#include "IO/File.hpp"
#include "UD/DontShowAgainDialogUtils.hpp"

namespace {

constexpr Int32 kExchangeFolderId = 7;
constexpr Int16 kErrorAlertType = -1;
constexpr DG::AlertResponse kOpenExportSettingsResponse = 1;

// Indexes handed to LoadString, so they must agree with the string resource. The gap at 8 is the
// placeholder text of the export settings dialog.
enum MessageIndex : short {
    kOkText = 1,
    kNotFoundText = 2,
    kNotFoundHint = 3,
    kSaveFailedText = 4,
    kSaveFailedHint = 5,
    kLaunchFailedText = 6,
    kLaunchFailedHint = 7,
    kTranslatorWarningText = 9,
    kTranslatorWarningHint = 10,
    kExportSettingsButton = 11,
    kCancelButton = 12,
};

void ShowErrorAlert(MessageIndex text, MessageIndex hint) {
    DGAlert(kErrorAlertType, LoadString(text), LoadString(hint), GS::UniString(), LoadString(kOkText),
            GS::UniString(), GS::UniString());
}

// No accepted translator: offer the export settings; the export is not resumed either way.
GSErrCode WarnAboutTranslator() {
    const DG::AlertResponse response =
        DG::WarningAlert(LoadString(kTranslatorWarningText), LoadString(kTranslatorWarningHint),
                         LoadString(kExportSettingsButton), LoadString(kCancelButton), GS::UniString());
    // Any other response just ends the command. A translator chosen now takes effect when the
    // command is run again.
    if (response == kOpenExportSettingsResponse)
        ShowExportSettings();
    return kResultOpenFailed;
}

IO::Location ExchangeFileLocation() {
    IO::Location folderLocation;
    // The answer is not examined: the checks on the file location judge whatever comes back.
    HostServices::GetSpecialFolder(&kExchangeFolderId, &folderLocation);

    IO::Location fileLocation;
    const IO::Folder folder(folderLocation, IO::Folder::OnNotFound(0));
    const IO::Name fileName(ModuleState::exportFileName);
    const IO::File file(folder, fileName, IO::File::OnNotFound(1));
    file.GetLocation(&fileLocation);
    return fileLocation;
}

// The one guarded call: an exception of any type from the launcher is a failed launch.
GSErrCode LaunchTriqEngineer(const IO::Location& executable, const GS::Array<GS::UniString>& arguments) {
    // A code that the launcher returns passes through unchanged; only a thrown exception becomes
    // kResultOpenFailed.
    try {
        return IO::Process::ApplicationLauncher::Instance().Launch(
            executable, arguments, IO::Process::ApplicationLauncher::LaunchMode(1),
            IO::Process::ApplicationLauncher::LaunchOption(1));
    } catch (...) {
        return kResultOpenFailed;
    }
}

} // namespace

GSErrCode OpenInTriqEngineer() {
    // The menu is registered only if the program is found then; it is looked up again because it
    // may have gone since, and the launch needs its path.
    const std::optional<IO::Location> executable = LocateTriqEngineer();
    if (!executable.has_value()) {
        ShowErrorAlert(kNotFoundText, kNotFoundHint);
        return kResultOpenFailed;
    }

    const std::optional<GS::UniString> translatorName = LoadTranslatorName();
    // A stored name is not enough: the SAF add-on must still accept it. It is asked only when
    // there is a name.
    if (!translatorName.has_value() || !IsTranslatorAvailable(*translatorName))
        return WarnAboutTranslator();

    GS::Array<GS::UniString> arguments;
    const IO::Location fileLocation = ExchangeFileLocation();
    // Legality is tested first, so the write test runs only on a location the file system can
    // take.
    if (!fileLocation.IsLegalInNativeFileSystem() || !CanCreateOrWriteFile(fileLocation)) {
        ShowErrorAlert(kSaveFailedText, kSaveFailedHint);
        return kResultOpenFailed;
    }

    if (const GSErrCode saveResult = ExportSafFile(fileLocation); saveResult != 0) {
        ShowErrorAlert(kSaveFailedText, kSaveFailedHint);
        return saveResult;
    }

    // The path goes as the host writes it, with no quotes or switches added.
    GS::UniString filePath;
    fileLocation.ToPath(&filePath);
    arguments.Push(filePath);

    if (const GSErrCode launchResult = LaunchTriqEngineer(*executable, arguments); launchResult != 0) {
        ShowErrorAlert(kLaunchFailedText, kLaunchFailedHint);
        return launchResult;
    }

    // Reached only after a successful launch, so this notice never follows an error alert.
    UD::DontShowAgainDialogUtils::InvokeDontShowAgainDialog(ModuleState::resourceModule, kInformationDialogId,
                                                            GS::UniString(ModuleState::informationDialogKey),
                                                            ModuleState::resourceModule);
    return 0;
}

GSErrCode ExportSafFile(const IO::Location& fileLocation) {
    SaveTarget target{};
    target.fileType = SaveFileTypeSaf;
    // Holds the caller's address, not a copy, so the location must outlive the save call.
    target.location = &fileLocation;

    // Read from the project afresh rather than handed over by the command.
    const std::optional<GS::UniString> translatorName = LoadTranslatorName();

    SaveOptions options{};
    options.kind = SaveOptionsSafExport;
    // Without a stored name the host gets an empty one; OpenInTriqEngineer has checked the name
    // before it comes here.
    options.translatorName = translatorName.value_or(GS::UniString());
    return HostServices::SaveProjectAs(&target, &options);
}
