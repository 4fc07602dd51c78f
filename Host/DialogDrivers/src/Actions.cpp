/*
 * Turns one line of a dialog script into an action and carries it out on an open dialog. Tokenize
 * splits the line into words, numbers and quoted texts, ParseAction reads these through a Cursor
 * into an Action, and RunAction performs it on a DialogSession or compares the dialog with what
 * the action expects. Each step returns false with a message in `error`, and the next step relies
 * on the success of the one before. Parsing does not look at the dialog, so a missing item or a
 * wrong kind of item comes up only when the action runs.
 */
#include "Actions.hpp"

#include "Triq/MessageText.hpp"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>

namespace DG::Impl {

namespace {

bool IsDigit(char c) {
    // The cast matters: isdigit is undefined for negative values, which the bytes of UTF-8 text
    // can be where char is signed.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Accepts an optional sign and decimal digits, nothing else. `value` is left alone on failure, so
// the caller can go on to treat the text as a word.
bool ParseNumber(const std::string& text, long& value) {
    // A sign counts only when something follows it. A lone "-" keeps start at 0 and fails the
    // digit test below.
    std::size_t start = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (start == text.size())
        return false;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (!IsDigit(text[i]))
            return false;
    }
    // 32 bits on every platform (long is 32 bits on Windows): a longer number is no number.
    long long parsed = 0;
    // from_chars accepts a minus but not a plus, so "+5" is read from its second character.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [end, failure] = std::from_chars(first, text.data() + text.size(), parsed);
    // 2147483647 is accepted and 2147483648 is refused, even though both fit in long long. A
    // number too long for long long fails in from_chars itself.
    if (failure != std::errc() || end != text.data() + text.size() || parsed < INT32_MIN ||
        parsed > INT32_MAX)
        return false;
    value = static_cast<long>(parsed);
    return true;
}

std::string Describe(const Token& token) {
    switch (token.type) {
    case Token::Word:
        return Triq::ShownText(token.text);
    case Token::Number:
        return "the number " + std::to_string(token.number);
    case Token::Text:
        return "the text " + Triq::ShownText(token.text);
    }
    // Reached only if the type holds none of the listed values. The switch has no default, so a
    // compiler can warn when a new token type is not handled.
    return "?";
}

// Reads the tokens of one action, with messages that say what was expected where.
class Cursor {
public:
    // Keeps references to both arguments, so they must outlive the cursor. The reading methods
    // move on only after a match; after a failure the index still points at the offending token,
    // which is what Fail describes.
    Cursor(const std::vector<Token>& tokens, std::string& error) : tokens(tokens), error(error) {}

    bool AtEnd() const { return index >= tokens.size(); }
    const Token* Peek() const { return AtEnd() ? nullptr : &tokens[index]; }

    // Returns false so that a caller can report and leave in one statement. With no token left,
    // the message speaks of the end of the line instead of reading past the vector.
    bool Fail(const std::string& what) {
        error = AtEnd() ? "expected " + what + " at the end of the line"
                        : "expected " + what + ", not " + Describe(tokens[index]);
        return false;
    }

    // A word that was read but is not one of those expected.
    bool Wrong(const std::string& word, const std::string& what) {
        // The word has already been consumed, so Fail would name the token after it.
        error = "expected " + what + ", not \"" + word + "\"";
        return false;
    }

    bool Word(std::string& word, const std::string& what) {
        if (AtEnd() || tokens[index].type != Token::Word)
            return Fail(what);
        word = tokens[index++].text;
        return true;
    }

    // Reads one of two fixed words and tells which it was. The comparison is exact, so "On" does
    // not match "on".
    bool Keyword(const char* first, const char* second, bool& isFirst) {
        if (AtEnd() || tokens[index].type != Token::Word ||
            (tokens[index].text != first && tokens[index].text != second))
            return Fail(std::string(first) + " or " + second);
        isFirst = tokens[index++].text == first;
        return true;
    }

