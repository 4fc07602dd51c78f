/*
 * Pairs a location with a status that the constructor works out once; GetLocation hands the path
 * back whatever the status, so callers check GetStatus themselves.
 */
#pragma once

#include "IO/Location.hpp"

namespace IO {

class IO_DLL_EXPORT Folder {
public:
    enum OnNotFound : Int32 { Ignore = 0, Create = 1, Fail = 2 };

    Folder(const Location& location, OnNotFound onNotFound = Ignore);
    GSErrCode GetStatus() const { return status; }
    GSErrCode GetLocation(Location* result) const;

private:
    Location location;
    GSErrCode status = NoError;
};

class IO_DLL_EXPORT File {
public:
    // Numbered unlike Folder::OnNotFound: 0 means Fail here but Ignore there.
    enum OnNotFound : Int32 { Fail = 0, Ignore = 1, Create = 2 };

    File(const Folder& folder, const Name& name, OnNotFound onNotFound = Fail);
    explicit File(const Location& location, OnNotFound onNotFound = Fail);
    GSErrCode GetStatus() const { return status; }
    GSErrCode GetLocation(Location* result) const;

private:
    Location location;
    GSErrCode status = NoError;
};

} // namespace IO
