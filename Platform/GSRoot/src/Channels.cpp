/*
 * Frames strings for binary channels and supplies the in-memory pair. Write and Read handle the
 * framing and reach storage through the PutBytes and GetBytes of the concrete channel. The output
 * side appends to its own vector, while the input side walks a caller's buffer, which must outlive
 * it.
 */
#include "GS/Channels.hpp"

#include <cstring>

namespace GS {

OChannel::~OChannel() = default;
IChannel::~IChannel() = default;

GSErrCode OChannel::Write(const UniString& text) {
    const std::string utf8 = text.ToUtf8();
    if (utf8.size() > MaxChannelStringBytes)
        return ErrParam;
    const auto size = static_cast<UInt32>(utf8.size());
    // Count and text go out in one piece, so that a channel that cannot take them all takes none.
    std::string record;
    record.reserve(4 + utf8.size());
    // Lowest byte first: a size of 300 (0x12C) goes out as 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        record.push_back(static_cast<char>(static_cast<UInt8>(size >> shift)));
    record += utf8;
    return PutBytes(record.data(), record.size());
}

GSErrCode IChannel::Read(UniString& text) {
    UInt8 count[4];
    if (GetAvailable() < sizeof count)
        return ErrRead;
    if (const GSErrCode error = GetBytes(count, sizeof count); error != NoError)
        return error;
    const UInt32 size = count[0] | (count[1] << 8) | (count[2] << 16) | (static_cast<UInt32>(count[3]) << 24);
    // Checked before the allocation, so a damaged count cannot demand memory for text the channel
    // does not hold.
    if (size > MaxChannelStringBytes || size > GetAvailable())
        return ErrRead;
    std::string utf8(size, '\0');
    if (const GSErrCode error = GetBytes(utf8.data(), size); error != NoError)
        return error;
    if (!UniString::TryFromUtf8(utf8, text))
        return ErrRead;
    return NoError;
}

MemoryOChannel32::MemoryOChannel32(char* destination, UInt32 size, MemoryAllocationMode mode)
    : mode(mode), fixedCapacity(size) {
    (void)destination; // the channel always writes into its own growing buffer
}

MemoryOChannel32::~MemoryOChannel32() = default;

// The pointer stays valid only until the next write, which may reallocate the vector, or the
// channel's end.
const char* MemoryOChannel32::GetDestination(OwnershipType) const {
    return data.data();
}

GSErrCode MemoryOChannel32::PutBytes(const void* source, USize size) {
    if (mode == FixedSize && data.size() + size > fixedCapacity)
        return ErrMemoryFull;
    const auto* bytes = static_cast<const char*>(source);
    data.insert(data.end(), bytes, bytes + size);
    return NoError;
}

MemoryIChannel32::MemoryIChannel32(const char* source, UInt32 size, OwnershipType, char*, UInt32,
                                   MemoryAllocationMode)
    : source(source), size(source != nullptr ? size : 0) {}

MemoryIChannel32::~MemoryIChannel32() = default;

GSErrCode MemoryIChannel32::GetBytes(void* destination, USize count) {
    // Since position never exceeds size, this subtraction cannot wrap, whereas position + count
    // could.
    if (count > size - position)
        return ErrRead;
    std::memcpy(destination, source + position, count);
    position += static_cast<UInt32>(count);
    return NoError;
}

} // namespace GS
