// The path of a location in the form the standard library's file functions take.
#pragma once

#include "IO/Location.hpp"

#include <filesystem>
#include <string>

namespace IO::Internal {

inline std::filesystem::path ToNativePath(const GS::UniString& path) {
#if defined(_WIN32)
    return std::filesystem::path(std::wstring(path.ToUStr(), path.ToUStr() + path.GetLength()));
#else
    return std::filesystem::path(path.ToUtf8());
#endif
}

} // namespace IO::Internal
