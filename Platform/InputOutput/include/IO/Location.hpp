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

// The path rules of each platform. IsLegalInNativeFileSystem applies those of the running one; both
// are available everywhere so that either can be checked on any machine.
enum class PathSyntax : Int32 { Windows, Posix };
#if defined(_WIN32)
constexpr PathSyntax NativePathSyntax = PathSyntax::Windows;
#else
constexpr PathSyntax NativePathSyntax = PathSyntax::Posix;
#endif

// Windows: "X:\...", "\\server\share\..." or the same behind "\\?\" (then up to 32767 units, otherwise
// fewer than 260); no part with <>:"|?* or control characters, ending in a dot or space, or named
// like a device (CON, NUL, COM1, LPT1...). Posix: starts with '/', no NUL, parts of at most 255
// bytes, fewer than 4096 bytes in all, and text that UTF-8 can hold (no unpaired surrogate).
IO_DLL_EXPORT bool IsLegalPath(const GS::UniString& path, PathSyntax syntax);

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
    // On Windows '/' becomes '\\'; the text is otherwise kept as given.
    explicit Location(const GS::UniString& path);

    bool IsEmpty() const { return path.IsEmpty(); }
    // Appends `name` as the last part of the path, with one separator; ErrParam for an empty name,
    // "." or "..", or one with a separator or a NUL.
    GSErrCode AppendToLocal(const Name& name);
    // The last part of the path; ErrNotFound when there is none (an empty path or a root alone).
    GSErrCode GetLastLocalName(Name* name) const;
    // Removes the last part ("/a/b" becomes "/a", "C:\a" becomes "C:\"); ErrNotFound when there is none.
    GSErrCode DeleteLastLocalName();

    // True when the location is an absolute path whose every part the native file system can hold.
    bool IsLegalInNativeFileSystem() const;
    // The native path text; ErrParam for an empty location.
    GSErrCode ToPath(GS::UniString* result) const;
    const GS::UniString& GetPath() const { return path; }

    bool operator==(const Location& other) const { return path == other.path; }
    bool operator!=(const Location& other) const { return !(*this == other); }

private:
    GS::UniString path;
};

} // namespace IO
