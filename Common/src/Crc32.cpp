#include "Triq/Crc32.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace Triq {

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size, std::uint32_t crc) {
    // zlib takes at most a uInt of bytes a call; a finished value continues as it is.
    uLong value = crc;
    while (size > 0) {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
        value = crc32(value, bytes, piece);
        bytes += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace Triq
