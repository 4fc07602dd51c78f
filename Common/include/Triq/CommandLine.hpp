// The command line of every program the project ships (addon-host, TriqEngineer.exe, triq-rc), on
// CLI11: each program declares its options in a CLI::App, and these helpers give all of them the
// same spellings and the same answers.
//
// - `--name=value` and `--name value` mean the same, also for an empty value; `--` ends the options;
//   a lone `-` is an argument.
// - `-h`, `--help` and `--version` print to standard output and end the run with exit 0.
// - A mistake is one line on standard error, "program: what is wrong (see --help)", and exit 2.
//
// CLI11 reads the words into the options and calls their callbacks; the words themselves are checked
// here first, because CLI11 lets `--name=` take the next word as its value and words its own
// mistakes in several ways. A value option declared with AddValue refuses a value by saying why.
#pragma once

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Triq::CommandLine {

inline constexpr int kExitUsage = 2;

// What an option's callback throws for a value it refuses: "option --name: why".
inline CLI::ValidationError Refusal(const std::string& option, const std::string& why) {
    return CLI::ValidationError("option " + option + ": " + why);
}

// The help text: the usage lines, the description, the arguments and the option groups in the order
// they were declared, and the footer, each option with its description from the table.
class HelpFormatter : public CLI::Formatter {
public:
    explicit HelpFormatter(std::string usageLines) : usage(std::move(usageLines)) { column_width(kColumn); }

    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        std::string text = usage + "\n\n" + app->get_description() + "\n";
        text += make_positionals(app);
        std::vector<std::string> groups = app->get_groups();
        // The help options last, after what the program does.
        std::stable_partition(groups.begin(), groups.end(),
                              [](const std::string& group) { return group != "Help"; });
        for (const std::string& group : groups) {
            const auto options = app->get_options([&group](const CLI::Option* option) {
                return option->get_group() == group && option->nonpositional();
            });
            if (!group.empty() && !options.empty())
                text += make_group(group, false, options);
        }
        if (!app->get_footer().empty())
            text += "\n" + app->get_footer() + "\n";
        return text;
    }

    // Descriptions are wrapped at word ends to fit the help's lines.
    std::string make_option_desc(const CLI::Option* option) const override {
        std::string wrapped;
        std::size_t lineLength = 0;
        std::string word;
        const std::string text = option->get_description() + " ";
        for (const char ch : text) {
            if (ch != ' ' && ch != '\n') {
                word += ch;
                continue;
            }
            if (word.empty())
                continue;
            if (lineLength > 0 && lineLength + 1 + word.size() > kDescriptionWidth) {
                wrapped += '\n';
                lineLength = 0;
            } else if (lineLength > 0) {
                wrapped += ' ';
                ++lineLength;
            }
            wrapped += word;
            lineLength += word.size();
            word.clear();
        }
        return wrapped;
    }

    // An argument's name says enough; the description tells how many it takes.
    std::string make_option_opts(const CLI::Option* option) const override {
        return option->get_positional() ? std::string() : CLI::Formatter::make_option_opts(option);
    }

private:
    static constexpr std::size_t kHelpWidth = 100;
    static constexpr std::size_t kColumn = 28;
    static constexpr std::size_t kDescriptionWidth = kHelpWidth - kColumn;
    std::string usage;
};

// Sets up `app` for `program`: -h/--help, --version (printing "program version"), the help layout.
// `usageLines` start with "Usage: ".
inline void Configure(CLI::App& app, const std::string& program, const std::string& version,
                      std::string usageLines) {
    app.name(program);
    app.formatter(std::make_shared<HelpFormatter>(std::move(usageLines)));
    app.get_formatter()->label("Positionals", "Arguments");
    app.set_help_flag("-h,--help", "show this text");
    app.set_version_flag("--version", program + " " + version, "show the version of " + program);
    app.get_help_ptr()->group("Help");
    app.get_option("--version")->group("Help");
}

