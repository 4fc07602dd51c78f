#pragma once

#include "GS/UniString.hpp"

#if defined(UD_EXPORTS)
#define UD_DLL_EXPORT GS_DLL_EXPORT
#else
#define UD_DLL_EXPORT GS_DLL_IMPORT
#endif

namespace UD::DontShowAgainDialogUtils {

// Runs dialog `resId` of `resModule` (a dialog whose last item is its "don't show again" check
// box) unless the user ticked that box before under `key`; a tick is kept in the host's per-user
// registry.
UD_DLL_EXPORT void InvokeDontShowAgainDialog(GSResModule resModule, Int16 resId, const GS::UniString& key,
                                             GSResModule iconResModule);

} // namespace UD::DontShowAgainDialogUtils
