// Stand-in for TRIQ Engineer: opens the SAF workbook named by its only argument, prints what it
// found and records the start in a log, so that tests can see how the add-on launched it.
#include "InputFile.hpp"
#include "TriqVersion.hpp"
#include "Utf8.hpp"
#include "WorkbookReader.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// These numbers are written out again in kHelp, so the two have to change together. The size limit
// below is 1,073,741,824 bytes, the 1 GiB that the help text names.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitUnreadable = 3;
constexpr int kExitNotSaf = 4;
constexpr std::uintmax_t kMaxFileSize = std::uintmax_t(1) << 30;

constexpr std::string_view kHelp =
    "Usage: TriqEngineer.exe <workbook.xlsx>\n"
    "       TriqEngineer.exe -h | --help | --version\n"
    "\n"
    "Stand-in for TRIQ Engineer. Opens the SAF workbook (.xlsx) given as the only argument and\n"
    "prints its sheets, SAF version, translator and the counts of materials, cross-sections,\n"
    "nodes and members.\n"
    "\n"
    "Every start is appended as one JSON object per line (time, pid, working folder, arguments,\n"
    "exit code, summary or error) to the file named by the environment variable TRIQ_ENGINEER_LOG,\n"
    "or else to TriqEngineer-starts.log beside this program.\n"
    "\n"
    "Exit codes: 0 opened (or help or version shown), 2 wrong arguments, 3 file missing or unreadable\n"
    "(or over 1 GiB), 4 not an SAF workbook or one past the reader's limits: a part over 256 MiB (1 GiB\n"
    "all parts together), elements nested deeper than 256 levels, a tag longer than 16 MiB, a string\n"
    "longer than 1 MiB, more than 64 MiB of cells and strings to keep.\n";

// The two forms are not interchangeable: utf8 may hold U+FFFD where the argument was malformed, so
// a path rebuilt from it could name another file.
struct Argument {
    std::string utf8;           // for messages and the log
    std::filesystem::path path; // for opening, exactly as received
};

#ifdef _WIN32
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string NativeToUtf8(std::wstring_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast keeps the 16 bits of the code unit, so the surrogate tests below compare plain
        // unsigned values.
        std::uint32_t unit = static_cast<std::uint16_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // A surrogate pair gives one code point. For D834 DD1E the high half adds 0x34 << 10 =
            // 0xD000 and the low half 0x11E, which with 0x10000 makes U+1D11E. A high surrogate at
            // the very end fails the i + 1 test above and is replaced instead.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<std::uint16_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            unit = 0xFFFD;
        }
        TriqEngineer::AppendUtf8(out, unit);
    }
    return out;
}
#else
// Bytes that are not UTF-8 become U+FFFD, so the log stays valid JSON.
std::string NativeToUtf8(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte fixes the length. Continuation bytes, C0 and C1 (which could only begin
        // overlong forms) and F5 upwards give 0, which marks the byte as invalid.
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        std::uint32_t code = length == 1   ? lead
                             : length == 2 ? lead & 0x1F
                             : length == 3 ? lead & 0x0F
                                           : lead & 0x07;
        // This has to be settled before the loop, which reads text[i + k]: a sequence cut off by
        // the end of the text must not be read past it.
        bool ok = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; ok && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            ok = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Refuses overlong forms, values past U+10FFFF and surrogates. E0 80 AF, for example,
        // decodes to 0x2F, which is below 0x800 and so has no valid three-byte form. F4 90 80 80
        // decodes to 0x110000 and is refused too.
        ok = ok && !(length == 3 && code < 0x800) && !(length == 4 && code < 0x10000) && code <= 0x10FFFF &&
             !(code >= 0xD800 && code <= 0xDFFF);
        if (ok) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            TriqEngineer::AppendUtf8(out, 0xFFFD);
            // Only one byte is skipped, so a good character right after a broken one survives: C3
            // 41 gives U+FFFD and then 'A'.
            ++i;
        }
    }
    return out;
}
#endif

std::string PathToUtf8(const std::filesystem::path& path) {
    return NativeToUtf8(path.native());
}

// Returns the text as a quoted JSON string. Bytes from 0x80 up pass through unchanged, so the
// caller has to supply UTF-8.
std::string Json(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x",
                              static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + Json(items[i]);
    return out + "]";
}

