// The live dialog as drivers and windows see it, the process-wide driver, window system and
// transcript, and the alerts.
#include "DialogModel.hpp"

#include <cstdio>

namespace DG {

using Impl::DialogModel;
using Impl::ItemData;

namespace {

// Connects three parties to a dialog's model: drivers act through DialogSession, windows report
// through WindowedDialog, and alerts go through Impl::RunAlert. A driver's action is checked
// against the model first, then handed to the window if there is one, or applied to the model
// directly if not. The driver, the window system and the transcript sink are process-wide, each
// held in a function-local static and replaced by its setter. An alert is offered to the window
// system before the driver, and its answer is checked and written to the transcript.
bool Refuse(std::string* error, const std::string& why) {
    if (error != nullptr)
        *error = why;
    return false;
}

std::string Name(const DialogModel& model) {
    return DescribeDialog(model.resId, model.title);
}

// Adds the text only for kinds that carry a caption, so messages about other items show just the
// number and the kind.
std::string ItemName(const ItemState& item) {
    std::string name = "item " + std::to_string(item.number) + " (" + Impl::KindName(item.kind);
    if (item.kind == ItemKind::Button || item.kind == ItemKind::CheckBox || item.kind == ItemKind::StaticText)
        name += " " + Quote(item.text);
    return name + ")";
}

// The item a user action is aimed at: it must exist, be enabled and the dialog must be open.
ItemData* Target(DialogModel& model, Int16 number, std::string* error) {
    // A requested close already counts as closed, even while the dialog is still running, so no
    // action can follow the one that closed it.
    if (!model.running || model.closeRequested) {
        Refuse(error, Name(model) + " is not open");
        return nullptr;
    }
    ItemData* item = model.Find(number);
    if (item == nullptr) {
        // The item count is part of the message so that a wrong number in a scenario is easy to
        // spot.
        Refuse(error, Name(model) + " has no item " + std::to_string(number) + " (it has " +
                          std::to_string(model.items.size()) + ")");
        return nullptr;
    }
    if (!item->state.enabled) {
        Refuse(error, ItemName(item->state) + " of " + Name(model) + " is disabled");
        return nullptr;
    }
    return item;
}

// The static is created on first use, so a driver can be set during the initialization of other
// globals without depending on the order of translation units.
std::unique_ptr<DialogDriver>& CurrentDriver() {
    static std::unique_ptr<DialogDriver> driver;
    return driver;
}

std::unique_ptr<DialogWindowSystem>& CurrentWindowSystem() {
    static std::unique_ptr<DialogWindowSystem> windows;
    return windows;
}

TranscriptSink& Transcript() {
    static TranscriptSink sink;
    return sink;
}

// Answers as a user who dismisses everything. GetDialogDriver falls back to it when no driver is
// set.
class CancellingDriver final : public DialogDriver {
public:
    void RunDialog(DialogSession& session) override { session.CloseByUser(); }
    AlertResponse RunAlert(const AlertRequest& alert) override { return alert.CancelResponse(); }
};

// Forwards to two callbacks, either of which may be empty: an empty one cancels its dialogs or
// alerts, as CancellingDriver does.
class ProgrammaticDriver final : public DialogDriver {
public:
    ProgrammaticDriver(DialogCallback onDialog, AlertCallback onAlert)
        : onDialog(std::move(onDialog)), onAlert(std::move(onAlert)) {}

    void RunDialog(DialogSession& session) override {
        if (onDialog)
            onDialog(session);
        else
            session.CloseByUser();
    }