// A value option, `name VALUE` or `name=VALUE`: `apply` takes each value given and answers an empty
// text, or why it refuses the value. A repeatable option's values reach `apply` in the order given;
// of any other option given more than once, the last value counts (as a script may add its own
// to the options it was given).
template <typename Apply>
CLI::Option* AddValue(CLI::App& app, const std::string& name, const std::string& valueName,
                      const std::string& description, Apply apply, bool repeatable = false) {
    CLI::Option* option = app.add_option_function<std::vector<std::string>>(
        name,
        [name, apply](const std::vector<std::string>& values) {
            for (const std::string& value : values)
                if (const std::string why = apply(value); !why.empty())
                    throw Refusal(name, why);
        },
        description);
    option->expected(1);
    option->allow_extra_args(false); // one word per occurrence, never the arguments after it
    option->option_text(valueName);
    option->multi_option_policy(repeatable ? CLI::MultiOptionPolicy::TakeAll
                                           : CLI::MultiOptionPolicy::TakeLast);
    return option;
}

// What a parse came to.
struct Parsed {
    enum class Outcome { Run, Help, Version, UsageError };
    Outcome outcome = Outcome::Run;
    std::string text; // Help: the help text; Version: the version line; UsageError: the message
};

// Control bytes of a word in a message, as \xHH, so that the message stays one line.
inline std::string Printable(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out;
}

// The line a usage error prints, without its line end.
inline std::string UsageErrorLine(const std::string& program, const std::string& message) {
    return program + ": " + Printable(message) + " (see --help)";
}

namespace Detail {

// The words as CLI11 must see them, or the first mistake in them. A value option takes the next word
// whatever it is; `--name=` becomes `--name` and an empty word.
inline bool CheckWords(const CLI::App& app, const std::vector<std::string>& arguments,
                       std::vector<std::string>& words, std::string& error) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        words.push_back(word);
        if (optionsEnded || word.size() < 2 || word[0] != '-')
            continue;
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const bool isLong = word[1] == '-';
        const std::size_t equals = isLong ? word.find('=') : std::string::npos;
        const std::string name = word.substr(0, equals);
        const CLI::Option* option = app.get_option_no_throw(name);
        if (option == nullptr || option->get_positional()) {
            error = "unknown option " + name;
            return false;
        }
        const bool takesValue = option->get_items_expected_max() > 0;
        if (!takesValue && equals != std::string::npos) {
            error = "option " + name + " takes no value";
            return false;
        }
        if (!takesValue)
            continue;
        if (equals != std::string::npos) {
            if (equals + 1 == word.size()) {
                words.back() = name;
                words.emplace_back();
            }
        } else if (i + 1 < arguments.size()) {
            words.push_back(arguments[++i]);
        } else {
            error = "option " + name + " needs a value (" + name + " " + option->get_option_text() + " or " +
                    name + "=" + option->get_option_text() + ")";
            return false;
        }
    }
    return true;
}

} // namespace Detail

// Parses `arguments` (without the program name, UTF-8) into the options of `app`.
inline Parsed Parse(CLI::App& app, const std::vector<std::string>& arguments) {
    std::vector<std::string> words;
    std::string error;
    if (!Detail::CheckWords(app, arguments, words, error))
        return {Parsed::Outcome::UsageError, error};
    try {
        app.parse(std::vector<std::string>(words.rbegin(), words.rend()));
    } catch (const CLI::CallForHelp&) {
        return {Parsed::Outcome::Help, app.help()};
    } catch (const CLI::CallForVersion& version) {
        return {Parsed::Outcome::Version, std::string(version.what()) + "\n"};
    } catch (const CLI::ExtrasError&) {
        const std::vector<std::string> extras = app.remaining();
        return {Parsed::Outcome::UsageError,
                "unexpected argument " + (extras.empty() ? std::string() : "\"" + extras.front() + "\"")};
    } catch (const CLI::ParseError& fault) {
        return {Parsed::Outcome::UsageError, fault.what()};
    }
    return {};
}

} // namespace Triq::CommandLine
