// Reads the entries of a zip archive held in memory: stored and deflated entries, checked
// against their CRC-32. Entries are inflated by zlib, never past the size their header gives.
#pragma once

#include "Inflate.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace TriqEngineer {

std::uint32_t Crc32(std::string_view data);

// The largest entry read: the largest sheet TRIQ Engineer takes.
inline constexpr std::uint64_t kMaxEntrySize = std::uint64_t(256) << 20;

class ZipReader {
public:
    // Reads the central directory; false with a message when `archive` is not a usable zip.
    bool Open(std::string archive, std::string& error);

    bool Contains(const std::string& name) const { return entries_.contains(name); }

    // Hands one entry to `sink` in pieces of at most 1 MiB; false with a message naming it when it is
    // missing or damaged, or when it would take more than `limit` bytes; false with `error` empty
    // when the sink stopped it. A damaged entry may have handed on pieces before the fault shows.
    bool Stream(const std::string& name, const ByteSink& sink, std::string& error,
                std::uint64_t limit = kMaxEntrySize) const;

    // Extracts one entry whole, likewise.
    bool Read(const std::string& name, std::string& data, std::string& error,
              std::uint64_t limit = kMaxEntrySize) const;

    std::size_t EntryCount() const { return entries_.size(); }

private:
    struct Entry {
        std::uint16_t method = 0;
        std::uint16_t flags = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint64_t localHeader = 0;
    };
    std::string archive_;
    std::map<std::string, Entry> entries_;
};

} // namespace TriqEngineer
