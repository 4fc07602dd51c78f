/*
 * Finds one start's record in the bytes of a start log and words it for the terminal.
 * FindStartSummary walks the complete lines in order, picks values out by key with Field and
 * ListField, which both decode strings through ReadJsonString, and returns at the first match.
 * UtcTimeText gives the text form that its `since` comparison relies on. Keys are matched as plain
 * text with the colon directly after the closing quote, not by a full JSON parse. No state is
 * kept, so a caller can search again once the log has grown.
 */
#include "TriqEngineerSummary.hpp"

#include "Triq/MessageText.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Host {

namespace {

// A JSON string at `position` (its opening quote), decoded; `position` moves past it. Only what
// the start log writes: the short escapes and \u00XX.
bool ReadJsonString(std::string_view text, std::size_t& position, std::string& value) {
    if (position >= text.size() || text[position] != '"')
        return false;
    value.clear();
    for (std::size_t i = position + 1; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '"') {
            // `position` is written only here, so a failed read leaves it where it was, while
            // `value` may already hold a partial text.
            position = i + 1;
            return true;
        }
        if (ch != '\\') {
            value += ch;
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i]) {
        case 'n':
            value += '\n';
            break;
        case 'r':
            value += '\r';
            break;
        case 't':
            value += '\t';
            break;
        case 'u': {
            // All four hex digits must lie inside the text: the last one is at i + 4.
            if (i + 4 >= text.size())
                return false;
            const unsigned long code = std::strtoul(std::string(text.substr(i + 1, 4)).c_str(), nullptr, 16);
            value += code < 0x80 ? static_cast<char>(code) : '?';
            // Skips the digits; the loop's own increment then steps past the last one.
            i += 4;
            break;
        }
        default:
            // Covers the escapes that stand for themselves, such as \" and \\.
            value += text[i];
        }
    }
    return false;
}

// The value of `"key":` in `line`: a string decoded, anything else as written.
std::optional<std::string> Field(std::string_view line, std::string_view key) {
    const std::string marker = "\"" + std::string(key) + "\":";
    const auto found = line.find(marker);
    if (found == std::string_view::npos)
        return std::nullopt;
    std::size_t position = found + marker.size();
    std::string value;
    // A string without its closing quote counts as a missing field, not as a partial value.
    if (position < line.size() && line[position] == '"')
        return ReadJsonString(line, position, value) ? std::optional<std::string>(value) : std::nullopt;
    // An unquoted value runs to the next delimiter: in `"nodes":12,"members":8` the key nodes
    // gives "12". Without a delimiter it runs to the end of the line.
    const auto end = line.find_first_of(",}]", position);
    return std::string(line.substr(position, end == std::string_view::npos ? end : end - position));
}

// The strings of the list `"key":[...]`.
std::vector<std::string> ListField(std::string_view line, std::string_view key) {
    // A missing key and an empty list both give an empty result. Reading stops at the first item
    // that is not a complete string, and the items before it are kept.
    std::vector<std::string> items;
    const std::string marker = "\"" + std::string(key) + "\":[";
    const auto found = line.find(marker);
    if (found == std::string_view::npos)
        return items;
    std::size_t position = found + marker.size();
    std::string item;
    while (ReadJsonString(line, position, item)) {
        items.push_back(item);
        if (position >= line.size() || line[position] != ',')
            break;
        ++position;
    }
    return items;
}

// A text of the log as a message shows it: escaped, cut to a readable length.
std::string Plain(std::string_view text) {
    std::string out;
    // The limit counts bytes of the raw text, before escaping, so the shown text can be longer
    // than the limit.
    Triq::AppendEscaped(out, text.substr(0, Triq::kShownTextLimit));
    return text.size() > Triq::kShownTextLimit ? out + "..." : out;
}

} // namespace

std::filesystem::path TriqEngineerStartLog(const std::filesystem::path& application) {
#if defined(_WIN32)
    // The wide lookup keeps characters of the path that the narrow code page could lose. A
    // variable set to an empty text counts as not set.
    if (const wchar_t* set = _wgetenv(L"TRIQ_ENGINEER_LOG"); set != nullptr && *set != L'\0')
        return set;
#else
    if (const char* set = std::getenv("TRIQ_ENGINEER_LOG"); set != nullptr && *set != '\0')
        return set;
#endif
    return application.parent_path() / "TriqEngineer-starts.log";
}

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor rounds down also for times before 1970, where a plain cast would round towards zero
    // and make the time of day below negative.
    const auto now = floor<milliseconds>(time);
    const auto day = floor<days>(now);
    const year_month_day date{day};
    // What is left after midnight, split into parts: 36333123 ms gives 10:05:33 and 123
    // subseconds.
    const hh_mm_ss clock{now - day};
    char text[40];
    // The zero-padded fixed widths make text order equal time order for four-digit years.
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

std::optional<std::string> FindStartSummary(std::string_view logBytes, std::string_view since,
                                            std::string_view workbookUtf8) {
    std::size_t start = 0;
    while (start < logBytes.size()) {
        const auto end = logBytes.find('\n', start);
        if (end == std::string_view::npos)
            break; // a line still being written
        const std::string_view line = logBytes.substr(start, end - start);
        start = end + 1;
        const auto time = Field(line, "time");
        const std::vector<std::string> arguments = ListField(line, "args");
        // Times are compared as text, so `since` must have the log's format; a start in the same
        // millisecond still matches. A line without a time is passed over, as is one with more
        // arguments than the workbook.
        if (!time || *time < since || arguments.size() != 1 || arguments[0] != workbookUtf8)
            continue;
        const std::string exitCode = Field(line, "exitCode").value_or("?");
        // A missing status counts as a failure to open, since only "opened" leads to the summary
        // below.
        if (Field(line, "status").value_or("") != "opened")
            return "TRIQ Engineer could not open the workbook (exit code " + exitCode +
                   "): " + Plain(Field(line, "error").value_or("no reason given"));
        std::string summary = "TRIQ Engineer opened the workbook: SAF version " +
                              Plain(Field(line, "safVersion").value_or("?")) + ", translator " +
                              Triq::ShownText(Field(line, "translator").value_or("")) + "\n";
        // Counts are shown as the log has them, without conversion to numbers; an absent one shows
        // as "?".
        summary += "  " + Field(line, "materials").value_or("?") + " material(s), " +
                   Field(line, "crossSections").value_or("?") + " cross-section(s), " +
                   Field(line, "nodes").value_or("?") + " node(s), " + Field(line, "members").value_or("?") +
                   " member(s)";
        for (const std::string& warning : ListField(line, "warnings"))
            summary += "\n  warning: " + Plain(warning);
        return summary;
    }
    return std::nullopt;
}

} // namespace Host
