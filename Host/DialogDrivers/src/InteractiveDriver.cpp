// A person plays the user at a terminal: each dialog is drawn as text and the actions of the
// scenario language are typed in, where a text naming one control needs no quotes. Mistakes are
// explained (with what there is to choose from) and asked again; end of input cancels, and every
// dialog or alert closed that way is named.
#include "Actions.hpp"
#include "DialogDrivers/DialogDrivers.hpp"

#include <cctype>
#include <cstdio>

namespace DG {

namespace {

class InteractiveDriver final : public DialogDriver {
public:
    InteractiveDriver(std::FILE* input, std::FILE* output, bool showGeometry)
        : input(input), output(output), showGeometry(showGeometry) {}

    void RunDialog(DialogSession& session) override {
        bool drawn = false;
        while (!session.IsCloseRequested()) {
            // Also when the input ended in a dialog or alert that an action here opened.
            if (inputEnded) {
                Print("(input has ended: " + DescribeDialog(session.GetResourceId(), session.GetTitle()) +
                      " is cancelled)");
                session.CloseByUser();
                return;
            }
            if (!drawn) {
                Draw(session);
                drawn = true;
            }
            std::string line;
            if (!ReadLine("> ", line)) {
                Print("(end of input: the dialog is cancelled)"); // it is drawn just above
                session.CloseByUser();
                return;
            }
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
                drawn = false;
                continue;
            }
            Impl::Action action;
            if (!Impl::ParseAction(tokens, action, error)) {
                const Unquoted unquoted = ReadUnquoted(session, tokens, action, error);
                if (unquoted == Unquoted::NotSo) {
                    Print("? " + error + " (type help for the actions)");
                    continue;
                }
                if (unquoted == Unquoted::NamesNoneOrMany) {
                    Print("? " + error);
                    continue;
                }
            }
            if (!Impl::RunAction(session, action, error, true)) {
                Print("? " + error); // the action was understood: only the dialog says no
                continue;
            }
            const bool expectation = action.kind >= Impl::Action::ExpectItemEnabled;
            if (expectation)
                Print("ok");
            else
                drawn = false; // drawn again with what the action changed, unless it closed
        }
    }

    AlertResponse RunAlert(const AlertRequest& alert) override {
        if (inputEnded) {
            Print("(input has ended: " + AlertName(alert) + " is answered with " + Answer(alert) + ")");
            return alert.CancelResponse();
        }
        Print("alert: " + Quote(alert.largeText));
        if (!alert.smallText.IsEmpty())
            Print("       " + Quote(alert.smallText));
        if (!alert.guideText.IsEmpty())
            Print("       " + Quote(alert.guideText));
        for (AlertResponse number = 1; number <= 3; ++number) {
            if (alert.HasButton(number))
                Print("  (" + std::to_string(number) + ") " + ButtonText(alert, number));
        }
        for (;;) {
            std::string line;
            if (!ReadLine("button> ", line)) {
                Print("(end of input: the alert is answered with " + Answer(alert) + ")");
                return alert.CancelResponse();
            }
            const std::string answerText = Trim(line);
            const AlertResponse answer = Match(alert, answerText);
            if (answer != 0)
                return answer;
            if (answerText == "help") {
                Print("answer with a button's number or its text: " + Buttons(alert));
                Print("end of input answers " + Answer(alert));
                continue;
            }
            if (answerText.empty())
                continue;
            Print("? the alert has no button " + Quote(answerText) + ": answer " + Buttons(alert));
        }
    }

private:
    enum class Unquoted { NotSo, Read, NamesNoneOrMany };

    static std::string ButtonText(const AlertRequest& alert, AlertResponse number) {
        return alert.ButtonCount() == 0 ? std::string("OK") : alert.buttons[number - 1].ToUtf8();
    }
    static std::string AlertName(const AlertRequest& alert) { return "the alert " + Quote(alert.largeText); }
    // The cancelled alert's answer: "2 \"Cancel\"".
    static std::string Answer(const AlertRequest& alert) {
        const AlertResponse number = alert.CancelResponse();
        return std::to_string(number) + " " + Quote(ButtonText(alert, number));
    }
    // What there is to answer: "1 \"OK\" or 2 \"Retry\"".
    static std::string Buttons(const AlertRequest& alert) {
        std::vector<std::string> buttons;
        for (AlertResponse number = 1; number <= 3; ++number) {
            if (alert.HasButton(number))
                buttons.push_back(std::to_string(number) + " " + Quote(ButtonText(alert, number)));
        }
        std::string text;
        for (std::size_t i = 0; i < buttons.size(); ++i)
            text += (i == 0 ? "" : i + 1 == buttons.size() ? " or " : ", ") + buttons[i];
        return text;
    }