// ISO 8601 in UTC with milliseconds.
std::string NowUtc() {
    using namespace std::chrono;
    // Rounding down to whole milliseconds first leaves a remainder that prints in exactly three
    // digits. Taking the day off then leaves the time since midnight UTC.
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return buffer;
}

// The program file this process runs, as the system reports it.
std::filesystem::path ExecutablePath() {
#ifdef _WIN32
    // The buffer has room for the longest path Windows allows. The call returns the length without
    // the terminator, or 0 on failure, so the resize leaves either the exact path or an empty one.
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return std::filesystem::path(buffer);
#else
    std::error_code ec;
    // With the error code overload a failure gives an empty path rather than an exception, so a
    // start can still be logged.
    return std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
}

std::filesystem::path ExecutableFolder() {
    return ExecutablePath().parent_path();
}

// A variable that is set but empty counts as not set. If the program's own path is unknown, the
// folder is empty and the log name becomes relative to the working folder.
std::filesystem::path LogPath() {
#ifdef _WIN32
    if (const wchar_t* value = _wgetenv(L"TRIQ_ENGINEER_LOG"); value && *value)
        return value;
#else
    if (const char* value = std::getenv("TRIQ_ENGINEER_LOG"); value && *value)
        return value;
#endif
    return ExecutableFolder() / "TriqEngineer-starts.log";
}

long ProcessId() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

// One write per line, so that lines of concurrent starts do not interleave.
bool AppendLine(const std::filesystem::path& file, const std::string& line) {
#ifdef _WIN32
    // Append mode puts the line after what is already in the file. The folder is not created, so a
    // missing one makes the open fail.
    FILE* out = _wfopen(file.c_str(), L"ab");
#else
    FILE* out = std::fopen(file.c_str(), "ab");
#endif
    if (!out)
        return false;
    const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    // The file is closed first and the earlier result tested second, so the handle is released
    // after a short write as well. A failing close counts as failure because buffered bytes may
    // reach the file only then.
    return std::fclose(out) == 0 && written;
}

// The result of one start, from which Main and LogLine work. A non-empty error marks a failure,
// and summary is set only for "opened". Run and Fail fill the members by position, so their order
// must not change without those lists.
struct Outcome {
    int exitCode = kExitOk;
    std::string status; // "opened", "help", "version" or "error"
    std::string error;
    std::string file;
    std::optional<TriqEngineer::SafSummary> summary;
};

Outcome Fail(int code, std::string message, std::string file = {}) {
    return {code, "error", std::move(message), std::move(file), std::nullopt};
}

bool ReadFile(const std::filesystem::path& path, std::string& bytes, std::string& error) {
    return TriqEngineer::ReadRegularFile(path, kMaxFileSize, bytes, error);
}

// Decides the outcome without printing: text for standard output is collected in out, which stays
// empty on failure. Help and version are looked for first and win wherever they stand; of the two,
// the one further left counts.
Outcome Run(const std::vector<Argument>& args, std::string& out) {
    for (const Argument& arg : args) {
        if (arg.utf8 == "--help" || arg.utf8 == "-h") {
            out += kHelp;
            return {kExitOk, "help", {}, {}, std::nullopt};
        }
        if (arg.utf8 == "--version") {
            out += std::string("TriqEngineer.exe ") + Triq::kVersion + "\n";
            return {kExitOk, "version", {}, {}, std::nullopt};
        }
    }
    // Runs before the count is checked, so "--foo a b" is reported as an unknown option and not as
    // three arguments. A lone "-" passes as a file name, while a workbook whose name begins with
    // '-' has to be given with a folder, as in "./-a.xlsx".
    for (const Argument& arg : args)
        if (arg.utf8.size() > 1 && arg.utf8[0] == '-')
            return Fail(kExitUsage, "unknown option " + arg.utf8 + " (see --help)");
    if (args.size() != 1)
        return Fail(kExitUsage, "expected exactly one argument, the SAF workbook to open, but got " +
                                    std::to_string(args.size()) + " (see --help)");
    const Argument& file = args.front();
    std::string bytes, problem;
    if (!ReadFile(file.path, bytes, problem))
        return Fail(kExitUnreadable, "cannot read '" + file.utf8 + "': " + problem, file.utf8);
    TriqEngineer::Workbook workbook;
    // The bytes are handed over here and must not be used afterwards. SummaryColumns limits what
    // is kept to the columns SummarizeSaf reads.
    if (!TriqEngineer::ReadWorkbook(std::move(bytes), workbook, problem, TriqEngineer::SummaryColumns))
        return Fail(kExitNotSaf, "'" + file.utf8 + "' is not a readable workbook: " + problem, file.utf8);
    TriqEngineer::SafSummary summary;
    // The problem text completes the sentence after "is", so the messages of SummarizeSaf have to
    // begin like "not an SAF workbook".
    if (!TriqEngineer::SummarizeSaf(workbook, summary, problem))
        return Fail(kExitNotSaf, "'" + file.utf8 + "' is " + problem, file.utf8);

    out += "Opened SAF workbook: " + file.utf8 + "\n";
    out += "SAF version: " + summary.safVersion + "\n";
    out += "Translator: " + (summary.translator.empty() ? std::string("(none)") : summary.translator) + "\n";
    out += "Sheets:";
    for (const std::string& name : summary.sheetNames)
        out += " " + name;
    out += "\n";
    out += "Materials: " + std::to_string(summary.materials) + "\n";
    out += "Cross-sections: " + std::to_string(summary.crossSections) + "\n";
    out += "Nodes: " + std::to_string(summary.nodes) + "\n";
    out += "Members: " + std::to_string(summary.members) + "\n";
    for (const std::string& warning : summary.warnings)
        out += "Warning: " + warning + "\n";
    return {kExitOk, "opened", {}, file.utf8, std::move(summary)};
}

