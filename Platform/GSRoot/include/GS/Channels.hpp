// The host's binary channels. A GS::UniString is written as a 32-bit little-endian byte count
// followed by that many bytes of UTF-8; reading checks both.
#pragma once

#include "GS/UniString.hpp"

#include <vector>

namespace GS {

enum OwnershipType : Int32 { OriginalOwnership = 0, PassOwnership = 1 };
enum MemoryAllocationMode : Int32 { FixedSize = 0, Growable = 1 };

// A string longer than this (in UTF-8 bytes) is refused as damaged content.
constexpr UInt32 MaxChannelStringBytes = 64u * 1024u * 1024u;

class GSROOT_DLL_EXPORT OChannel {
public:
    virtual ~OChannel();
    GSErrCode Write(const UniString& text);
    GSErrCode WriteBytes(const void* source, USize size) { return PutBytes(source, size); }

protected:
    virtual GSErrCode PutBytes(const void* source, USize size) = 0;
};

class GSROOT_DLL_EXPORT IChannel {
public:
    virtual ~IChannel();
    // Reads one string; on any error `text` is left unchanged.
    GSErrCode Read(UniString& text);
    GSErrCode ReadBytes(void* destination, USize size) { return GetBytes(destination, size); }

protected:
    virtual GSErrCode GetBytes(void* destination, USize size) = 0;
    virtual USize GetAvailable() const = 0;
};

class GSROOT_DLL_EXPORT MemoryOChannel32 : public OChannel {
public:
    MemoryOChannel32(char* destination = nullptr, UInt32 size = 0, MemoryAllocationMode mode = Growable);
    ~MemoryOChannel32() override;

    const char* GetDestination(OwnershipType ownership = OriginalOwnership) const;
    UInt32 GetDataSize() const { return static_cast<UInt32>(data.size()); }

protected:
    GSErrCode PutBytes(const void* source, USize size) override;

private:
    std::vector<char> data;
    MemoryAllocationMode mode;
    UInt32 fixedCapacity;
};

class GSROOT_DLL_EXPORT MemoryIChannel32 : public IChannel {
public:
    MemoryIChannel32(const char* source, UInt32 size, OwnershipType ownership = OriginalOwnership,
                     char* inputBuffer = nullptr, UInt32 inputBufferSize = 0,
                     MemoryAllocationMode mode = Growable);
    ~MemoryIChannel32() override;

protected:
    GSErrCode GetBytes(void* destination, USize size) override;
    USize GetAvailable() const override { return size - position; }

private:
    const char* source;
    UInt32 size;
    UInt32 position = 0;
};

} // namespace GS
