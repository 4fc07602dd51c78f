// Registry domains on Windows: the real registry. LocalMachine is read in its 64-bit view and never
// written; CurrentUser is read and written.
#if defined(_WIN32)

#include "GSPref/GSPref.hpp"
#include "GSPref/RegistryFile.hpp"

#include "GSPrefInternal.hpp"

#include <algorithm>
#include <windows.h>

namespace GSPref {

namespace {

// Copying unit by unit keeps the text intact because wchar_t on Windows is also a 16-bit UTF-16
// unit, so surrogate pairs pass through unchanged.
std::wstring Wide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

// Puts one backslash between names and none at the ends: {"A", "B"} gives A\B. No names give an
// empty path, which the registry calls take as the parent key itself.
std::wstring JoinPath(const std::vector<std::u16string>& names) {
    std::wstring path;
    for (const auto& name : names) {
        if (!path.empty())
            path.push_back(L'\\');
        path += Wide(name);
    }
    return path;
}

// Callers that have only a key path pass {} as the value name, so their result relies on
// IsWritableName accepting an empty name.
bool WritableNames(const std::vector<std::u16string>& keyNames, const std::u16string& valueName) {
    for (const auto& name : keyNames)
        if (!Internal::IsWritableName(name))
            return false;
    return Internal::IsWritableName(valueName);
}

// A key handle that closes itself.
class KeyHandle {
public:
    KeyHandle() = default;
    ~KeyHandle() {
        if (key != nullptr)
            RegCloseKey(key);
    }
    // Not copyable, since two owners would close the same handle twice.
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    // For the registry call that fills the handle. It does not close a key already held, so use it
    // once per object.
    HKEY* Out() { return &key; }
    HKEY Get() const { return key; }

private:
    HKEY key = nullptr;
};

// Owns one open root key. Each operation opens the subkey relative to it with only the access it
// needs and closes it on return. Value reads go through Query and writes through Set, and both
// reach the subkey through Open.
class RegistryRoot final : public IRoot {
public:
    // Takes ownership of a key that must already be open; the destructor closes it
    // unconditionally.
    RegistryRoot(RootKeyDomain domain, HKEY key) : domain(domain), key(key) {}
    ~RegistryRoot() override { RegCloseKey(key); }

    // On any failure after the null check the default, if given, is copied to value, yet the error
    // is still returned. Without a default, value keeps its old content.
    GSErrCode ReadStringValue(const char* keyPath, const char* valueName, GS::UniString* value,
                              const GS::UniString* defaultValue, UInt32) override {
        if (value == nullptr)
            return ErrParam;
        std::vector<UInt8> data;
        DWORD type = REG_NONE;
        GSErrCode result = Query(keyPath, valueName, type, data);
        std::u16string text;
        if (result == NoError) {
            RegistryFile::Value found;
            found.type = type;
            found.data = std::move(data);
            // A value that exists but cannot be read as text counts as not found, so the default
            // applies to it too.
            if (!found.GetText(text))
                result = ErrNotFound;
        }
        if (result == NoError)
            *value = GS::UniString(text.data(), static_cast<UInt32>(text.size()));
        else if (defaultValue != nullptr && defaultValue != value)
            *value = *defaultValue;
        return result;
    }

    // Names are collected and sorted before the first callback, so a callback that adds or removes
    // subkeys cannot shift the enumeration, and an error midway means no callback runs at all.
    GSErrCode EnumerateSubKeys(const char* keyPath, const SubKeyCallback& callback) override {
        KeyHandle sub;
        if (const GSErrCode error = Open(keyPath, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, false, sub);
            error != NoError)
            return error;
        DWORD longest = 0;
        if (RegQueryInfoKeyW(sub.Get(), nullptr, nullptr, nullptr, nullptr, &longest, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return ErrIO;
        std::vector<std::u16string> names;
        // The reported longest name leaves out the closing zero, which the enumeration needs room
        // for: a longest name of 8 gives a buffer of 10.
        std::vector<wchar_t> buffer(longest + 2);
        for (DWORD index = 0;;) {
            // The call overwrites length with the length of the name found, so it must be set back
            // to the full buffer size on each pass.
            DWORD length = static_cast<DWORD>(buffer.size());
            const LSTATUS status =
                RegEnumKeyExW(sub.Get(), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS)
                break;
            // A longer name may have appeared since the size was queried. The index stays put, so
            // the same subkey is asked for again with the larger buffer.
            if (status == ERROR_MORE_DATA) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (status != ERROR_SUCCESS)
                return ErrIO;
            names.emplace_back(buffer.data(), buffer.data() + length);
            ++index;
        }
        std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
            return RegistryFile::CompareNames(a, b) < 0;
        });
        if (callback)
            for (const auto& name : names)
                callback(GS::UniString(name.data(), static_cast<UInt32>(name.size())));
        return NoError;
    }

    // The type must be exactly REG_BINARY; any other type reads as not found. The caller's vector
    // changes only on success.
    GSErrCode ReadBinaryValue(const char* keyPath, const char* valueName,
                              std::vector<UInt8>& value) override {
        std::vector<UInt8> data;
        DWORD type = REG_NONE;
        if (const GSErrCode error = Query(keyPath, valueName, type, data); error != NoError)
            return error;
        if (type != REG_BINARY)
            return ErrNotFound;
        value = std::move(data);
        return NoError;
    }

