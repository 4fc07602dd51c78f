// Basic types of the host's libraries, shared by every library and by the add-on.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define GS_DLL_EXPORT __declspec(dllexport)
#define GS_DLL_IMPORT __declspec(dllimport)
#else
#define GS_DLL_EXPORT __attribute__((visibility("default")))
#define GS_DLL_IMPORT __attribute__((visibility("default")))
#endif

#if defined(GSRoot_EXPORTS)
#define GSROOT_DLL_EXPORT GS_DLL_EXPORT
#else
#define GSROOT_DLL_EXPORT GS_DLL_IMPORT
#endif

using Int8 = std::int8_t;
using UInt8 = std::uint8_t;
using Int16 = std::int16_t;
using UInt16 = std::uint16_t;
using Int32 = std::int32_t;
using UInt32 = std::uint32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;
using USize = std::size_t;
using GSSize = Int32;

// 0 is success; every other value is an error the caller passes on unchanged.
using GSErrCode = Int32;
constexpr GSErrCode NoError = 0;

// Error codes of the host's libraries (values chosen in the host's error range).
constexpr GSErrCode ErrParam = static_cast<GSErrCode>(0x81060010u);
constexpr GSErrCode ErrMemoryFull = static_cast<GSErrCode>(0x81060011u);
constexpr GSErrCode ErrIO = static_cast<GSErrCode>(0x81060012u);
constexpr GSErrCode ErrRead = static_cast<GSErrCode>(0x81060013u);
constexpr GSErrCode ErrNotFound = static_cast<GSErrCode>(0x81060014u);
constexpr GSErrCode ErrWrongState = static_cast<GSErrCode>(0x81060015u);

// A memory handle: a pointer to the pointer to a block that the memory manager owns.
using GSPtr = char*;
using GSHandle = char**;
using GSConstHandle = const char* const*;

// The handle of a loaded module (an HMODULE on Windows, the module's load address on Linux), and
// the handle of the module's resource cache (-1 means none).
using GSHModule = void*;
using GSResModule = Int64;
constexpr GSResModule InvalidResModule = -1;

// Character sets of conversions between 8-bit text and GS::UniString.
enum GSCharCode : Int32 {
    CC_UTF8 = 0, // in these libraries 0 means UTF-8
    CC_Default = 0,
};
