// CRC-32 as zip and PNG use it (polynomial 0xEDB88320), computed by zlib. For the host's own pieces
// and the build's tools; the add-on does not use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Triq {

// The CRC of `size` bytes at `bytes`, continuing from `crc` (0 to start).
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size, std::uint32_t crc = 0);

inline std::uint32_t Crc32(std::string_view data, std::uint32_t crc = 0) {
    return Crc32(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), crc);
}

} // namespace Triq
