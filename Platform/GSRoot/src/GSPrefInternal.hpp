// Pieces that both registry back-ends share.
#pragma once

#include "GS/Definitions.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace GSPref::Internal {

// Splits "a\b" (UTF-8) into its key names; null or "" gives none. False for ill-formed UTF-8, an
// empty name (a doubled, leading or trailing '\') or a name longer than the registry allows.
bool SplitKeyPath(const char* keyPath, std::vector<std::u16string>& names);
// A value name from UTF-8; null is the default value. False for ill-formed UTF-8.
bool ToValueName(const char* valueName, std::u16string& name);
// Names written by this process: no control characters, which a registry file could not hold.
bool IsWritableName(std::u16string_view name);

} // namespace GSPref::Internal
