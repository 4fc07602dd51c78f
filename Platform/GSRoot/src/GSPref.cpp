// Placeholder until the registry readers land: every domain reads as empty.
#include "GSPref/GSPref.hpp"

namespace GSPref {
IRoot::~IRoot() = default;
IRoot* OpenRootKey(RootKeyDomain, const char*) { return nullptr; }
void CloseRootKey(IRoot** root) {
    if (root != nullptr) {
        delete *root;
        *root = nullptr;
    }
}
} // namespace GSPref
