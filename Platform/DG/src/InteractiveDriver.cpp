// A person plays the user at a terminal: each dialog is drawn as text and the actions of the
// scenario language are typed in. Mistakes are explained and asked again; end of input cancels.
#include "Actions.hpp"
#include "DialogModel.hpp"

#include <cctype>
#include <cstdio>

namespace DG {

namespace {

using Impl::Quote;

// Runs dialogs and alerts as a conversation over two streams. A dialog is drawn, then each typed
// line is split into tokens, parsed into an action and run against the session, until an action
// has requested the close. Alerts use the same line reader but take only a button as the answer.
// Both share one flag for exhausted input: once a read has found nothing more, the current request
// and later ones are cancelled without another prompt.
class InteractiveDriver final : public DialogDriver {
public:
    // The streams are borrowed: they are not closed here and must stay open as long as the driver
    // is in use.
    InteractiveDriver(std::FILE* input, std::FILE* output) : input(input), output(output) {}

    void RunDialog(DialogSession& session) override {
        if (inputEnded) {
            Print("(input has ended: " + Impl::DescribeDialog(session.GetResourceId(), session.GetTitle()) +
                  " is cancelled)");
            session.CloseByUser();
            return;
        }
        Draw(session);
        while (!session.IsCloseRequested()) {
            std::string line;
            if (!ReadLine("> ", line)) {
                Print("(end of input: the dialog is cancelled)");
                session.CloseByUser();
                return;
            }
            // Tokens and error are fresh in each round, so nothing from a rejected line leaks into
            // the next one.
            std::vector<Impl::Token> tokens;
            std::string error;
            if (!Impl::Tokenize(line, tokens, error)) {
                Print("? " + error);
                continue;
            }
            if (tokens.empty())
                continue;
            if (tokens[0].type == Impl::Token::Word && tokens[0].text == "help") {
                PrintHelp();
                continue;
            }
            if (tokens[0].type == Impl::Token::Word && tokens[0].text == "show") {
                Draw(session);
                continue;
            }
            Impl::Action action;
            // The || keeps the order: an action that did not parse is not run. Either failure
            // leaves its reason in error, and the dialog stays open for another try.
            if (!Impl::ParseAction(tokens, action, error) || !Impl::RunAction(session, action, error)) {
                Print("? " + error + " (type help for the actions)");
                continue;
            }
            // This relies on the order of the enumerators: each kind from ExpectItemEnabled
            // onwards counts as a check, which is confirmed with "ok" instead of a redraw. A new
            // action that changes the dialog must therefore be placed before it.
            const bool expectation = action.kind >= Impl::Action::ExpectItemEnabled;
            if (expectation)
                Print("ok");
            else if (!session.IsCloseRequested())
                Draw(session);
        }
    }

    AlertResponse RunAlert(const AlertRequest& alert) override {
        if (inputEnded)
            return alert.CancelResponse();
        Print("alert: " + Quote(alert.largeText));
        if (!alert.smallText.IsEmpty())
            Print("       " + Quote(alert.smallText));
        if (!alert.guideText.IsEmpty())
            Print("       " + Quote(alert.guideText));
        // Numbers are positions, not a running count: if only buttons 1 and 3 exist, they are
        // offered as 1 and 3.
        for (AlertResponse number = 1; number <= 3; ++number) {
            if (alert.HasButton(number))
                Print("  (" + std::to_string(number) + ") " +
                      (alert.ButtonCount() == 0 ? std::string("OK") : alert.buttons[number - 1].ToUtf8()));
        }
        for (;;) {
            std::string line;
            if (!ReadLine("button> ", line)) {
                Print("(end of input: the alert is cancelled)");
                return alert.CancelResponse();
            }
            // Zero means no button matched, which works because button numbers start at 1. The
            // question is then asked again.
            const AlertResponse answer = Match(alert, Trim(line));
            if (answer != 0)
                return answer;
            Print("? answer with a button's number or text");
        }
    }

private:
    // Also removes the line end that ReadLine leaves in place: " 2 \n" has its first and last kept
    // character at index 1, so the length is 1 and the result is "2".
    static std::string Trim(const std::string& text) {
        const std::size_t begin = text.find_first_not_of(" \t\r\n");
        if (begin == std::string::npos)
            return std::string();
        return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
    }

    static std::string Lower(std::string text) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF, and bytes of UTF-8 text can be negative as char.
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // A button's number, or its text (quoted or not, any case).
    static AlertResponse Match(const AlertRequest& alert, std::string answer) {
        // The length test keeps a lone quote character from being taken as both the opening and
        // the closing one.
        if (answer.size() >= 2 && answer.front() == '"' && answer.back() == '"')
            answer = answer.substr(1, answer.size() - 2);
        // Buttons are tried in ascending order and the first match wins. For button 2 with the
        // text "No", the answers 2, #2, no and "NO" in quotes all give 2.
        for (AlertResponse number = 1; number <= 3; ++number) {
            if (!alert.HasButton(number))
                continue;
            const std::string text = alert.ButtonCount() == 0 ? "OK" : alert.buttons[number - 1].ToUtf8();
            if (answer == std::to_string(number) || answer == "#" + std::to_string(number) ||
                Lower(answer) == Lower(text))
                return number;
        }
        return 0;
    }

    void Print(const std::string& line) {
        std::fputs(line.c_str(), output);
        std::fputc('\n', output);
        // Flushed per line so that the text is visible before the driver blocks on the next read.
        std::fflush(output);
    }

    void Draw(DialogSession& session) {
        Print("");
        for (const std::string& line : session.Describe())
            Print(line);
    }

    void PrintHelp() {
        Print("actions:");
        for (const std::string& line : Impl::ActionHelp())
            Print("  " + line);
        Print("  show                          draw the dialog again");
        Print("  help                          this list");
        Print("end of input cancels the dialog");
    }

    // Returns true with a line, its line end included, and false only when input ends before any
    // character. With "ok" as unterminated last input, this call returns "ok" and the next one
    // returns false and sets inputEnded.
    bool ReadLine(const char* prompt, std::string& line) {
        std::fputs(prompt, output);
        std::fflush(output);
        line.clear();
        // Byte by byte: a NUL typed at the prompt is a character of the line, not its end.
        for (int ch = std::fgetc(input); ch != EOF; ch = std::fgetc(input)) {
            line += static_cast<char>(ch);
            if (ch == '\n')
                return true;
        }
        if (!line.empty())
            return true; // a last line without its line end
        inputEnded = true;
        // Ends the line the prompt was left on, so the message that follows starts on its own
        // line.
        std::fputc('\n', output);
        return false;
    }

    std::FILE* input;
    std::FILE* output;
    bool inputEnded = false;
};

} // namespace

std::unique_ptr<DialogDriver> CreateInteractiveDriver(std::FILE* input, std::FILE* output) {
    return std::make_unique<InteractiveDriver>(input, output);
}

} // namespace DG
