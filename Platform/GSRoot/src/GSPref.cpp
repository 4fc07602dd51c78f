#include "GSPref/GSPref.hpp"

#include "GSPrefInternal.hpp"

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

bool SplitKeyPath(const char* keyPath, std::vector<std::u16string>& names) {
    names.clear();
    if (keyPath == nullptr || *keyPath == '\0')
        return true;
    GS::UniString text;
    if (!GS::UniString::TryFromUtf8(keyPath, text))
        return false;
    const std::u16string path = text.ToUtf16();
    for (USize start = 0;;) {
        const USize separator = path.find(u'\\', start);
        names.push_back(
            path.substr(start, separator == std::u16string::npos ? separator : separator - start));
        if (names.back().empty() || names.back().size() > maxKeyNameLength)
            return false;
        if (separator == std::u16string::npos)
            return true;
        start = separator + 1;
    }
}

bool ToValueName(const char* valueName, std::u16string& name) {
    name.clear();
    if (valueName == nullptr)
        return true;
    GS::UniString text;
    if (!GS::UniString::TryFromUtf8(valueName, text))
        return false;
    name = text.ToUtf16();
    return true;
}

bool IsWritableName(std::u16string_view name) {
    for (char16_t c : name)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace Internal

} // namespace GSPref
