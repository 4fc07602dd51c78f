#pragma once

#include "GS/Definitions.hpp"

#if defined(GSXMLUtils_EXPORTS)
#define GSXML_DLL_EXPORT GS_DLL_EXPORT
#else
#define GSXML_DLL_EXPORT GS_DLL_IMPORT
#endif

namespace GSXML {

// Keeps the XML library initialised while at least one holder exists.
class GSXML_DLL_EXPORT XercescInitializer {
public:
    XercescInitializer();
    ~XercescInitializer();
    XercescInitializer(const XercescInitializer&) = delete;
    XercescInitializer& operator=(const XercescInitializer&) = delete;

    static Int32 GetHolderCount();
    static bool IsInitialized() { return GetHolderCount() > 0; }
};

} // namespace GSXML
