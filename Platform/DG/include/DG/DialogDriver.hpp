// The host's side of the dialog manager: who plays the user. Every modal dialog and alert that a
// module shows is handed to the dialog driver chosen for the process; the driver acts on the live
// dialog (clicks, selections, resizes) until a close request ends the modal loop. Every dialog and
// alert also goes to the transcript, with its state when it closed and its response.
//
// Here are the driver interface and the drivers for in-process use: programmatic (callbacks, for
// tests) and cancelling (the default: cancels every dialog and answers every alert with its last
// button). The host's own drivers (scripted, interactive, real windows) are in Host/DialogDrivers.
#pragma once

#include "DG/DG.hpp"

#if defined(TRIQ_ADDON_SOURCE)
#error "DG/DialogDriver.hpp is the host's header; the add-on uses DG/DG.hpp"
#endif

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DG {

// Type codes of the stored layout.
enum class ItemKind : Int16 {
    Button = 1,
    CheckBox = 2,
    PopUp = 5,
    StaticText = 13,
    Separator = 15,
    Icon = 16,
};

// Alert types of DGAlert; WarningAlert shows a warning.
constexpr Int16 kAlertError = -1;
constexpr Int16 kAlertWarning = -2;
constexpr Int16 kAlertInformation = -3;

struct PopUpEntryState {
    GS::UniString text;
    bool enabled = true;
};

// A snapshot of one item of a live dialog.
struct ItemState {
    Int16 number = 0;
    ItemKind kind = ItemKind::StaticText;
    GS::UniString text; // button, check box and static text
    bool enabled = true;
    Int32 x = 0;
    Int32 y = 0;
    Int32 width = 0;
    Int32 height = 0;
    std::vector<PopUpEntryState> entries; // pop-up
    Int16 selectedEntry = 0;              // pop-up, 0 when none
    bool checked = false;                 // check box
    UInt16 iconId = 0;                    // icon
};

// The dialog being run, as its driver sees it. The user actions check what a user could do: an
// action the user could not take (a disabled item, a static text clicked, an entry that does not
// exist, a closed dialog) is refused, answers false and explains why in `error`.
class DG_DLL_EXPORT DialogSession {
public:
    explicit DialogSession(ModalDialog& dialog);
    DialogSession(const DialogSession&) = delete;
    DialogSession& operator=(const DialogSession&) = delete;

    // The dialog object itself, e.g. for a test to reach its own dialog class. Do not construct item
    // handles on it while it runs: events name the handle constructed last.
    ModalDialog& GetDialog() const { return dialog; }

    Int16 GetResourceId() const;
    GS::UniString GetTitle() const;
    Int32 GetWidth() const;
    Int32 GetHeight() const;
    GrowType GetGrowType() const;
    Int16 GetItemCount() const;
    // State of item `item` (from 1); a default ItemState (number 0) when there is no such item.
    ItemState GetItem(Int16 item) const;
    // Number of the first button or check box whose text equals `text`; 0 when none.
    Int16 FindItemByText(const GS::UniString& text) const;
    // The dialog as text: a header line and one line per item, as the transcript shows it.
    std::vector<std::string> Describe() const;

    // A click on a button (notifies its observers) or a check box (toggles it).
    bool Click(Int16 item, std::string* error = nullptr);
    // The user picks entry `entry` (from 1) of pop-up `item`; observers hear of a change.
    bool SelectPopUpEntry(Int16 item, Int16 entry, std::string* error = nullptr);
    // The user drags the dialog's size by the given amounts; refused when the grow type allows no
    // change in either direction that is asked for with a non-zero amount.
    bool ResizeByUser(Int32 horizontalChange, Int32 verticalChange, std::string* error = nullptr);
    // The user closes the dialog with its close box (or Escape): a close request with Cancel.
    void CloseByUser();

    bool IsCloseRequested() const;
    ModalResponse GetResponse() const; // meaningful once a close was requested

private:
    ModalDialog& dialog;
};

// One alert, as DGAlert or WarningAlert shows it. Buttons count from 1; an empty text means no
// such button. An alert without any button text shows a single "OK".
struct AlertRequest {
    Int16 alertType = kAlertError;
    GS::UniString largeText;
    GS::UniString smallText;
    GS::UniString guideText;
    GS::UniString buttons[3];

    bool HasButton(AlertResponse number) const {
        if (number < 1 || number > 3)
            return false;
        return !buttons[number - 1].IsEmpty() || (number == 1 && ButtonCount() == 0);
    }
    Int32 ButtonCount() const {
        return (buttons[0].IsEmpty() ? 0 : 1) + (buttons[1].IsEmpty() ? 0 : 1) +
               (buttons[2].IsEmpty() ? 0 : 1);
    }
    // The answer a cancelled alert gives: its last button.
    AlertResponse CancelResponse() const {
        for (AlertResponse number = 3; number > 1; --number) {
            if (!buttons[number - 1].IsEmpty())
                return number;
        }
        return 1;
    }
};

class DG_DLL_EXPORT DialogDriver {
public:
    DialogDriver() = default;
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;
    virtual ~DialogDriver();

    // Acts on the dialog until it is closed. A dialog the driver leaves open is closed with Cancel
    // by the caller, and counts as a driver error.
    virtual void RunDialog(DialogSession& session) = 0;
    // Answers an alert with the number of one of its buttons.
    virtual AlertResponse RunAlert(const AlertRequest& alert) = 0;
    // The host calls this once when its run is over: the scripted driver reports unused entries.
    virtual void Finish() {}

    // True once anything went wrong (a script error, a dialog left open); the host exits non-zero.
    bool HasError() const { return !errors.empty(); }
    const std::vector<std::string>& GetErrors() const { return errors; }
    // Records an error: written to standard error and to the transcript as "error: <message>".
    void ReportError(const std::string& message);

private:
    std::vector<std::string> errors;
};

// The process-wide driver. Null restores the default (cancelling) driver.
DG_DLL_EXPORT void SetDialogDriver(std::unique_ptr<DialogDriver> driver);
DG_DLL_EXPORT DialogDriver& GetDialogDriver();

// Cancels every dialog and answers every alert with its last button.
DG_DLL_EXPORT std::unique_ptr<DialogDriver> CreateCancellingDriver();

// In-process tests: `onDialog` acts on each dialog through the session and should close it;
// `onAlert` answers each alert. A missing callback cancels.
using DialogCallback = std::function<void(DialogSession&)>;
using AlertCallback = std::function<AlertResponse(const AlertRequest&)>;
DG_DLL_EXPORT std::unique_ptr<DialogDriver> CreateProgrammaticDriver(DialogCallback onDialog,
                                                                     AlertCallback onAlert);

// The transcript: one call per line, without the line end. Null turns it off (the default).
using TranscriptSink = std::function<void(const std::string& line)>;
DG_DLL_EXPORT void SetTranscriptSink(TranscriptSink sink);
// Writes each line to `file` (flushed at once); null turns the transcript off.
DG_DLL_EXPORT void SetTranscriptFile(std::FILE* file);
DG_DLL_EXPORT void WriteTranscriptLine(const std::string& line);

// Texts as the transcript writes them, for drivers' own lines and messages. Quote puts a text in
// double quotes with \" \\ \n \t escaped (other control bytes as \xNN).
DG_DLL_EXPORT std::string Quote(const GS::UniString& text);
DG_DLL_EXPORT std::string Quote(const std::string& utf8);
// "dialog 7001 \"Title\"".
DG_DLL_EXPORT std::string DescribeDialog(Int16 resId, const GS::UniString& title);
// An item's line, "[4] popup at 15,35 size 230x23: 1 \"Alpha\" *selected*"; without its
// geometry (" at X,Y size WxH") when `withGeometry` is false.
DG_DLL_EXPORT std::string DescribeItem(const ItemState& item, bool withGeometry = true);
// "1 (accept)", "2 (cancel)".
DG_DLL_EXPORT std::string ResponseName(ModalResponse response);

} // namespace DG
