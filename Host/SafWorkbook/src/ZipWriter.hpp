// A zip archive of stored (uncompressed) entries, built in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace SafWorkbook::Detail {

class ZipWriter {
public:
    // Names are ASCII, relative and unique; the caller guarantees it.
    void Add(std::string_view name, std::string_view data);

    // Appends the central directory and end record. False when the archive outgrows the classic
    // (non-zip64) limits of 4 GiB or 65535 entries.
    bool Finish(std::string& archive, std::string& error);

private:
    struct Entry {
        std::string name;
        std::uint32_t crc;
        std::uint64_t size;
        std::uint64_t offset;
    };
    std::string data_;
    std::vector<Entry> entries_;
};

} // namespace SafWorkbook::Detail