    // Both bounds are inclusive. A number out of range is not consumed, so the message can quote
    // it: 70000 for a width gives "expected a width from 0 to 65535, not the number 70000".
    bool Number(Int32& value, const std::string& what, long minimum, long maximum) {
        if (AtEnd() || tokens[index].type != Token::Number)
            return Fail(what);
        const long number = tokens[index].number;
        if (number < minimum || number > maximum)
            return Fail(what + " from " + std::to_string(minimum) + " to " + std::to_string(maximum));
        value = static_cast<Int32>(number);
        ++index;
        return true;
    }

    bool ItemNumber(Int16& number) {
        Int32 value = 0;
        // Item numbers start at 1, and the upper bound makes the cast to Int16 lossless. 0 is thus
        // refused while parsing, which leaves it free to mean "not found" in RunAction.
        if (!Number(value, "an item number", 1, std::numeric_limits<Int16>::max()))
            return false;
        number = static_cast<Int16>(value);
        return true;
    }

    bool Text(GS::UniString& text, const std::string& what) {
        if (AtEnd() || tokens[index].type != Token::Text)
            return Fail(what);
        text = GS::UniString::FromUtf8(tokens[index++].text);
        return true;
    }

    // A number or a quoted text.
    bool NumberOrText(Int16& number, bool& byText, GS::UniString& text, const std::string& what) {
        // A quoted token is always taken as text, even if it holds digits: "3" in quotes looks for
        // a caption, a bare 3 or #3 is a number. Only the output that matches `byText` is set.
        if (!AtEnd() && tokens[index].type == Token::Text) {
            byText = true;
            return Text(text, what);
        }
        Int32 value = 0;
        if (!Number(value, what, 1, std::numeric_limits<Int16>::max()))
            return false;
        byText = false;
        number = static_cast<Int16>(value);
        return true;
    }