    // Texts compared the way a person means them: in any case, with or without a closing "...".
    static std::string Loose(const std::string& text) {
        std::string loose = Lower(Trim(text));
        if (loose.size() > 3 && loose.ends_with("..."))
            loose.resize(loose.size() - 3);
        return Trim(loose);
    }

    // The numbers (from 1) of the `names` that `typed` names: those equal to it, or else those
    // equal to it loosely.
    static std::vector<std::size_t> Named(const std::vector<std::string>& names, const std::string& typed) {
        std::vector<std::size_t> exact;
        std::vector<std::size_t> loose;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == typed)
                exact.push_back(i + 1);
            else if (!names[i].empty() && Loose(names[i]) == Loose(typed))
                loose.push_back(i + 1);
        }
        return exact.empty() ? loose : exact;
    }

    // `click OK`, `check Don't show this dialog again. on`, `select 4 Beta`: the words after the
    // item are a text that a person left unquoted. It counts when it names one control (one
    // entry); then `action` is filled. NotSo when the line is not of that form.
    static Unquoted ReadUnquoted(const DialogSession& session, const std::vector<Impl::Token>& tokens,
                                 Impl::Action& action, std::string& error) {
        const std::string verb = tokens[0].text;
        const bool isSelect = verb == "select";
        if (tokens[0].type != Impl::Token::Word || (verb != "click" && verb != "check" && !isSelect))
            return Unquoted::NotSo;
        std::size_t first = 1;
        if (isSelect) {
            if (tokens.size() < 2 || tokens[1].type != Impl::Token::Number)
                return Unquoted::NotSo;
            first = 2;
        }
        std::vector<std::string> words;
        for (std::size_t i = first; i < tokens.size(); ++i) {
            if (tokens[i].type == Impl::Token::Text)
                return Unquoted::NotSo;
            words.push_back(tokens[i].text);
        }
        if (words.empty() || tokens[first].type != Impl::Token::Word)
            return Unquoted::NotSo;
        const std::string dialog = DescribeDialog(session.GetResourceId(), session.GetTitle());
        action = Impl::Action{};
        if (isSelect)
            return ReadUnquotedEntry(session, static_cast<Int16>(tokens[1].number),
                                     Join(words, 0, words.size()), dialog, action, error);

        // The controls the verb can act on, by number.
        const bool checkBoxesOnly = verb == "check";
        std::vector<std::string> names(static_cast<std::size_t>(std::max<Int16>(session.GetItemCount(), 0)));
        for (Int16 number = 1; number <= session.GetItemCount(); ++number) {
            const ItemState item = session.GetItem(number);
            if (item.kind == ItemKind::CheckBox || (!checkBoxesOnly && item.kind == ItemKind::Button))
                names[static_cast<std::size_t>(number) - 1] = item.text.ToUtf8();
        }
        std::string typed = Join(words, 0, words.size());
        std::vector<std::size_t> named = Named(names, typed);
        if (named.empty() && checkBoxesOnly && words.size() > 1 &&
            (words.back() == "on" || words.back() == "off")) {
            named = Named(names, Join(words, 0, words.size() - 1));
            action.hasState = !named.empty();
            action.state = words.back() == "on";
            if (!named.empty())
                typed = Join(words, 0, words.size() - 1);
        }
        const char* what = checkBoxesOnly ? "check box" : "button or check box";
        if (named.size() == 1) {
            action.kind = checkBoxesOnly ? Impl::Action::Check : Impl::Action::Click;
            action.item.number = static_cast<Int16>(named.front());
            return Unquoted::Read;
        }
        if (named.empty())
            error = dialog + " has no " + what + " " + Quote(typed) +
                    Impl::ControlChoices(session, checkBoxesOnly);
        else
            error = Quote(typed) + " names " + std::to_string(named.size()) + " items of " + dialog + " (" +
                    Numbers(named) + "): " + verb + " one by its number";
        return Unquoted::NamesNoneOrMany;
    }

    static Unquoted ReadUnquotedEntry(const DialogSession& session, Int16 popUp, const std::string& typed,
                                      const std::string& dialog, Impl::Action& action, std::string& error) {
        const ItemState item = session.GetItem(popUp);
        if (item.kind != ItemKind::PopUp)
            return Unquoted::NotSo; // the quoted form's message says what is wrong
        std::vector<std::string> names;
        for (const PopUpEntryState& entry : item.entries)
            names.push_back(entry.text.ToUtf8());
        const std::vector<std::size_t> named = Named(names, typed);
        if (named.size() == 1) {
            action.kind = Impl::Action::Select;
            action.item.number = popUp;
            action.entry = static_cast<Int16>(named.front());
            return Unquoted::Read;
        }
        const std::string popUpName = "pop-up item " + std::to_string(popUp) + " of " + dialog;
        if (named.empty())
            error = popUpName + " has no entry " + Quote(typed) + Impl::EntryChoices(item);
        else
            error = Quote(typed) + " names " + std::to_string(named.size()) + " entries of " + popUpName +
                    " (" + Numbers(named) + "): select one by its number, as #k";
        return Unquoted::NamesNoneOrMany;
    }

    static std::string Join(const std::vector<std::string>& words, std::size_t begin, std::size_t end) {
        std::string text;
        for (std::size_t i = begin; i < end; ++i)
            text += (i == begin ? "" : " ") + words[i];
        return text;
    }

    static std::string Numbers(const std::vector<std::size_t>& numbers) {
        std::string text;
        for (std::size_t i = 0; i < numbers.size(); ++i)
            text += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[i]);
        return text;
    }

    static std::string Trim(const std::string& text) {
        const std::size_t begin = text.find_first_not_of(" \t\r\n");
        if (begin == std::string::npos)
            return std::string();
        return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
    }

    static std::string Lower(std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // A button's number, or its text (quoted or not, in any case, with or without a closing "...").
    static AlertResponse Match(const AlertRequest& alert, std::string answer) {
        if (answer.size() >= 2 && answer.front() == '"' && answer.back() == '"')
            answer = answer.substr(1, answer.size() - 2);
        for (AlertResponse number = 1; number <= 3; ++number) {
            if (!alert.HasButton(number))
                continue;
            const std::string text = alert.ButtonCount() == 0 ? "OK" : alert.buttons[number - 1].ToUtf8();
            if (answer == std::to_string(number) || answer == "#" + std::to_string(number) ||
                Loose(answer) == Loose(text))
                return number;
        }
        return 0;
    }

    void Print(const std::string& line) {
        std::fputs(line.c_str(), output);
        std::fputc('\n', output);
        std::fflush(output);
    }

    // The dialog as the transcript shows it; the sizes and positions only when asked for.
    void Draw(DialogSession& session) {
        Print("");
        std::string header = DescribeDialog(session.GetResourceId(), session.GetTitle());
        if (showGeometry)
            header += " " + std::to_string(session.GetWidth()) + "x" + std::to_string(session.GetHeight());
        Print(header);
        for (Int16 number = 1; number <= session.GetItemCount(); ++number)
            Print("  " + DescribeItem(session.GetItem(number), showGeometry));
    }

    void PrintHelp() {
        Print("actions:");
        for (const std::string& line : Impl::ActionHelp())
            Print("  " + line);
        Print("  a text naming one button, check box or entry needs no quotes: click OK, select 4 Beta");
        Print("  show                          draw the dialog again");
        Print("  help                          this list");
        Print("end of input cancels the dialog");
    }

    bool ReadLine(const char* prompt, std::string& line) {
        if (!hinted) {
            Print("(type help for what you can enter; end of input cancels)");
            hinted = true;
        }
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
        std::fputc('\n', output);
        return false;
    }

    std::FILE* input;
    std::FILE* output;
    bool showGeometry;
    bool inputEnded = false;
    bool hinted = false; // the first prompt says that help exists
};

} // namespace

std::unique_ptr<DialogDriver> CreateInteractiveDriver(std::FILE* input, std::FILE* output,
                                                      bool showGeometry) {
    return std::make_unique<InteractiveDriver>(input, output, showGeometry);
}

} // namespace DG
