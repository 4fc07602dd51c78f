// The host's registry access. On Windows it reads the real registry; elsewhere a registry file in
// the Windows ".reg" text format stands for each domain (see Registry files below).
#pragma once

#include "GS/UniString.hpp"

#include <functional>
#include <vector>

namespace GSPref {

enum class RootKeyDomain : Int32 {
    CurrentUser = 1,  // HKEY_CURRENT_USER
    LocalMachine = 2, // HKEY_LOCAL_MACHINE, 64-bit view
};

// The host's own key under CurrentUser; dialog user data and don't-show-again choices live below it.
constexpr const char* HostUserKeyPath = "Software\\AddOnHost";

using SubKeyCallback = std::function<void(const GS::UniString&)>;

// A key opened under a domain; key paths below are relative to it, parts separated by '\'.
class GSROOT_DLL_EXPORT IRoot {
public:
    virtual ~IRoot();

    // Reads a text value. When the value is missing or not text, `*value` becomes `*defaultValue`
    // (left alone when `defaultValue` is null or equal to `value`) and ErrNotFound is returned.
    virtual GSErrCode ReadStringValue(const char* keyPath, const char* valueName, GS::UniString* value,
                                      const GS::UniString* defaultValue, UInt32 flags) = 0;
    // Calls `callback` with the name of every sub-key of `keyPath`, in name order ignoring case.
    virtual GSErrCode EnumerateSubKeys(const char* keyPath, const SubKeyCallback& callback) = 0;
    // Binary values; written values persist at once.
    virtual GSErrCode ReadBinaryValue(const char* keyPath, const char* valueName,
                                      std::vector<UInt8>& value) = 0;
    virtual GSErrCode WriteBinaryValue(const char* keyPath, const char* valueName,
                                       const std::vector<UInt8>& value) = 0;
    virtual GSErrCode ReadDWordValue(const char* keyPath, const char* valueName, UInt32& value) = 0;
    virtual GSErrCode WriteDWordValue(const char* keyPath, const char* valueName, UInt32 value) = 0;
};

// Opens `keyPath` (narrow UTF-8 text) under `domain`; null when the key does not exist or cannot be
// read. For CurrentUser the key is created when missing.
GSROOT_DLL_EXPORT IRoot* OpenRootKey(RootKeyDomain domain, const char* keyPath);
// Releases `*root` (null is allowed) and sets it to null.
GSROOT_DLL_EXPORT void CloseRootKey(IRoot** root);

// Registry files (everywhere but Windows): the environment variable HOST_REGISTRY_FILE names the
// file of LocalMachine, HOST_USER_REGISTRY_FILE that of CurrentUser. No variable or no file means
// an empty registry. A malformed file is reported on standard error naming its line, and the
// domain then reads as empty; LocalMachine is never written.

} // namespace GSPref
