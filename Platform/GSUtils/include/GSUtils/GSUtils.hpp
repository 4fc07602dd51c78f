// File tests and the host's product version (which the host sets through GSUtils/HostVersion.hpp).
#pragma once

#include "IO/Location.hpp"

#if defined(GSUtils_EXPORTS)
#define GSUTILS_DLL_EXPORT GS_DLL_EXPORT
#else
#define GSUTILS_DLL_EXPORT GS_DLL_IMPORT
#endif

// True when a regular file exists at the location.
GSUTILS_DLL_EXPORT bool FileExists(const IO::Location& location);
// True when a file may be created at the location, or the file there may be overwritten; either
// way the folder must take a new file, since a save writes one beside the target and renames it.
GSUTILS_DLL_EXPORT bool CanCreateOrWriteFile(const IO::Location& location);

namespace SU {

class GSUTILS_DLL_EXPORT ProductVersionInfo {
public:
    ProductVersionInfo();
    GS::UniString GetShortVersionString() const { return shortVersion; }
    Int32 GetBuildNum() const { return buildNum; }

private:
    GS::UniString shortVersion;
    Int32 buildNum;
};

} // namespace SU