    AlertResponse RunAlert(const AlertRequest& alert) override {
        return onAlert ? onAlert(alert) : alert.CancelResponse();
    }

private:
    DialogCallback onDialog;
    AlertCallback onAlert;
};

std::string AlertTypeName(Int16 type) {
    switch (type) {
    case kAlertError:
        return "error";
    case kAlertWarning:
        return "warning";
    case kAlertInformation:
        return "information";
    default:
        return "type " + std::to_string(type);
    }
}

// The number must be from 1 to 3, since it indexes the array as number - 1. An alert without
// buttons of its own is shown with a single "OK", whatever number is asked for.
GS::UniString ButtonText(const AlertRequest& alert, AlertResponse number) {
    if (alert.ButtonCount() == 0)
        return GS::UniString("OK");
    return alert.buttons[number - 1];
}

// Builds the one-line form used in both the transcript and error reports: type, texts, then the
// buttons in brackets. The guide text appears only when it is set, while an empty small text still
// keeps its place.
std::string DescribeAlert(const AlertRequest& alert) {
    std::string line = "alert " + AlertTypeName(alert.alertType) + ": " + Quote(alert.largeText) + " / " +
                       Quote(alert.smallText);
    if (!alert.guideText.IsEmpty())
        line += " / " + Quote(alert.guideText);
    line += " [";
    bool first = true;
    // Numbers keep their positions, so a missing button 2 leaves 1 and 3 in the list. The first
    // flag, not the number, decides on the comma.
    for (AlertResponse number = 1; number <= 3; ++number) {
        if (alert.HasButton(number)) {
            line += (first ? "" : ", ") + std::to_string(number) + " " + Quote(ButtonText(alert, number));
            first = false;
        }
    }
    return line + "]";
}

} // namespace

DialogSession::DialogSession(ModalDialog& dialog) : dialog(dialog) {}

Int16 DialogSession::GetResourceId() const {
    return dialog.GetResourceId();
}
GS::UniString DialogSession::GetTitle() const {
    return dialog.GetTitle();
}
// On a real window, what the session reads comes from the window and its controls.
Int32 DialogSession::GetWidth() const {
    // The model's size is the starting value and remains the result when there is no window.
    // ReadSize fills both dimensions, so the unused one needs a variable too.
    Int32 width = dialog.GetWidth();
    Int32 height = 0;
    if (const DialogWindow* window = dialog.GetModel().window)
        window->ReadSize(width, height);
    return width;
}
Int32 DialogSession::GetHeight() const {
    Int32 width = 0;
    Int32 height = dialog.GetHeight();
    if (const DialogWindow* window = dialog.GetModel().window)
        window->ReadSize(width, height);
    return height;
}
GrowType DialogSession::GetGrowType() const {
    return dialog.GetGrowType();
}
Int16 DialogSession::GetItemCount() const {
    return dialog.GetItemCount();
}

// An unknown number gives a default ItemState instead of an error. With a window, the model's
// state is passed to ReadItem, which returns the state to report.
ItemState DialogSession::GetItem(Int16 item) const {
    const ItemData* data = dialog.GetModel().Find(item);
    if (data == nullptr)
        return ItemState{};
    const DialogWindow* window = dialog.GetModel().window;
    return window != nullptr ? window->ReadItem(data->state) : data->state;
}

// Finds the first button or check box whose text is exactly equal, case included, and returns 0 if
// there is none. Disabled items are found as well; it is Click that refuses them.
Int16 DialogSession::FindItemByText(const GS::UniString& text) const {
    for (const ItemData& item : dialog.GetModel().items) {
        const ItemKind kind = item.state.kind;
        if ((kind == ItemKind::Button || kind == ItemKind::CheckBox) && item.state.text == text)
            return item.state.number;
    }
    return 0;
}

std::vector<std::string> DialogSession::Describe() const {
    return dialog.GetModel().Describe();
}

// Target makes the checks common to user actions, so past it the item exists, is enabled and
// belongs to an open dialog.
bool DialogSession::Click(Int16 item, std::string* error) {
    DialogModel& model = dialog.GetModel();
    ItemData* data = Target(model, item, error);
    if (data == nullptr)
        return false;
    switch (data->state.kind) {
    case ItemKind::Button:
        // With a window the click is passed on and the model is left alone here; handling it in
        // both places would count it twice.
        if (model.window != nullptr)
            model.window->Click(item);
        else
            model.NotifyButtonClicked(item);
        return true;
    case ItemKind::CheckBox:
        if (model.window != nullptr)
            model.window->Click(item);
        else
            data->state.checked = !data->state.checked;
        return true;
    default:
        return Refuse(error, ItemName(data->state) + " of " + Name(model) +
                                 " cannot be clicked: only buttons and check boxes can");
    }
}

// Entries count from 1: with three entries, 1 to 3 are accepted, while 0 and 4 are refused. The
// checks run from the item's kind to the entry's range to its enabled state, and each relies on
// the one before.
bool DialogSession::SelectPopUpEntry(Int16 item, Int16 entry, std::string* error) {
    DialogModel& model = dialog.GetModel();
    ItemData* data = Target(model, item, error);
    if (data == nullptr)
        return false;
    ItemState& state = data->state;
    if (state.kind != ItemKind::PopUp)
        return Refuse(error, ItemName(state) + " of " + Name(model) + " is not a pop-up");
    if (entry < 1 || static_cast<std::size_t>(entry) > state.entries.size())
        return Refuse(error, "pop-up " + std::to_string(item) + " of " + Name(model) + " has no entry " +
                                 std::to_string(entry) + " (it has " + std::to_string(state.entries.size()) +
                                 ")");
    // The range check above makes this index valid; entry 1 is element 0.
    const PopUpEntryState& chosen = state.entries[static_cast<std::size_t>(entry) - 1];
    // Tested before the comparison with the current selection, so picking a disabled entry is
    // refused even if it is the one shown.
    if (!chosen.enabled)
        return Refuse(error, "entry " + std::to_string(entry) + " " + Quote(chosen.text) + " of pop-up " +
                                 std::to_string(item) + " of " + Name(model) + " is disabled");
    if (state.selectedEntry == entry)
        return true; // the user picked what was shown: nothing changes
    if (model.window != nullptr) {
        model.window->SelectEntry(item, entry);
        return true;
    }
    // The old selection must be saved before it is overwritten, because the notification passes it
    // on.
    const Int16 previous = state.selectedEntry;
    state.selectedEntry = entry;
    model.NotifyPopUpChanged(item, previous);
    return true;
}

// The arguments are changes, not new sizes. Each direction needs its own grow flag, but only if
// its change is not zero: with HGrow alone, (20, 0) is accepted and (20, 5) is refused as a whole,
// before anything is resized.
bool DialogSession::ResizeByUser(Int32 horizontalChange, Int32 verticalChange, std::string* error) {
    DialogModel& model = dialog.GetModel();
    if (!model.running || model.closeRequested)
        return Refuse(error, Name(model) + " is not open");
    if (horizontalChange != 0 && (model.growType & HGrow) == 0)
        return Refuse(error, Name(model) + " cannot be resized horizontally");
    if (verticalChange != 0 && (model.growType & VGrow) == 0)
        return Refuse(error, Name(model) + " cannot be resized vertically");
    if (model.window != nullptr)
        model.window->ResizeBy(horizontalChange, verticalChange);
    else
        model.ResizePanel(horizontalChange, verticalChange);
    return true;
}

void DialogSession::CloseByUser() {
    // A window is not asked to close again once a close has been requested.
    if (DialogWindow* window = dialog.GetModel().window; window != nullptr && !IsCloseRequested())
        window->Close();
    dialog.PostCloseRequest(Cancel); // also when the window did not pass the close on
}

bool DialogSession::IsCloseRequested() const {
    return dialog.GetModel().closeRequested;
}
ModalResponse DialogSession::GetResponse() const {
    return dialog.GetModel().response;
}

// Returns a reference into the model, unlike DialogSession::GetTitle, which returns a copy.
const GS::UniString& WindowedDialog::GetTitle() const {
    return dialog.GetModel().title;
}
Int16 WindowedDialog::GetResourceId() const {
    return dialog.GetModel().resId;
}
Int32 WindowedDialog::GetWidth() const {
    return dialog.GetModel().width;
}
Int32 WindowedDialog::GetHeight() const {
    return dialog.GetModel().height;
}
GrowType WindowedDialog::GetGrowType() const {
    return dialog.GetModel().growType;
}
GSResModule WindowedDialog::GetIconResModule() const {
    return dialog.GetModel().iconResModule;
}
Int16 WindowedDialog::GetItemCount() const {
    return dialog.GetItemCount();
}

// Returns null for an unknown number. Otherwise the pointer leads into the model's own item, so it
// shows later changes and must not outlive that item.
const ItemState* WindowedDialog::FindItem(Int16 item) const {
    const ItemData* data = dialog.GetModel().Find(item);
    return data != nullptr ? &data->state : nullptr;
}

// The window reports its new absolute size, while ResizePanel takes changes. A model 400 wide and
// 300 high that is told 450 by 300 is resized by (50, 0).
void WindowedDialog::UserResized(Int32 width, Int32 height) {
    DialogModel& model = dialog.GetModel();
    model.ResizePanel(width - model.width, height - model.height);
}

// A number that is unknown or belongs to another kind of item is ignored. No enabled check is made
// here, unlike in DialogSession::Click.
void WindowedDialog::UserClickedButton(Int16 item) {
    const ItemData* data = dialog.GetModel().Find(item);
    if (data != nullptr && data->state.kind == ItemKind::Button)
        dialog.GetModel().NotifyButtonClicked(item);
}

// Takes the resulting state instead of toggling, so reporting the same state twice does no harm.
void WindowedDialog::UserSetCheckBox(Int16 item, bool checked) {
    ItemData* data = dialog.GetModel().Find(item);
    if (data != nullptr && data->state.kind == ItemKind::CheckBox)
        data->state.checked = checked;
}

// The counterpart of DialogSession::SelectPopUpEntry for choices made in a window: a choice that
// is not allowed is dropped silently, as there is no caller to explain it to.
void WindowedDialog::UserChosePopUpEntry(Int16 item, Int16 entry) {
    ItemData* data = dialog.GetModel().Find(item);
    if (data == nullptr || data->state.kind != ItemKind::PopUp)
        return;
    ItemState& state = data->state;
    // The order of the && terms matters: the element is read only after the entry is known to be
    // in range.
    const bool allowed = entry >= 1 && static_cast<std::size_t>(entry) <= state.entries.size() &&
                         state.entries[static_cast<std::size_t>(entry) - 1].enabled;
    // A report of the entry already selected stops here, so repeated reports cause no second
    // notification.
    if (!allowed || entry == state.selectedEntry)
        return;
    const Int16 previous = state.selectedEntry;
    state.selectedEntry = entry;
    dialog.GetModel().NotifyPopUpChanged(item, previous);
}

void WindowedDialog::UserClosed() {
    dialog.PostCloseRequest(Cancel);
}

DialogWindowSystem::~DialogWindowSystem() = default;

// Passing null removes the window system; dialogs then open without a window and alerts go to the
// driver.
void SetDialogWindowSystem(std::unique_ptr<DialogWindowSystem> windows) {
    CurrentWindowSystem() = std::move(windows);
}

std::unique_ptr<DialogWindow> Impl::OpenDialogWindow(ModalDialog& dialog) {
    // A null result means the dialog has no window, and the session then works on the model alone.
    return CurrentWindowSystem() ? CurrentWindowSystem()->OpenDialogWindow(dialog) : nullptr;
}

DialogDriver::~DialogDriver() = default;

// Keeps the message in the driver's list, and also writes it to standard error and the transcript,
// so it shows up next to the dialog or alert it concerns.
void DialogDriver::ReportError(const std::string& message) {
    errors.push_back(message);
    std::fprintf(stderr, "dialog driver: error: %s\n", message.c_str());
    WriteTranscriptLine("error: " + message);
}

// The previous driver is destroyed by the assignment, so references obtained from GetDialogDriver
// must not be used afterwards, and a driver must not be replaced while it is running a dialog or
// alert.
void SetDialogDriver(std::unique_ptr<DialogDriver> driver) {
    CurrentDriver() = std::move(driver);
}

// Always yields a driver: if none was set, or null was set, a cancelling one is created and kept
// for later calls.
DialogDriver& GetDialogDriver() {
    if (!CurrentDriver())
        CurrentDriver() = CreateCancellingDriver();
    return *CurrentDriver();
}

std::unique_ptr<DialogDriver> CreateCancellingDriver() {
    return std::make_unique<CancellingDriver>();
}

std::unique_ptr<DialogDriver> CreateProgrammaticDriver(DialogCallback onDialog, AlertCallback onAlert) {
    return std::make_unique<ProgrammaticDriver>(std::move(onDialog), std::move(onAlert));
}

void SetTranscriptSink(TranscriptSink sink) {
    Transcript() = std::move(sink);
}

// The file is borrowed: it is not closed here and must stay open until another sink is set. Null
// turns the transcript off.
void SetTranscriptFile(std::FILE* file) {
    if (file == nullptr) {
        Transcript() = nullptr;
        return;
    }
    // The pointer is captured by value, since the parameter is gone by the time the sink runs.
    // Flushing each line keeps the transcript complete up to the last event if the process stops
    // abruptly.
    Transcript() = [file](const std::string& line) {
        std::fputs(line.c_str(), file);
        std::fputc('\n', file);
        std::fflush(file);
    };
}

void WriteTranscriptLine(const std::string& line) {
    if (Transcript())
        Transcript()(line);
}

// Both alert functions below end here. The answer is settled first and logged last, so the
// transcript shows what the caller receives, not what a driver attempted.
AlertResponse Impl::RunAlert(const AlertRequest& alert) {
    DialogDriver& driver = GetDialogDriver();
    AlertResponse answer = 0;
    DialogWindowSystem* windows = CurrentWindowSystem().get();
    // The driver is asked directly only if there is no window system or it declines by returning
    // false. When it accepts, it fills answer itself and has the driver at hand.
    if (windows == nullptr || !windows->RunAlertWindow(alert, driver, answer))
        answer = driver.RunAlert(alert);
    // Guards the callers against an answer that names no button: if 3 comes back for an alert with
    // buttons 1 and 2, the error is reported and the cancel response is used instead.
    if (!alert.HasButton(answer)) {
        driver.ReportError(DescribeAlert(alert) + " was answered with button " + std::to_string(answer) +
                           ", which it does not have; cancelled");
        answer = alert.CancelResponse();
    }
    WriteTranscriptLine(DescribeAlert(alert) + " -> " + std::to_string(answer) + " " +
                        Quote(ButtonText(alert, answer)));
    return answer;
}

// Sets no guide text, so the transcript line leaves that part out.
AlertResponse WarningAlert(const GS::UniString& largeText, const GS::UniString& smallText,
                           const GS::UniString& button1Text, const GS::UniString& button2Text,
                           const GS::UniString& button3Text) {
    AlertRequest alert;
    alert.alertType = kAlertWarning;
    alert.largeText = largeText;
    alert.smallText = smallText;
    alert.buttons[0] = button1Text;
    alert.buttons[1] = button2Text;
    alert.buttons[2] = button3Text;
    return Impl::RunAlert(alert);
}

} // namespace DG

// The global entry point for alerts of any type. The type is passed through unchecked; one that
// AlertTypeName does not know appears in the transcript as "type" and its number.
Int16 DGAlert(Int16 alertType, const GS::UniString& largeText, const GS::UniString& smallText,
              const GS::UniString& guideText, const GS::UniString& button1Text,
              const GS::UniString& button2Text, const GS::UniString& button3Text) {
    DG::AlertRequest alert;
    alert.alertType = alertType;
    alert.largeText = largeText;
    alert.smallText = smallText;
    alert.guideText = guideText;
    alert.buttons[0] = button1Text;
    alert.buttons[1] = button2Text;
    alert.buttons[2] = button3Text;
    return static_cast<Int16>(DG::Impl::RunAlert(alert));
}
