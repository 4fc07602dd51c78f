// The host's file-system locations and names. A location holds a native path (on Windows with
// backslashes and a drive, elsewhere a POSIX path).
#pragma once

#include "GS/UniString.hpp"

#if defined(InputOutput_EXPORTS)
#define IO_DLL_EXPORT GS_DLL_EXPORT
#else
#define IO_DLL_EXPORT GS_DLL_IMPORT
#endif

namespace IO {

// One file or folder name: no separators.
class IO_DLL_EXPORT Name {
public:
    Name() = default;
    Name(const char* name);
    Name(const GS::UniString& name);
    const GS::UniString& ToString() const { return name; }
    bool IsEmpty() const { return name.IsEmpty(); }

private:
    GS::UniString name;
};

class IO_DLL_EXPORT Location {
public:
    Location() = default;
    explicit Location(const GS::UniString& path);

    bool IsEmpty() const { return path.IsEmpty(); }
    // Appends `name` as the last part of the path; ErrParam for an empty name or one with a
    // separator.
    GSErrCode AppendToLocal(const Name& name);
    GSErrCode GetLastLocalName(Name* name) const;
    GSErrCode DeleteLastLocalName();

    // True when the location is an absolute path whose every part the native file system can hold.
    bool IsLegalInNativeFileSystem() const;
    // The native path text.
    GSErrCode ToPath(GS::UniString* result) const;
    const GS::UniString& GetPath() const { return path; }

    bool operator==(const Location& other) const { return path == other.path; }
    bool operator!=(const Location& other) const { return !(*this == other); }

private:
    GS::UniString path;
};

} // namespace IO