    // Called last by the actions with a fixed form, so that surplus words are an error rather than
    // silently ignored.
    bool End() {
        if (AtEnd())
            return true;
        error = "unexpected " + Describe(tokens[index]) + " at the end of the action";
        return false;
    }

private:
    const std::vector<Token>& tokens;
    std::string& error;
    std::size_t index = 0;
};

// The word "expect" has already been read. The next word picks the kind of check; all kinds but
// size then need an item number.
bool ParseExpect(Cursor& cursor, Action& action) {
    const char* const kinds = "item, popup, check or size after expect";
    std::string what;
    if (!cursor.Word(what, kinds))
        return false;
    // Size belongs to the whole dialog, so it is handled before an item number is demanded.
    if (what == "size") {
        action.kind = Action::ExpectSize;
        return cursor.Number(action.numbers[0], "a width", 0, 65535) &&
               cursor.Number(action.numbers[1], "a height", 0, 65535) && cursor.End();
    }
    if (what != "item" && what != "popup" && what != "check")
        return cursor.Wrong(what, kinds);
    if (!cursor.ItemNumber(action.item.number))
        return false;
    if (what == "check") {
        action.kind = Action::ExpectCheck;
        // The state is required here, unlike in the check action, where leaving it out means
        // toggle.
        return cursor.Keyword("on", "off", action.state) && cursor.End();
    }
    std::string property;
    if (what == "popup") {
        if (!cursor.Word(property, "selected or entries"))
            return false;
        if (property == "selected") {
            action.kind = Action::ExpectPopUpSelected;
            return cursor.NumberOrText(action.entry, action.entryByText, action.text,
                                       "an entry (\"text\" or #n)") &&
                   cursor.End();
        }
        if (property == "entries") {
            action.kind = Action::ExpectPopUpEntries;
            // Takes texts up to the end of the line, so no End call is needed. No texts at all is
            // valid and expects a pop-up without entries.
            while (!cursor.AtEnd()) {
                GS::UniString entry;
                if (!cursor.Text(entry, "an entry text"))
                    return false;
                action.texts.push_back(entry);
            }
            return true;
        }
        return cursor.Wrong(property, "selected or entries");
    }
    if (!cursor.Word(property, "enabled, disabled, text or rect"))
        return false;
    if (property == "enabled" || property == "disabled") {
        action.kind = Action::ExpectItemEnabled;
        // Both words share one kind of action; `state` holds which of them was written.
        action.state = property == "enabled";
        return cursor.End();
    }
    if (property == "text") {
        action.kind = Action::ExpectItemText;
        return cursor.Text(action.text, "a quoted text") && cursor.End();
    }
    if (property == "rect") {
        action.kind = Action::ExpectItemRect;
        // Positions may be negative, sizes may not. The && chain stops at the first bad number, so
        // the message is about that one.
        return cursor.Number(action.numbers[0], "x", -32768, 32767) &&
               cursor.Number(action.numbers[1], "y", -32768, 32767) &&
               cursor.Number(action.numbers[2], "a width", 0, 65535) &&
               cursor.Number(action.numbers[3], "a height", 0, 65535) && cursor.End();
    }
    return cursor.Wrong(property, "enabled, disabled, text or rect");
}

// A text of the dialog or the script in a message: escaped and cut to a readable length.
std::string Shown(const GS::UniString& text) {
    return Triq::ShownText(text.ToUtf8());
}

} // namespace

// Splits one line and replaces whatever `tokens` held. An empty line or one with just a comment
// gives true and no tokens. After a failure the tokens read so far remain, so the result must be
// checked first.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error) {
    tokens.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        if (IsSpace(line[i])) {
            ++i;
            continue;
        }
        // A # starts a comment unless a digit follows directly: "#2" is a number, "# 2" is a
        // comment. It is tested only where a token begins, so "a#b" stays one word.
        if (line[i] == '#' && !(i + 1 < line.size() && IsDigit(line[i + 1])))
            break; // comment
        Token token;
        if (line[i] == '"') {
            token.type = Token::Text;
            // Remembers the opening quote for the messages, which count columns from 1. Columns
            // are bytes, so characters of several UTF-8 bytes before it count more than once.
            const std::size_t start = i++;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    token.text += c;
                    continue;
                }
                // A backslash as the last character escapes nothing; leaving the loop with
                // `closed` false reports the missing quote.
                if (i >= line.size())
                    break;
                const char escaped = line[i++];
                switch (escaped) {
                case '"':
                case '\\':
                    token.text += escaped;
                    break;
                case 'n':
                    token.text += '\n';
                    break;
                case 't':
                    token.text += '\t';
                    break;
                default:
                    error = std::string("unknown escape \\") + escaped + " in the text starting at column " +
                            std::to_string(start + 1);
                    return false;
                }
            }
            if (!closed) {
                error = "the text starting at column " + std::to_string(start + 1) + " has no closing quote";
                return false;
            }
            // A text ends at its quote with no space needed after it, so two quoted texts written
            // together give two tokens.
            tokens.push_back(std::move(token));
            continue;
        }
        const std::size_t start = i;
        // A quote ends a word as well: click"OK" reads as the word click and the text OK. At least
        // one character is taken, so word[0] below exists.
        while (i < line.size() && !IsSpace(line[i]) && line[i] != '"')
            ++i;
        std::string word = line.substr(start, i - start);
        // The # is only a mark for a position and is dropped before the number is read: "#4" and
        // "4" give the same value.
        const std::string digits = word[0] == '#' ? word.substr(1) : word;
        if (ParseNumber(digits, token.number)) {
            token.type = Token::Number;
        } else if (word[0] == '#' || IsDigit(word[0]) ||
                   ((word[0] == '-' || word[0] == '+') && word.size() > 1)) {
            // What begins like a number must be one. "12px", "-x" and "3000000000" are refused
            // here instead of passing as words and causing a less clear message later. A lone "-"
            // or "+" remains a word.
            error = Quote(word) + " is not a number";
            return false;
        }
        // Number tokens keep their spelling too, including the #.
        token.text = std::move(word);
        tokens.push_back(std::move(token));
    }
    return true;
}

