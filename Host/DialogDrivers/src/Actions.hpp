// The action language shared by the scripted and the interactive driver (see README.md).
#pragma once

#include "DG/DialogDriver.hpp"

#include <string>
#include <vector>

namespace DG::Impl {

struct Token {
    enum Type { Word, Number, Text } type = Word;
    std::string text; // a word, or the unquoted text
    long number = 0;
};

// Splits a line into words, numbers (optionally written #n) and quoted texts; a '#' that does not
// start a number begins a comment. False with `error` on an unterminated text or a bad escape.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error);

// An item named by number or by the text of a button or check box.
struct ItemRef {
    Int16 number = 0;
    bool byText = false;
    GS::UniString text;
};

struct Action {
    enum Kind {
        Click,
        Check, // toggles, or sets `state` when `hasState`
        Select,
        Resize,
        Cancel,
        ExpectItemEnabled,
        ExpectItemText,
        ExpectItemRect,
        ExpectPopUpSelected,
        ExpectPopUpEntries,
        ExpectCheck,
        ExpectSize,
    } kind = Click;
    ItemRef item;
    bool hasState = false;
    bool state = false; // check on/off, expected enabled/checked
    Int16 entry = 0;    // select / expect selected by number
    bool entryByText = false;
    GS::UniString text;               // select / expect by text, expected item text
    std::vector<GS::UniString> texts; // expected pop-up entries
    Int32 numbers[4] = {0, 0, 0, 0};  // resize h v; rect x y w h; size w h
};

// True when the line's first word is an action; then `action` is filled or `error` explains.
bool IsActionWord(const std::string& word);
bool ParseAction(const std::vector<Token>& tokens, Action& action, std::string& error);

// Performs the action on the live dialog. False with `error` when the user could not do it or an
// expectation does not hold; with `listChoices`, an item or entry that is not there is followed by
// what there is (ControlChoices, EntryChoices).
bool RunAction(DialogSession& session, const Action& action, std::string& error, bool listChoices = false);

// " (it has 1 \"OK\", 2 \"Cancel\")": the buttons and check boxes (or the check boxes alone) of
// the dialog, by number and text; " (it has none)".
std::string ControlChoices(const DialogSession& session, bool checkBoxesOnly);
// The same for the entries of a pop-up.
std::string EntryChoices(const ItemState& popUp);

// Help text for the actions, one line per entry.
std::vector<std::string> ActionHelp();

} // namespace DG::Impl
