/*
 * Turns a comma-separated list of COMMAND=CODE entries into a map that ErrorFor looks up. Parse
 * cuts entries off the front of the text and stops at the first bad one with a message. It fills a
 * local plan and assigns it only on success, so a failed parse leaves the caller's plan as it was.
 */
#include "FailurePlan.hpp"

#include "SafAddOn/SafCommands.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace Saf {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool ParseCode(std::string_view text, GSErrCode& code) {
    const std::string digits(text);
    if (digits.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the radix, so 0x10 gives 16; the end check below refuses
    // trailing characters, as in 5x.
    const long long value = std::strtoll(digits.c_str(), &end, 0);
    if (errno != 0 || end != digits.c_str() + digits.size())
        return false;
    // The range spans signed and unsigned 32-bit values, so -1 and 0xFFFFFFFF both pass and give
    // the same code.
    if (value < INT32_MIN || value > static_cast<long long>(UINT32_MAX) || value == 0)
        return false;
    code = static_cast<GSErrCode>(static_cast<UInt32>(value));
    return true;
}

} // namespace

bool FailurePlan::Parse(std::string_view text, FailurePlan& result, std::string& error) {
    FailurePlan plan;
    // Blank text gives an empty plan, but a blank entry, such as a trailing comma leaves, is
    // refused below for lack of an equals sign.
    if (Trim(text).empty()) {
        result = plan;
        return true;
    }
    while (true) {
        const USize comma = text.find(',');
        const std::string_view entry = Trim(text.substr(0, comma));
        const USize equals = entry.find('=');
        const std::string_view name = Trim(entry.substr(0, equals));
        const std::string quoted = "\"" + std::string(entry) + "\"";
        if (equals == std::string_view::npos) {
            error = "entry " + quoted + " is not COMMAND=CODE";
            return false;
        }
        // A name of any other length becomes 0, which is no command's code, so the search below
        // refuses it.
        const Int32 command = name.size() == 4 ? FourCharCode({name[0], name[1], name[2], name[3], 0}) : 0;
        if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) {
            error = "entry " + quoted + ": \"" + std::string(name) +
                    "\" is not a command of this add-on (LADA FADA SSTD ISID GSTD GTRS FTRP HNDL)";
            return false;
        }
        GSErrCode code = 0;
        if (!ParseCode(Trim(entry.substr(equals + 1)), code)) {
            error = "entry " + quoted + ": the code is not a non-zero 32-bit number";
            return false;
        }
        if (!plan.errors.emplace(command, code).second) {
            error = "entry " + quoted + ": " + std::string(name) + " is named twice";
            return false;
        }
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    result = plan;
    return true;
}

std::optional<GSErrCode> FailurePlan::ErrorFor(Int32 command) const {
    const auto found = errors.find(command);
    if (found == errors.end())
        return std::nullopt;
    return found->second;
}

} // namespace Saf
