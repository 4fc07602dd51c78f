/*
 * Checks for a folder or file at construction and creates it on request, keeping the outcome as a
 * status. With Ignore the disk is not consulted, so NoError then says nothing about existence. The
 * file system calls take an error_code, which turns their failures into statuses.
 */
#include "IO/File.hpp"

#include "NativePath.hpp"

#include <fstream>
#include <system_error>

namespace IO {

namespace {

GSErrCode ApplyOnNotFound(const Location& location, File::OnNotFound onNotFound) {
    if (onNotFound == File::Ignore)
        return NoError;
    if (location.IsEmpty())
        return ErrParam;
    const std::filesystem::path path = Internal::ToNativePath(location.GetPath());
    std::error_code error;
    const auto type = std::filesystem::status(path, error).type();
    if (type == std::filesystem::file_type::regular)
        return NoError;
    // Create acts only on a path that is truly absent: a directory of that name, or a path that
    // cannot be examined, still gives ErrNotFound.
    if (onNotFound == File::Fail || type != std::filesystem::file_type::not_found)
        return ErrNotFound;
    // Append mode creates the file without touching one that appears meanwhile.
    std::ofstream created(path, std::ios::binary | std::ios::app);
    // Missing parents are not made: creating "/a/b.txt" without "/a" ends in ErrIO.
    return created ? NoError : ErrIO;
}

} // namespace

Folder::Folder(const Location& location, OnNotFound onNotFound) : location(location) {
    if (onNotFound == Ignore)
        return;
    if (location.IsEmpty()) {
        status = ErrParam;
        return;
    }
    const std::filesystem::path path = Internal::ToNativePath(location.GetPath());
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return;
    // create_directories also returns false when the folder already exists, so the second look
    // accepts one that appeared after the first check.
    if (onNotFound == Fail)
        status = ErrNotFound;
    else if (!std::filesystem::create_directories(path, error) && !std::filesystem::is_directory(path, error))
        status = ErrIO;
}

GSErrCode Folder::GetLocation(Location* result) const {
    if (result == nullptr)
        return ErrParam;
    *result = location;
    return NoError;
}

File::File(const Folder& folder, const Name& name, OnNotFound onNotFound) {
    folder.GetLocation(&location);
    const GSErrCode appended = location.AppendToLocal(name);
    // The folder's error outranks a bad name, and either one keeps the disk from being touched.
    status = folder.GetStatus() != NoError ? folder.GetStatus() : appended;
    if (status == NoError)
        status = ApplyOnNotFound(location, onNotFound);
}

File::File(const Location& location, OnNotFound onNotFound) : location(location) {
    status = ApplyOnNotFound(location, onNotFound);
}

GSErrCode File::GetLocation(Location* result) const {
    if (result == nullptr)
        return ErrParam;
    *result = location;
    return NoError;
}

} // namespace IO
