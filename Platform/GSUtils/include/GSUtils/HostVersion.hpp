// The host's side of SU::ProductVersionInfo: the version that the host reports to its modules.
// Modules include GSUtils/GSUtils.hpp only.
#pragma once

#include "GSUtils/GSUtils.hpp"

#if defined(TRIQ_ADDON_SOURCE)
#error "GSUtils/HostVersion.hpp is the host's header; the add-on uses GSUtils/GSUtils.hpp"
#endif

namespace SU {

// Set by the host at start-up; every ProductVersionInfo constructed later reports these values
// (28 and 5000 until then).
GSUTILS_DLL_EXPORT void SetHostVersion(const GS::UniString& shortVersion, Int32 buildNum);

} // namespace SU