// Repeats the words that ParseAction handles, so a new action has to be added in both places.
bool IsActionWord(const std::string& word) {
    return word == "click" || word == "check" || word == "select" || word == "resize" || word == "cancel" ||
           word == "expect";
}

bool ParseAction(const std::vector<Token>& tokens, Action& action, std::string& error) {
    Cursor cursor(tokens, error);
    std::string word;
    if (!cursor.Word(word, "an action"))
        return false;
    // Clears what an earlier parse left behind, such as hasState or texts. When parsing fails
    // after this, the action is only partly filled and must not be run.
    action = Action{};
    if (word == "click" || word == "check") {
        action.kind = word == "click" ? Action::Click : Action::Check;
        if (!cursor.NumberOrText(action.item.number, action.item.byText, action.item.text,
                                 "an item (number or \"text\")"))
            return false;
        // With nothing after the item, hasState stays unset and the check box is toggled; "on" or
        // "off" asks for that state.
        if (action.kind == Action::Check && !cursor.AtEnd()) {
            action.hasState = true;
            if (!cursor.Keyword("on", "off", action.state))
                return false;
        }
        return cursor.End();
    }
    if (word == "select") {
        action.kind = Action::Select;
        return cursor.ItemNumber(action.item.number) &&
               cursor.NumberOrText(action.entry, action.entryByText, action.text,
                                   "an entry (\"text\" or #n)") &&
               cursor.End();
    }
    if (word == "resize") {
        action.kind = Action::Resize;
        if (!cursor.Number(action.numbers[0], "a horizontal change", -32768, 32767))
            return false;
        // The vertical change is optional. "resize 50" sets only numbers[0] and leaves numbers[1]
        // as the fresh Action has it.
        if (!cursor.AtEnd() && !cursor.Number(action.numbers[1], "a vertical change", -32768, 32767))
            return false;
        return cursor.End();
    }
    if (word == "cancel") {
        action.kind = Action::Cancel;
        return cursor.End();
    }
    if (word == "expect")
        return ParseExpect(cursor, action);
    error = "unknown action " + Quote(word);
    return false;
}

// Makes the tail of an error message, starting with a space so that it can be appended directly.
// Each control is listed with the number a script can use for it.
std::string ControlChoices(const DialogSession& session, bool checkBoxesOnly) {
    std::string choices;
    for (Int16 number = 1; number <= session.GetItemCount(); ++number) {
        const ItemState item = session.GetItem(number);
        if (item.kind == ItemKind::CheckBox || (!checkBoxesOnly && item.kind == ItemKind::Button))
            choices += (choices.empty() ? "" : ", ") + std::to_string(number) + " " + Quote(item.text);
    }
    return " (it has " + (choices.empty() ? std::string("none") : choices) + ")";
}

std::string EntryChoices(const ItemState& popUp) {
    std::string choices;
    // Positions are shown from 1, as the #n of select counts them, while the vector counts from 0.
    for (std::size_t i = 0; i < popUp.entries.size(); ++i)
        choices += (choices.empty() ? "" : ", ") + std::to_string(i + 1) + " " + Quote(popUp.entries[i].text);
    return " (it has " + (choices.empty() ? std::string("none") : choices) + ")";
}

