// Commands that are to fail, for testing the add-on's callers: "SSTD=0x81234567,LADA=5" makes
// SSTD answer 0x81234567 and LADA answer 5.
#pragma once

#include "GS/Definitions.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Saf {

class FailurePlan {
public:
    // Entries are CODE=ERROR separated by commas; CODE one of the add-on's commands, ERROR a
    // non-zero 32-bit number (decimal, negative decimal or 0x hexadecimal). False with a message
    // naming the bad entry.
    static bool Parse(std::string_view text, FailurePlan& result, std::string& error);

    std::optional<GSErrCode> ErrorFor(Int32 command) const;
    bool IsEmpty() const { return errors.empty(); }

private:
    std::map<Int32, GSErrCode> errors;
};

} // namespace Saf
