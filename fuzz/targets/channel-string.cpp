// The stored translator choice: a string read from an add-on object's content through a memory
// channel, as the add-on reads it; what reads is written back the same.
#include "GS/Channels.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > std::numeric_limits<UInt32>::max())
        return 0;
    GS::UniString text;
    GS::MemoryIChannel32 channel(reinterpret_cast<const char*>(data), static_cast<UInt32>(size));
    if (channel.Read(text) != 0)
        return 0;
    GS::UniString again;
    GS::MemoryOChannel32 out;
    if (out.Write(text) != 0)
        std::abort();
    GS::MemoryIChannel32 back(out.GetDestination(), out.GetDataSize());
    if (back.Read(again) != 0 || again != text)
        std::abort();
    return 0;
}
