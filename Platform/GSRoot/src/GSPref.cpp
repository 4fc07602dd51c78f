/*
 * Turns the narrow key paths and value names of registry calls into checked UTF-16. SplitKeyPath
 * builds on AppendKeyPath, so both accept the same paths. A false result means malformed input,
 * and the output may then be partly filled.
 */
#include "GSPref/GSPref.hpp"

#include "GSPrefInternal.hpp"

#include "Triq/Utf.hpp"

#include <algorithm>

namespace GSPref {

IRoot::~IRoot() = default;

void CloseRootKey(IRoot** root) {
    if (root != nullptr) {
        delete *root;
        *root = nullptr;
    }
}

namespace Internal {

namespace {
constexpr USize maxKeyNameLength = 255;
}

bool AppendKeyPath(const char* keyPath, std::u16string& path) {
    if (keyPath == nullptr || *keyPath == '\0')
        return true;
    const std::string_view utf8(keyPath);
    if (!path.empty())
        path.push_back(u'\\');
    const USize start = path.size();
    // UTF-8 never decodes to more UTF-16 units than it has bytes, so this size suffices until the
    // trim below.
    path.resize(start + utf8.size());
    USize written = 0;
    if (!Triq::DecodeUtf8(utf8, path.data() + start, written, true))
        return false;
    path.resize(start + written);
    for (USize nameStart = start;;) {
        const USize separator = std::min(FindUnit(path, u'\\', nameStart), path.size());
        // An empty name fails, so "\A", "A\" and "A\\B" are refused; "A\B" passes with names at 0
        // and 2.
        if (separator == nameStart || separator - nameStart > maxKeyNameLength)
            return false;
        if (separator == path.size())
            return true;
        nameStart = separator + 1;
    }
}

bool SplitKeyPath(const char* keyPath, std::vector<std::u16string>& names) {
    names.clear();
    std::u16string path;
    if (!AppendKeyPath(keyPath, path))
        return false;
    ForEachKeyName(path, [&](std::u16string_view name) {
        names.emplace_back(name);
        return true;
    });
    return true;
}

bool ToValueName(const char* valueName, std::u16string& name) {
    name.clear();
    // A null name gives the empty name, which is the key's default value.
    return valueName == nullptr || Triq::DecodeUtf8(valueName, name, true);
}

bool IsWritableName(std::u16string_view name) {
    for (char16_t c : name)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace Internal

} // namespace GSPref
