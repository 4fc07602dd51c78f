// Names the module hands back, as UTF-8, so that tests compare them with plain string lists.
#pragma once

#include "GS/Array.hpp"
#include "GS/UniString.hpp"

#include <string>
#include <vector>

namespace SafTest {

inline std::vector<std::string> Utf8(const GS::Array<GS::UniString>& names) {
    std::vector<std::string> result;
    for (const GS::UniString& name : names)
        result.push_back(name.ToUtf8());
    return result;
}

} // namespace SafTest
