// Dialog user data: binary values under the host's per-user key, one value per key name.
#include "DG/DG.hpp"
#include "GSPref/GSPref.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kUserDataKey = "DialogUserData";

// The host's per-user key, closed when it goes out of scope.
class HostUserKey {
public:
    // Opening may yield null, so users test the object as a bool before they reach through the
    // arrow.
    HostUserKey() : root(GSPref::OpenRootKey(GSPref::RootKeyDomain::CurrentUser, GSPref::HostUserKeyPath)) {}
    ~HostUserKey() { GSPref::CloseRootKey(&root); }
    // A copy would close the same root a second time.
    HostUserKey(const HostUserKey&) = delete;
    HostUserKey& operator=(const HostUserKey&) = delete;

    GSPref::IRoot* operator->() const { return root; }
    explicit operator bool() const { return root != nullptr; }

private:
    GSPref::IRoot* root;
};

} // namespace

// Returns the stored size, or 0 when nothing could be read. A caller may pass null data to learn
// the size first.
Int32 DGRetrieveUserDataFromRegistry(const GS::UniString& key, void* data, Int32 size) {
    HostUserKey root;
    if (!root || key.IsEmpty())
        return 0;
    std::vector<UInt8> value;
    if (root->ReadBinaryValue(kUserDataKey, key.ToUtf8().c_str(), value) != NoError)
        return 0;
    // Data is copied only on an exact size match: 8 stored bytes asked for with size 4 leave the
    // buffer untouched and return 8. The caller has to compare the result with its size.
    if (data != nullptr && size >= 0 && value.size() == static_cast<std::size_t>(size) && !value.empty())
        std::memcpy(data, value.data(), value.size());
    return static_cast<Int32>(value.size());
}

bool DGStoreUserDataToRegistry(const GS::UniString& key, const void* data, Int32 size) {
    HostUserKey root;
    // Null data is accepted together with size 0, which stores an empty value.
    if (!root || key.IsEmpty() || size < 0 || (data == nullptr && size > 0))
        return false;
    const auto* bytes = static_cast<const UInt8*>(data);
    const std::vector<UInt8> value(bytes, bytes + size);
    return root->WriteBinaryValue(kUserDataKey, key.ToUtf8().c_str(), value) == NoError;
}
