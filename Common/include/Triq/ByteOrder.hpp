// Little-endian reads from byte buffers of module images and records, whatever the alignment;
// header-only, for the stand-ins of the host's libraries and the host.
#pragma once

#include <cstdint>

namespace Triq {

inline std::uint32_t ReadLittleEndian32(const void* at) {
    const auto* bytes = static_cast<const unsigned char*>(at);
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

} // namespace Triq