// Builds one JSON object and its line end. Json escapes line breaks inside values, so the final
// one is the only one in the line. The keys error and summary are left out when there is nothing
// to report, and cwd is empty when the working folder cannot be determined.
std::string LogLine(const std::vector<Argument>& args, const Outcome& outcome) {
    std::vector<std::string> texts;
    for (const Argument& arg : args)
        texts.push_back(arg.utf8);
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    std::string line = "{\"time\":" + Json(NowUtc()) + ",\"pid\":" + std::to_string(ProcessId()) +
                       ",\"exe\":" + Json(PathToUtf8(ExecutablePath())) +
                       ",\"cwd\":" + Json(ec ? std::string() : PathToUtf8(cwd)) +
                       ",\"args\":" + JsonList(texts) + ",\"exitCode\":" + std::to_string(outcome.exitCode) +
                       ",\"status\":" + Json(outcome.status);
    if (!outcome.error.empty())
        line += ",\"error\":" + Json(outcome.error);
    if (outcome.summary) {
        const auto& s = *outcome.summary;
        line += ",\"summary\":{\"file\":" + Json(outcome.file) + ",\"safVersion\":" + Json(s.safVersion) +
                ",\"translator\":" + Json(s.translator) + ",\"sheets\":" + JsonList(s.sheetNames) +
                ",\"materials\":" + std::to_string(s.materials) +
                ",\"crossSections\":" + std::to_string(s.crossSections) +
                ",\"nodes\":" + std::to_string(s.nodes) + ",\"members\":" + std::to_string(s.members) +
                ",\"warnings\":" + JsonList(s.warnings) + "}";
    }
    return line + "}\n";
}

// The log line is written after Run because it records the outcome. A log that cannot be written
// is reported on standard error but leaves the exit code as Run set it.
int Main(const std::vector<Argument>& args) {
    std::string out;
    const Outcome outcome = Run(args, out);
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Flushed before anything goes to standard error, so the two keep their order when both lead
    // to the same place.
    std::fflush(stdout);
    if (!outcome.error.empty())
        std::fprintf(stderr, "TriqEngineer: %s\n", outcome.error.c_str());
    const std::filesystem::path log = LogPath();
    if (!AppendLine(log, LogLine(args, outcome)))
        std::fprintf(stderr, "TriqEngineer: cannot append to the start log '%s'\n", PathToUtf8(log).c_str());
    return outcome.exitCode;
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    // The output is UTF-8 bytes, which a console set to another code page would show as wrong
    // characters.
    SetConsoleOutputCP(CP_UTF8);
    std::vector<Argument> args;
    for (int i = 1; i < argc; ++i)
        args.push_back({NativeToUtf8(argv[i]), std::filesystem::path(argv[i])});
    return Main(args);
}
#else
int main(int argc, char** argv) {
    std::vector<Argument> args;
    for (int i = 1; i < argc; ++i)
        args.push_back({NativeToUtf8(argv[i]), std::filesystem::path(argv[i])});
    return Main(args);
}
#endif