    GSErrCode WriteBinaryValue(const char* keyPath, const char* valueName,
                               const std::vector<UInt8>& value) override {
        return Set(keyPath, valueName, REG_BINARY, value.data(), value.size());
    }

    GSErrCode ReadDWordValue(const char* keyPath, const char* valueName, UInt32& value) override {
        std::vector<UInt8> data;
        DWORD type = REG_NONE;
        if (const GSErrCode error = Query(keyPath, valueName, type, data); error != NoError)
            return error;
        RegistryFile::Value found;
        found.type = type;
        found.data = std::move(data);
        return found.GetDWord(value) ? NoError : ErrNotFound;
    }

    GSErrCode WriteDWordValue(const char* keyPath, const char* valueName, UInt32 value) override {
        // The bytes are laid out low byte first, as REG_DWORD expects: 0x12345678 is stored as 78
        // 56 34 12.
        const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                               static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
        return Set(keyPath, valueName, REG_DWORD, bytes, sizeof bytes);
    }

private:
    // The view flag has to go with each subkey open; without it a 32-bit process could be
    // redirected to the 32-bit branch of LocalMachine.
    REGSAM View() const { return domain == RootKeyDomain::LocalMachine ? KEY_WOW64_64KEY : 0; }

    // Names are checked for writability only when creating, so existing keys with other names stay
    // readable. A missing key gives ErrNotFound; other registry failures, such as denied access,
    // give ErrIO.
    GSErrCode Open(const char* keyPath, REGSAM access, bool create, KeyHandle& sub) const {
        std::vector<std::u16string> names;
        if (!Internal::SplitKeyPath(keyPath, names) || (create && !WritableNames(names, {})))
            return ErrParam;
        const std::wstring path = JoinPath(names);
        const LSTATUS status = create
                                   ? RegCreateKeyExW(key, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                     access | View(), nullptr, sub.Out(), nullptr)
                                   : RegOpenKeyExW(key, path.c_str(), 0, access | View(), sub.Out());
        if (status == ERROR_SUCCESS)
            return NoError;
        return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND ? ErrNotFound : ErrIO;
    }

    // Asks for the size first, then for the bytes. The output data may already have been resized
    // when an error is returned, so callers use it only on NoError.
    GSErrCode Query(const char* keyPath, const char* valueName, DWORD& type, std::vector<UInt8>& data) const {
        std::u16string name;
        if (!Internal::ToValueName(valueName, name))
            return ErrParam;
        KeyHandle sub;
        if (const GSErrCode error = Open(keyPath, KEY_QUERY_VALUE, false, sub); error != NoError)
            return error;
        const std::wstring wideName = Wide(name);
        DWORD size = 0;
        LSTATUS status = RegQueryValueExW(sub.Get(), wideName.c_str(), nullptr, &type, nullptr, &size);
        // The value can grow between the two calls. ERROR_MORE_DATA then brings back the new size,
        // and the loop resizes and tries again.
        while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
            data.resize(size);
            status = RegQueryValueExW(sub.Get(), wideName.c_str(), nullptr, &type, data.data(), &size);
            if (status == ERROR_SUCCESS) {
                // The value may also have shrunk since the size was queried, so the vector is cut
                // to the bytes really read.
                data.resize(size);
                return NoError;
            }
        }
        return status == ERROR_FILE_NOT_FOUND ? ErrNotFound : ErrIO;
    }

    // The domain is tested first, so a write under LocalMachine gives ErrWrongState whatever its
    // other arguments are. Under CurrentUser a missing key is created on the way. The size limit
    // keeps the later cast to DWORD lossless.
    GSErrCode Set(const char* keyPath, const char* valueName, DWORD type, const BYTE* bytes, USize size) {
        if (domain != RootKeyDomain::CurrentUser)
            return ErrWrongState;
        std::u16string name;
        if (!Internal::ToValueName(valueName, name) || !Internal::IsWritableName(name) || size > 0x7FFFFFFF)
            return ErrParam;
        KeyHandle sub;
        if (const GSErrCode error = Open(keyPath, KEY_SET_VALUE, true, sub); error != NoError)
            return error;
        const std::wstring wideName = Wide(name);
        return RegSetValueExW(sub.Get(), wideName.c_str(), 0, type, bytes, static_cast<DWORD>(size)) ==
                       ERROR_SUCCESS
                   ? NoError
                   : ErrIO;
    }

    RootKeyDomain domain;
    HKEY key;
};

} // namespace

// The caller owns the returned object. A LocalMachine key must already exist, while a CurrentUser
// key is created if missing. A bad path or a failed registry call gives null.
IRoot* OpenRootKey(RootKeyDomain domain, const char* keyPath) {
    std::vector<std::u16string> names;
    if (keyPath == nullptr || !Internal::SplitKeyPath(keyPath, names))
        return nullptr;
    const std::wstring path = JoinPath(names);
    HKEY key = nullptr;
    // This starting value stands when neither branch runs, as for another domain or a CurrentUser
    // path with an unwritable name, and leads to the null result.
    LSTATUS status = ERROR_INVALID_PARAMETER;
    if (domain == RootKeyDomain::LocalMachine) {
        status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key);
    } else if (domain == RootKeyDomain::CurrentUser && WritableNames(names, {})) {
        status = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    }
    return status == ERROR_SUCCESS ? new RegistryRoot(domain, key) : nullptr;
}

} // namespace GSPref

#endif
