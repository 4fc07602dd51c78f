// Plays the user from a scenario: a list of entries, each dialog's block of actions following the
// line that names it. A dialog opened from inside a block (a nested dialog, an alert) takes the next
// entries; once it closes, the rest of the block belongs to the dialog that opened it.
#include "Actions.hpp"
#include "DialogDrivers/DialogDrivers.hpp"

#include "Triq/MessageText.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace DG {

namespace {

using Impl::Action;
using Impl::Token;

// Scenario text becomes one flat list of entries, parsed in full before a driver exists, so a
// malformed line is reported before any dialog is played. The driver then walks the list with a
// single `position` that dialogs and alerts share. Running a step can open another dialog or
// alert, which re-enters the driver and takes entries from the same place; nesting therefore
// follows the call stack and is not stored in the list. The first mismatch sets `failed`, and from
// then on entries are no longer consumed. Finish reports what is left over at the end.
struct Entry {
    enum Type { Dialog, Alert, Step } type = Step;
    int line = 0;
    std::string text; // the line as written, for messages

    bool hasId = false; // dialog
    Int16 id = 0;
    bool hasTitle = false;
    GS::UniString title;

    Int16 button = 0; // alert
    bool buttonByText = false;
    GS::UniString buttonText;
    bool hasExpect = false;
    GS::UniString expectText;

    Action action; // step
};

std::string Trim(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return std::string();
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    // "  click 1\r" has begin 2 and end 8, which gives the 7 characters "click 1".
    return text.substr(begin, end - begin + 1);
}

// `index` moves only past a part that was accepted, which fixes the order: `dialog 130 "Setup"`
// sets both id and title, while `dialog "Setup" 130` stops at the 130 as unexpected.
bool ParseDialogEntry(const std::vector<Token>& tokens, Entry& entry, std::string& error) {
    std::size_t index = 1;
    if (index < tokens.size() && tokens[index].type == Token::Number) {
        // Checked while still a long, because the cast to Int16 below could turn a larger number
        // into a different, valid-looking id.
        if (tokens[index].number < 1 || tokens[index].number > 32767) {
            error = "dialog id " + std::to_string(tokens[index].number) + " is out of range";
            return false;
        }
        entry.hasId = true;
        entry.id = static_cast<Int16>(tokens[index++].number);
    }
    if (index < tokens.size() && tokens[index].type == Token::Text) {
        entry.hasTitle = true;
        entry.title = GS::UniString::FromUtf8(tokens[index++].text);
    }
    if (!entry.hasId && !entry.hasTitle) {
        error = "dialog needs an id, a quoted title, or both";
        return false;
    }
    if (index < tokens.size()) {
        error = "unexpected \"" + tokens[index].text + "\" after the dialog's id and title";
        return false;
    }
    return true;
}

// A number outside 1 to 3 fails the second condition and ends in the same error as a missing
// button. Whether the alert really has that button is only known in RunAlert.
bool ParseAlertEntry(const std::vector<Token>& tokens, Entry& entry, std::string& error) {
    std::size_t index = 1;
    if (index < tokens.size() && tokens[index].type == Token::Text) {
        entry.buttonByText = true;
        entry.buttonText = GS::UniString::FromUtf8(tokens[index++].text);
    } else if (index < tokens.size() && tokens[index].type == Token::Number && tokens[index].number >= 1 &&
               tokens[index].number <= 3) {
        entry.button = static_cast<Int16>(tokens[index++].number);
    } else {
        error = "alert needs the button to answer with: its number (1 to 3) or its quoted text";
        return false;
    }
    if (index < tokens.size()) {
        // The size test has to stand before the read of tokens[index + 1]; the last test rejects
        // anything after the quoted text.
        if (tokens[index].type != Token::Word || tokens[index].text != "expect" ||
            index + 1 >= tokens.size() || tokens[index + 1].type != Token::Text ||
            index + 2 != tokens.size()) {
            error = "after the alert's button only expect \"text\" may follow";
            return false;
        }
        entry.hasExpect = true;
        entry.expectText = GS::UniString::FromUtf8(tokens[index + 1].text);
    }
    return true;
}

class ScriptedDriver final : public DialogDriver {
public:
    ScriptedDriver(std::string sourceName, std::vector<Entry> entries, bool leftoversAllowed)
        : sourceName(std::move(sourceName)), entries(std::move(entries)), leftoversAllowed(leftoversAllowed) {
    }

