// The host's dialog drivers, which play the user on the dialogs and alerts that modules show:
// a scenario, a person at a terminal, real windows (Host/DialogDrivers/README.md). Each is a
// DG::DialogDriver for DG::SetDialogDriver.
#pragma once

#include "DG/DialogDriver.hpp"

#include <cstdio>
#include <memory>
#include <string>

namespace DG {

// Runs the scenario `text`; `sourceName` names it in messages ("scenario.txt:12: ..."). Null, with
// `error` set ("<source>:<line>: <what>"), when the text does not parse.
std::unique_ptr<DialogDriver> CreateScriptedDriver(const std::string& text, const std::string& sourceName,
                                                   std::string& error);
// The same, reading the scenario from a file (UTF-8 path).
std::unique_ptr<DialogDriver> LoadScriptedDriver(const std::string& utf8Path, std::string& error);

// A person at a terminal: draws each dialog on `output` (with its items' sizes and positions when
// `showGeometry`) and reads actions from `input`; end of input cancels the dialog (and every later
// one, and answers every later alert with its last button), naming each.
std::unique_ptr<DialogDriver> CreateInteractiveDriver(std::FILE* input, std::FILE* output,
                                                      bool showGeometry = false);

// Real windows, in the Windows build: from now on every dialog and alert is also a top-level window
// built from its layout. The driver's actions become input to the window's controls, and what it
// reads of the dialog comes back from them. With a `picturesFolder` (UTF-8; it must exist), a PNG
// of each window is written when it is first shown and when it is about to close. False, with
// `error`, where there are no windows.
bool ShowDialogsAsWindows(const std::string& picturesFolder, std::string& error);
// A person at the windows: each dialog runs until the person closes it, each alert until a button
// is pressed. Null where there are no windows.
std::unique_ptr<DialogDriver> CreateWindowUserDriver();

} // namespace DG
