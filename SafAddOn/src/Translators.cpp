/*
 * Keeps the translator list as text: it supplies the defaults, parses and formats the preference
 * file, and loads and saves it. Loading reads the whole file into memory and hands it to the
 * parser, which fills a separate set and passes it on only when every line was accepted. A failure
 * therefore leaves the caller's set as it was. Error messages begin with "line N: ", a form that
 * the loading code relies on when it puts the file name in front.
 */
#include "Translators.hpp"

#include "Triq/AtomicFile.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Saf {

namespace {

constexpr std::string_view kVersionLine = "version 1";

// The keyword of an entry line and the rest after its single space; false when the line has
// another keyword.
bool SplitEntry(std::string_view line, std::string_view keyword, std::string_view& rest) {
    // On a line shorter than the keyword, substr gives what there is, and the comparison simply
    // fails.
    if (line.substr(0, keyword.size()) != keyword)
        return false;
    // A keyword alone is accepted and stands for an empty name.
    if (line.size() == keyword.size()) {
        rest = {};
        return true;
    }
    // Without this test "translators x" would pass as a translator entry.
    if (line[keyword.size()] != ' ')
        return false;
    rest = line.substr(keyword.size() + 1);
    return true;
}

} // namespace

TranslatorSet DefaultTranslators() {
    TranslatorSet result;
    result.names.Push("SAF Default");
    result.names.Push("SAF Analytical");
    result.names.Push("SAF Steel only");
    result.current = result.names[0];
    return result;
}

bool Contains(const GS::Array<GS::UniString>& names, const GS::UniString& name) {
    for (const GS::UniString& candidate : names) {
        if (candidate == name)
            return true;
    }
    return false;
}

GS::UniString NewTranslatorName(const GS::Array<GS::UniString>& names) {
    // Ends because the list is finite. With "Translator 1" and "Translator 3" listed, the result
    // is "Translator 2".
    for (UInt32 number = 1;; ++number) {
        const GS::UniString candidate = GS::UniString::FromUtf8("Translator " + std::to_string(number));
        if (!Contains(names, candidate))
            return candidate;
    }
}

bool ParseTranslators(std::string_view text, TranslatorSet& result, std::string& error) {
    // Skips a UTF-8 byte order mark, which would otherwise become part of the first line and spoil
    // the version entry.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    TranslatorSet parsed;
    bool versionSeen = false;
    bool currentSeen = false;
    UInt32 lineNumber = 0;
    USize start = 0;
    while (start < text.size()) {
        ++lineNumber;
        const USize end = text.find('\n', start);
        // On a last line without a newline, npos serves as the length and takes all that remains.
        std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        // Returns false so that a caller can set the message and leave in one statement.
        const auto fail = [&](const std::string& message) {
            error = "line " + std::to_string(lineNumber) + ": " + message;
            return false;
        };
        // Skipped lines have already been counted, so the numbers in messages match the file.
        if (line.empty() || line.front() == '#')
            continue;
        if (!versionSeen) {
            if (line != kVersionLine)
                return fail("expected \"" + std::string(kVersionLine) + "\" as the first entry");
            versionSeen = true;
            continue;
        }
        std::string_view name;
        GS::UniString value;
        if (SplitEntry(line, "translator", name)) {
            if (!GS::UniString::TryFromUtf8(name, value))
                return fail("the translator name is not valid UTF-8");
            parsed.names.Push(value);
        } else if (SplitEntry(line, "current", name)) {
            if (currentSeen)
                return fail("a second \"current\" entry");
            if (!GS::UniString::TryFromUtf8(name, value))
                return fail("the current translator's name is not valid UTF-8");
            parsed.current = value;
            currentSeen = true;
        } else {
            // Without a space in the line, find gives npos and the whole line is quoted as the
            // keyword.
            const std::string_view keyword = line.substr(0, line.find(' '));
            return fail("unknown entry \"" + std::string(keyword) + "\" (expected translator or current)");
        }
    }
    // Also reached when the text holds nothing but comments and blank lines.
    if (!versionSeen) {
        error = "line 1: the file is empty; expected \"" + std::string(kVersionLine) + "\"";
        return false;
    }
    // With neither a current entry nor any translator, the current name stays empty.
    if (!currentSeen && !parsed.names.IsEmpty())
        parsed.current = parsed.names[0];
    result = std::move(parsed);
    return true;
}

// The current entry is written even when it names the first translator. Comments of a loaded file
// are lost on saving, as the set holds names only.
std::string FormatTranslators(const TranslatorSet& translators) {
    std::string text = "# SAF translators of the SAF add-on\n";
    text += kVersionLine;
    text += '\n';
    for (const GS::UniString& name : translators.names)
        text += "translator " + name.ToUtf8() + '\n';
    text += "current " + translators.current.ToUtf8() + '\n';
    return text;
}

// Gives UTF-8 whatever the platform's native path encoding is; the copy turns char8_t into the
// char that messages and std::string use.
std::string PathText(const std::filesystem::path& file) {
    const std::u8string text = file.u8string();
    return std::string(text.begin(), text.end());
}

LoadResult LoadTranslatorFile(const std::filesystem::path& file, TranslatorSet& result, std::string& error) {
    std::error_code status;
    // Missing is reported only when the system is certain. If the check itself fails, the attempt
    // to open the file decides.
    if (!std::filesystem::exists(file, status) && !status)
        return LoadResult::Missing;

    std::ifstream input(file, std::ios::binary);
    if (!input) {
        error = PathText(file) + ": cannot be opened for reading";
        return LoadResult::Failed;
    }
    std::ostringstream content;
    // An empty file sets the fail bit of content, not of input, so it passes the check below and
    // is reported by the parser.
    content << input.rdbuf();
    if (input.bad()) {
        error = PathText(file) + ": cannot be read";
        return LoadResult::Failed;
    }
    std::string parseError;
    if (!ParseTranslators(content.str(), result, parseError)) {
        // "line N: ..." becomes "<file>:N: ..."
        error = PathText(file) + ":" + parseError.substr(5);
        return LoadResult::Failed;
    }
    return LoadResult::Loaded;
}

bool SaveTranslatorFile(const std::filesystem::path& file, const TranslatorSet& translators,
                        std::string& error) {
    return Triq::WriteFileAtomically(file, FormatTranslators(translators), error);
}

} // namespace Saf