// Performs the action, or for an expectation compares without changing the dialog. `listChoices`
// adds what the dialog does offer to some of the messages and has no effect on the outcome.
bool RunAction(DialogSession& session, const Action& action, std::string& error, bool listChoices) {
    const std::string dialog = DescribeDialog(session.GetResourceId(), session.GetTitle());
    Int16 number = action.item.number;
    if (action.item.byText) {
        // A text is resolved to a number first, so the code below works with numbers alone. 0
        // means that nothing matched.
        number = session.FindItemByText(action.item.text);
        if (number == 0) {
            error = dialog + " has no button or check box " + Shown(action.item.text) +
                    (listChoices ? ControlChoices(session, false) : "");
            return false;
        }
    }
    // A copy taken before the action runs. It is fetched even for actions that name no item, which
    // do not look at it.
    const ItemState item = session.GetItem(number);
    // Resize, cancel and size concern the whole dialog. Click and select name an item too, but
    // their number goes on to the session together with `error`, so they are not stopped here.
    const bool needsItem = action.kind != Action::Resize && action.kind != Action::Cancel &&
                           action.kind != Action::ExpectSize && action.kind != Action::Click &&
                           action.kind != Action::Select;
    if (needsItem && item.number == 0) {
        error = dialog + " has no item " + std::to_string(number) +
                (listChoices ? " (it has " + std::to_string(session.GetItemCount()) + ")" : "");
        return false;
    }
    const std::string itemName = "item " + std::to_string(number) + " of " + dialog;
    switch (action.kind) {
    case Action::Click:
        return session.Click(number, &error);
    case Action::Check:
        // Click may address a button as well; check insists on a check box, so that a wrong number
        // cannot press a button.
        if (item.kind != ItemKind::CheckBox) {
            error = itemName + " is not a check box";
            return false;
        }
        // The session can only click, which would flip the box. "check 5 on" therefore does
        // nothing when item 5 is already on, and clicks when it is off.
        if (action.hasState && item.checked == action.state)
            return true;
        return session.Click(number, &error);
    case Action::Select: {
        Int16 entry = action.entry;
        if (action.entryByText) {
            entry = 0;
            // Stops at the first match, so among equal texts the lowest position wins: for entries
            // A, B, B the text B gives 2.
            for (std::size_t i = 0; i < item.entries.size() && entry == 0; ++i) {
                if (item.entries[i].text == action.text)
                    entry = static_cast<Int16>(i + 1);
            }
            // Only a real pop-up gets this message. For an item of another kind, entry 0 is passed
            // on to SelectPopUpEntry.
            if (item.kind == ItemKind::PopUp && entry == 0) {
                error = "pop-up " + itemName + " has no entry " + Shown(action.text) +
                        (listChoices ? EntryChoices(item) : "");
                return false;
            }
        }
        return session.SelectPopUpEntry(number, entry, &error);
    }
    case Action::Resize:
        return session.ResizeByUser(action.numbers[0], action.numbers[1], &error);
    case Action::Cancel:
        session.CloseByUser();
        return true;
    case Action::ExpectItemEnabled:
        if (item.enabled != action.state) {
            error = "expected " + itemName + " to be " + (action.state ? "enabled" : "disabled") +
                    ", but it is " + (item.enabled ? "enabled" : "disabled");
            return false;
        }
        return true;
    case Action::ExpectItemText:
        if (item.text != action.text) {
            error = "expected " + itemName + " to say " + Shown(action.text) + ", but it says " +
                    Shown(item.text);
            return false;
        }
        return true;
    case Action::ExpectItemRect:
        // All four values must match exactly; there is no tolerance. The message prints both
        // rectangles in full, so the differing value can be seen.
        if (item.x != action.numbers[0] || item.y != action.numbers[1] || item.width != action.numbers[2] ||
            item.height != action.numbers[3]) {
            error = "expected " + itemName + " at " + std::to_string(action.numbers[0]) + "," +
                    std::to_string(action.numbers[1]) + " size " + std::to_string(action.numbers[2]) + "x" +
                    std::to_string(action.numbers[3]) + ", but it is at " + std::to_string(item.x) + "," +
                    std::to_string(item.y) + " size " + std::to_string(item.width) + "x" +
                    std::to_string(item.height);
            return false;
        }
        return true;
    case Action::ExpectPopUpSelected: {
        if (item.kind != ItemKind::PopUp) {
            error = itemName + " is not a pop-up";
            return false;
        }
        // selectedEntry counts from 1 and is checked before it is used as an index. With 3
        // entries, 3 reads entries[2], while 0 or 4 counts as no selection.
        const bool hasSelection =
            item.selectedEntry >= 1 && static_cast<std::size_t>(item.selectedEntry) <= item.entries.size();
        const GS::UniString selectedText =
            hasSelection ? item.entries[static_cast<std::size_t>(item.selectedEntry) - 1].text
                         : GS::UniString();
        // Without a selection a text cannot match, not even an empty one, since selectedText is
        // then empty as well. By number, the positions are compared directly.
        const bool matches = action.entryByText ? hasSelection && selectedText == action.text
                                                : item.selectedEntry == action.entry;
        if (!matches) {
            error = "expected pop-up " + itemName + " to have " +
                    (action.entryByText ? Shown(action.text) : "entry #" + std::to_string(action.entry)) +
                    " selected, but " +
                    (hasSelection
                         ? "entry #" + std::to_string(item.selectedEntry) + " " + Shown(selectedText) + " is"
                         : "nothing is");
            return false;
        }
        return true;
    }
    case Action::ExpectPopUpEntries: {
        // Number, order and text of the entries must all agree. The size is compared first, so the
        // loop can index both lists with i.
        bool same = item.kind == ItemKind::PopUp && item.entries.size() == action.texts.size();
        for (std::size_t i = 0; same && i < item.entries.size(); ++i)
            same = item.entries[i].text == action.texts[i];
        if (!same) {
            std::string actual;
            for (const PopUpEntryState& entry : item.entries)
                actual += (actual.empty() ? "" : " ") + Shown(entry.text);
            error = "expected pop-up " + itemName + " to hold other entries; it holds " +
                    (actual.empty() ? std::string("none") : actual);
            return false;
        }
        return true;
    }
    case Action::ExpectCheck:
        // A wrong kind of item fails whichever state was asked for, and the message then says so
        // instead of giving a state.
        if (item.kind != ItemKind::CheckBox || item.checked != action.state) {
            error = "expected check box " + itemName + " to be " + (action.state ? "on" : "off") + ", but " +
                    (item.kind != ItemKind::CheckBox ? std::string("it is not a check box")
                                                     : std::string(item.checked ? "it is on" : "it is off"));
            return false;
        }
        return true;
    case Action::ExpectSize:
        // Asks the session itself, since the size belongs to the dialog and not to the item
        // fetched above.
        if (session.GetWidth() != action.numbers[0] || session.GetHeight() != action.numbers[1]) {
            error = "expected " + dialog + " to be " + std::to_string(action.numbers[0]) + "x" +
                    std::to_string(action.numbers[1]) + ", but it is " + std::to_string(session.GetWidth()) +
                    "x" + std::to_string(session.GetHeight());
            return false;
        }
        return true;
    }
    // Reached only for a kind without a case above; it counts as a failure, and `error` is not
    // set.
    return false;
}

// Plain text for the user, separate from the parser: a change to the syntax in ParseAction or
// ParseExpect has to be repeated here.
std::vector<std::string> ActionHelp() {
    return {
        "click N | click \"text\"        click a button or check box (by number or text)",
        "check N [on|off]              toggle a check box, or set it",
        "select N \"entry\" | select N #k  pick an entry of pop-up N (by text or number)",
        "resize H [V]                  resize the dialog by H (and V) units",
        "cancel                        close the dialog with its close box (response 2)",
        "expect item N enabled|disabled | text \"t\" | rect X Y W H",
        "expect popup N selected \"t\"|#k | entries \"a\" \"b\" ...",
        "expect check N on|off,  expect size W H",
    };
}

} // namespace DG::Impl