    // Takes the header entry, then runs steps until one of them closes the dialog. Once the header
    // is accepted, each way out must lower `depth` again, or the check for leftover actions at the
    // end would no longer recognise the outermost dialog.
    void RunDialog(DialogSession& session) override {
        const std::string dialog = DescribeDialog(session.GetResourceId(), session.GetTitle());
        if (failed) {
            session.CloseByUser();
            return;
        }
        if (position >= entries.size())
            return Stop(session, sourceName + ": " + dialog + " is not answered: the script has ended");
        const Entry& header = entries[position];
        // Only the parts the script gave are compared: `dialog 130` accepts any title, and with
        // both given both must match. The header is not consumed on a mismatch.
        if (header.type != Entry::Dialog || (header.hasId && header.id != session.GetResourceId()) ||
            (header.hasTitle && header.title != session.GetTitle()))
            return Stop(session,
                        At(header) + dialog + " is not answered: the script expects `" + header.text + "`");
        ++position;
        ++depth;
        // Tested before each step, so the steps after the one that closes a nested dialog stay in
        // the list for the dialog that opened it.
        while (!session.IsCloseRequested()) {
            if (position >= entries.size()) {
                --depth;
                return Stop(session,
                            sourceName + ": " + dialog +
                                " is still open at the end of the script (its block starts at line " +
                                std::to_string(header.line) + ")");
            }
            const Entry& entry = entries[position];
            if (entry.type != Entry::Step) {
                --depth;
                return Stop(session, At(entry) + dialog + " is still open where the script expects " +
                                         Cited(entry) + " (its block starts at line " +
                                         std::to_string(header.line) + ")");
            }
            // Advanced before the action runs, since a dialog or alert opened by it reads its own
            // entry at `position`. With dialog A at 0, a click at 1 and dialog B at 2, the click
            // must leave 2 there for B to find.
            ++position;
            std::string error;
            if (!Impl::RunAction(session, entry.action, error)) {
                --depth;
                return Stop(session, At(entry) + Cited(entry) + ": " + error);
            }
            // The action itself can succeed although something it opened went wrong, so its result
            // alone is not enough. The message was already reported there; this level only closes.
            if (failed) { // a dialog opened by this action failed
                --depth;
                session.CloseByUser();
                return;
            }
        }
        // Zero here means the outermost dialog has closed. In a nested one the count is still 1 or
        // more, and a step that comes next is simply the rest of the outer block.
        --depth;
        // Actions left over when a top-level dialog closes have no dialog to go to.
        if (depth == 0 && position < entries.size() && entries[position].type == Entry::Step)
            Fail(At(entries[position]) + "`" + entries[position].text + "` follows " + dialog +
                 ", which has closed (response " + ResponseName(session.GetResponse()) + ")");
    }

    // Alerts are matched by their place in the script; the text is compared only when the entry
    // has an expect. Each failure still returns the cancel response, because the caller needs an
    // answer.
    AlertResponse RunAlert(const AlertRequest& alert) override {
        const std::string shown = "alert " + Quote(alert.largeText);
        if (failed)
            return alert.CancelResponse();
        if (position >= entries.size()) {
            Fail(sourceName + ": " + shown + " is not answered: the script has ended");
            return alert.CancelResponse();
        }
        const Entry& entry = entries[position];
        if (entry.type != Entry::Alert) {
            Fail(At(entry) + shown + " is not answered: the script expects " + Cited(entry));
            return alert.CancelResponse();
        }
        // Consumed before the checks below, unlike a dialog header, so an alert with the wrong
        // text or button has used up its entry.
        ++position;
        if (entry.hasExpect && entry.expectText != alert.largeText) {
            Fail(At(entry) + "expected the alert " + Quote(entry.expectText) + ", but it is " +
                 Quote(alert.largeText));
            return alert.CancelResponse();
        }
        if (!entry.buttonByText) {
            if (alert.HasButton(entry.button))
                return entry.button;
            Fail(At(entry) + shown + " has no button " + std::to_string(entry.button));
            return alert.CancelResponse();
        }
        for (AlertResponse number = 1; number <= 3; ++number) {
            // HasButton comes first so that only an existing button's text is read. An alert
            // without button texts counts as having "OK", and the comparison is exact, including
            // case.
            if (alert.HasButton(number) &&
                (alert.ButtonCount() == 0 ? GS::UniString("OK") : alert.buttons[number - 1]) ==
                    entry.buttonText)
                return number;
        }
        Fail(At(entry) + shown + " has no button " + Quote(entry.buttonText));
        return alert.CancelResponse();
    }

    void Finish() override {
        if (finished)
            return;
        // Set before anything is reported, so a second call does nothing.
        finished = true;
        if (failed || leftoversAllowed || position >= entries.size())
            return;
        // With 10 entries and `position` 7, the message counts 3 and quotes the one at index 7.
        Fail(At(entries[position]) + std::to_string(entries.size() - position) +
             " script entries were not used, from `" + entries[position].text + "` on");
    }

private:
    std::string At(const Entry& entry) const { return sourceName + ":" + std::to_string(entry.line) + ": "; }
    // The entry's line as the script has it, escaped and cut to a readable length.
    static std::string Cited(const Entry& entry) {
        return Triq::ShownText(entry.text, Triq::kShownTextLimit, '`');
    }

