#pragma once

#include "GS/UniString.hpp"

#include <array>

namespace GS {

// A 16-byte identifier; all zero is the null id.
class GSROOT_DLL_EXPORT Guid {
public:
    Guid() = default;
    explicit Guid(const std::array<UInt8, 16>& bytes) : bytes(bytes) {}

    static Guid Generate();
    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"; false for any other form.
    static bool FromString(std::string_view text, Guid& result);

    bool IsNull() const;
    void Clear() { bytes = {}; }
    std::string ToString() const;
    UniString ToUniString() const { return UniString(ToString().c_str()); }
    const std::array<UInt8, 16>& GetBytes() const { return bytes; }

    bool operator==(const Guid& other) const = default;
    bool operator<(const Guid& other) const { return bytes < other.bytes; }

private:
    std::array<UInt8, 16> bytes{};
};

static_assert(sizeof(Guid) == 16);

extern GSROOT_DLL_EXPORT const Guid NULLGuid;

} // namespace GS
