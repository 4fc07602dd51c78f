// Pieces that both registry back-ends share.
#pragma once

#include "GS/Definitions.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace GSPref::Internal {

// Appends a key path "a\b" (UTF-8) to `path` as UTF-16 text, with a '\' between the two when
// both have names; null or "" adds none. False for ill-formed UTF-8, an empty name (a doubled,
// leading or trailing '\') or a name longer than the registry allows.
bool AppendKeyPath(const char* keyPath, std::u16string& path);
// The same path split into its key names.
bool SplitKeyPath(const char* keyPath, std::vector<std::u16string>& names);
// A value name from UTF-8; null is the default value. False for ill-formed UTF-8.
bool ToValueName(const char* valueName, std::u16string& name);
// Names written by this process: no control characters, which a registry file could not hold.
bool IsWritableName(std::u16string_view name);

// Calls `visit(name)` for each name of a checked key path, in order, while it returns true; false
// when it stopped early. An empty path has no names.
template <typename Visit>
bool ForEachKeyName(std::u16string_view path, Visit&& visit) {
    if (path.empty())
        return true;
    for (USize start = 0;;) {
        const USize separator = path.find(u'\\', start);
        if (!visit(
                path.substr(start, separator == std::u16string_view::npos ? separator : separator - start)))
            return false;
        if (separator == std::u16string_view::npos)
            return true;
        start = separator + 1;
    }
}

} // namespace GSPref::Internal
