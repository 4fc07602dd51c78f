// Pieces that both registry back-ends share.
#pragma once

#include "GS/Definitions.hpp"

#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first `unit` in text[from, ...), or npos: as std::u16string_view::find, eight units at a time
// where the processor has SSE2, for the line ends and separators of registry text.
inline USize FindUnit(std::u16string_view text, char16_t unit, USize from = 0) {
    USize i = from;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const int found = _mm_movemask_epi8(_mm_cmpeq_epi16(units, wanted));
        if (found != 0)
            return i + static_cast<USize>(__builtin_ctz(static_cast<unsigned>(found))) / 2;
    }
#endif
    for (; i < text.size(); ++i)
        if (text[i] == unit)
            return i;
    return std::u16string_view::npos;
}

// Calls `visit(name)` for each name of a checked key path, in order, while it returns true; false
// when it stopped early. An empty path has no names.
template <typename Visit>
bool ForEachKeyName(std::u16string_view path, Visit&& visit) {
    if (path.empty())
        return true;
    for (USize start = 0;;) {
        const USize separator = FindUnit(path, u'\\', start);
        if (!visit(
                path.substr(start, separator == std::u16string_view::npos ? separator : separator - start)))
            return false;
        if (separator == std::u16string_view::npos)
            return true;
        start = separator + 1;
    }
}

// The key at a checked path below `key` (a registry file's Key, const or not); null when one on
// the way is missing.
template <typename KeyType>
KeyType* FindKeyAtPath(KeyType& key, std::u16string_view path) {
    KeyType* found = &key;
    ForEachKeyName(path,
                   [&](std::u16string_view name) { return (found = found->FindChild(name)) != nullptr; });
    return found;
}

// The key at a checked path below `key`, made with the keys on the way where they are missing.
template <typename KeyType>
KeyType& AddKeyAtPath(KeyType& key, std::u16string_view path) {
    KeyType* added = &key;
    ForEachKeyName(path, [&](std::u16string_view name) {
        added = &added->GetOrAddChild(name);
        return true;
    });
    return *added;
}

} // namespace GSPref::Internal
