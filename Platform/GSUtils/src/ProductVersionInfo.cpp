/*
 * Holds one version record for the process behind a mutex; writer and readers take the same lock,
 * so no reader gets the text of one SetHostVersion call with the build number of another.
 */
#include "GSUtils/GSUtils.hpp"
#include "GSUtils/HostVersion.hpp"

#include <mutex>

namespace SU {

namespace {

struct HostVersion {
    std::mutex mutex;
    GS::UniString shortVersion{"28"};
    Int32 buildNum = 5000;
};

// Built on first use, so it is ready even for callers that run during static initialisation.
HostVersion& Current() {
    static HostVersion version;
    return version;
}

} // namespace

ProductVersionInfo::ProductVersionInfo() {
    HostVersion& current = Current();
    std::lock_guard<std::mutex> lock(current.mutex);
    shortVersion = current.shortVersion;
    buildNum = current.buildNum;
}

void SetHostVersion(const GS::UniString& shortVersion, Int32 buildNum) {
    HostVersion& current = Current();
    std::lock_guard<std::mutex> lock(current.mutex);
    current.shortVersion = shortVersion;
    current.buildNum = buildNum;
}

} // namespace SU
