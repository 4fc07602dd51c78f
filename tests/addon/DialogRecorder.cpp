/*
 * Installs a driver for the DG dialogs that notes what is shown and answers in the user's place.
 * The constructor sets the driver and the destructor removes it; as its callbacks write into the
 * recorder, the recorder must live as long as dialogs may appear. A dialog is noted first, then
 * handed to the test's callback, and closed afterwards if the callback left it open, so that no
 * dialog waits for a user.
 */
#include "DialogRecorder.hpp"

DialogRecorder::DialogRecorder(std::function<void(DG::DialogSession&)> onDialog,
                               DG::AlertResponse alertAnswer) {
    DG::SetDialogDriver(DG::CreateProgrammaticDriver(
        [this, onDialog](DG::DialogSession& session) {
            dialogsShown.push_back(session.GetResourceId());
            if (onDialog)
                onDialog(session);
            if (!session.IsCloseRequested())
                session.CloseByUser();
        },
        [this, alertAnswer](const DG::AlertRequest& alert) {
            AlertSeen seen{alert.alertType,
                           {alert.largeText.ToUtf8(), alert.smallText.ToUtf8(), alert.guideText.ToUtf8(),
                            alert.buttons[0].ToUtf8(), alert.buttons[1].ToUtf8(), alert.buttons[2].ToUtf8()}};
            alerts.push_back(seen);
            return alertAnswer != 0 ? alertAnswer : alert.CancelResponse();
        }));
}

DialogRecorder::~DialogRecorder() {
    DG::SetDialogDriver(nullptr);
}

std::vector<std::string> DialogRecorder::DriverErrors() const {
    return DG::GetDialogDriver().GetErrors();
}

std::vector<std::string> PopUpEntries(const DG::DialogSession& session, Int16 item) {
    const DG::ItemState state = session.GetItem(item);
    std::vector<std::string> entries;
    for (std::size_t index = 0; index < state.entries.size(); ++index) {
        std::string entry = state.entries[index].text.ToUtf8();
        if (!state.entries[index].enabled)
            entry += "(disabled)";
        // Selected entries count from 1 while the index counts from 0, so the entry at index 2 is
        // marked when selectedEntry is 3.
        if (static_cast<Int16>(index + 1) == state.selectedEntry)
            entry += "*";
        entries.push_back(entry);
    }
    return entries;
}
