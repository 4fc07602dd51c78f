// A programmatic dialog driver for the add-on's tests: records every dialog and alert it meets and
// lets each test decide what the user does.
#pragma once

#include "DG/DialogDriver.hpp"

#include <functional>
#include <string>
#include <vector>

struct AlertSeen {
    Int16 alertType;
    std::vector<std::string> texts; // large, small, guide, button 1, button 2, button 3
};

class DialogRecorder {
public:
    // `onDialog` acts on each dialog; by default every dialog is cancelled. `alertAnswer` answers
    // every alert; 0 answers each with its last button, as a user who cancels.
    explicit DialogRecorder(std::function<void(DG::DialogSession&)> onDialog = nullptr,
                            DG::AlertResponse alertAnswer = 1);
    ~DialogRecorder();

    std::vector<Int16> dialogsShown;
    std::vector<AlertSeen> alerts;

    std::vector<std::string> DriverErrors() const;
};

// The state of pop-up `item` as "Text(disabled)*" entries, "*" marking the selection.
std::vector<std::string> PopUpEntries(const DG::DialogSession& session, Int16 item);