    void Fail(const std::string& message) {
        // Never reset, so one script error lasts for the driver's whole life.
        failed = true;
        ReportError(message);
    }

    // Every dialog after a script error is cancelled.
    void Stop(DialogSession& session, const std::string& message) {
        // The flag is set before closing, so a dialog or alert that closing might open would
        // already find the script failed.
        Fail(message);
        session.CloseByUser();
    }

    std::string sourceName;
    std::vector<Entry> entries;
    bool leftoversAllowed;
    // Index of the next unused entry; it only grows, and nested calls move it for the outer ones
    // too.
    std::size_t position = 0;
    // Number of dialogs whose header was accepted and that are still running; alerts do not count.
    int depth = 0;
    bool failed = false;
    bool finished = false;
};

// Bytes are read unchanged in binary mode and appended to `text`, which may hold a partial file
// when the result is false.
bool ReadFile(const std::string& utf8Path, std::string& text, std::string& error) {
#if defined(_WIN32)
    const std::u16string widePath = GS::UniString::FromUtf8(utf8Path).ToUtf16();
    std::FILE* file = _wfopen(reinterpret_cast<const wchar_t*>(widePath.c_str()), L"rb");
#else
    std::FILE* file = std::fopen(utf8Path.c_str(), "rb");
#endif
    if (file == nullptr) {
        error = "cannot open the scenario file " + utf8Path + ": " + std::strerror(errno);
        return false;
    }
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart and
    // must be asked before fclose.
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed) {
        error = "cannot read the scenario file " + utf8Path;
        return false;
    }
    return true;
}

} // namespace

// Returns null with `error` at the first bad line. A text without entries still gives a driver,
// which then fails on the first dialog or alert it meets.
std::unique_ptr<DialogDriver> CreateScriptedDriver(const std::string& text, const std::string& sourceName,
                                                   std::string& error) {
    std::vector<Entry> entries;
    bool leftoversAllowed = false;
    // Editors on Windows start a UTF-8 file with a byte order mark; it is no entry.
    std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int line = 0;
    // "a\nb" has size 3, so `start` goes 0, 2, 4 and the loop ends. A text ending in a line break
    // gets one more, empty line, which yields no tokens.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // Counted before blank and comment lines are skipped, so messages match the numbering in
        // an editor.
        ++line;
        const std::string source = text.substr(start, end - start);
        start = end + 1;
        std::vector<Token> tokens;
        std::string why;
        // Gives back a nullptr that converts to the function's return type, so `return fail(...)`
        // both fills `error` and leaves.
        const auto fail = [&](const std::string& message) {
            error = sourceName + ":" + std::to_string(line) + ": " + message;
            return nullptr;
        };
        if (!Impl::Tokenize(source, tokens, why))
            return fail(why);
        if (tokens.empty())
            continue;
        if (tokens[0].type != Token::Word)
            return fail("a line starts with dialog, alert, leftovers or an action");
        Entry entry;
        entry.line = line;
        // Lines are split at '\n' alone, so a file with CRLF endings leaves a '\r' that must not
        // reach the messages.
        entry.text = Trim(source);
        const std::string& word = tokens[0].text;
        if (word == "dialog") {
            entry.type = Entry::Dialog;
            if (!ParseDialogEntry(tokens, entry, why))
                return fail(why);
        } else if (word == "alert") {
            entry.type = Entry::Alert;
            if (!ParseAlertEntry(tokens, entry, why))
                return fail(why);
        } else if (word == "leftovers") {
            if (tokens.size() != 2 || tokens[1].type != Token::Word ||
                (tokens[1].text != "allowed" && tokens[1].text != "error"))
                return fail("leftovers takes allowed or error");
            // A setting for the whole script, not an entry: it can stand on any line, and the last
            // one wins.
            leftoversAllowed = tokens[1].text == "allowed";
            continue;
        } else if (Impl::IsActionWord(word)) {
            // `entry.type` needs no assignment here, as Step is its default.
            if (!Impl::ParseAction(tokens, entry.action, why))
                return fail(why);
        } else {
            return fail("unknown entry " + Quote(word));
        }
        entries.push_back(std::move(entry));
    }
    return std::make_unique<ScriptedDriver>(sourceName, std::move(entries), leftoversAllowed);
}

// The path doubles as the source name, so parse errors and later script errors both begin with it.
std::unique_ptr<DialogDriver> LoadScriptedDriver(const std::string& utf8Path, std::string& error) {
    std::string text;
    if (!ReadFile(utf8Path, text, error))
        return nullptr;
    return CreateScriptedDriver(text, utf8Path, error);
}

} // namespace DG
