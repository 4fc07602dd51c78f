#include "ZipWriter.hpp"

#include "SafWorkbook/SafWorkbook.hpp"

#include <array>

namespace SafWorkbook {

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr auto kCrcTable = MakeCrcTable();

} // namespace

std::uint32_t Crc32(std::string_view data, std::uint32_t crc) {
    crc = ~crc;
    for (char c : data)
        crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

namespace Detail {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndRecord = 0x06054b50;
constexpr std::uint16_t kVersion = 20; // 2.0: the oldest that every reader accepts
// Entry times carry no meaning here; a fixed stamp (1980-01-01 00:00) keeps the output reproducible.
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = (1 << 5) | 1;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;

void Put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void Put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

} // namespace

void ZipWriter::Add(std::string_view name, std::string_view data) {
    Entry entry{std::string(name), Crc32(data), data.size(), data_.size()};
    Put32(data_, kLocalHeader);
    Put16(data_, kVersion);
    Put16(data_, 0); // flags
    Put16(data_, 0); // stored
    Put16(data_, kDosTime);
    Put16(data_, kDosDate);
    Put32(data_, entry.crc);
    Put32(data_, static_cast<std::uint32_t>(entry.size)); // compressed size
    Put32(data_, static_cast<std::uint32_t>(entry.size));
    Put16(data_, static_cast<std::uint16_t>(entry.name.size()));
    Put16(data_, 0); // extra field length
    data_ += entry.name;
    data_ += data;
    entries_.push_back(std::move(entry));
}

bool ZipWriter::Finish(std::string& archive, std::string& error) {
    if (entries_.size() > 0xFFFF) {
        error = "the workbook has too many parts for a zip archive";
        return false;
    }
    for (const Entry& entry : entries_)
        if (entry.size > kMax32 || entry.offset > kMax32) {
            error = "the workbook part '" + entry.name + "' exceeds the 4 GiB limit of a zip archive";
            return false;
        }
    const std::uint64_t directoryOffset = data_.size();
    for (const Entry& entry : entries_) {
        Put32(data_, kCentralHeader);
        Put16(data_, kVersion); // made by
        Put16(data_, kVersion); // needed
        Put16(data_, 0);
        Put16(data_, 0);
        Put16(data_, kDosTime);
        Put16(data_, kDosDate);
        Put32(data_, entry.crc);
        Put32(data_, static_cast<std::uint32_t>(entry.size));
        Put32(data_, static_cast<std::uint32_t>(entry.size));
        Put16(data_, static_cast<std::uint16_t>(entry.name.size()));
        Put16(data_, 0); // extra
        Put16(data_, 0); // comment
        Put16(data_, 0); // disk
        Put16(data_, 0); // internal attributes
        Put32(data_, 0); // external attributes
        Put32(data_, static_cast<std::uint32_t>(entry.offset));
        data_ += entry.name;
    }
    const std::uint64_t directorySize = data_.size() - directoryOffset;
    if (directoryOffset > kMax32 || directorySize > kMax32) {
        error = "the workbook exceeds the 4 GiB limit of a zip archive";
        return false;
    }
    Put32(data_, kEndRecord);
    Put16(data_, 0);
    Put16(data_, 0);
    Put16(data_, static_cast<std::uint16_t>(entries_.size()));
    Put16(data_, static_cast<std::uint16_t>(entries_.size()));
    Put32(data_, static_cast<std::uint32_t>(directorySize));
    Put32(data_, static_cast<std::uint32_t>(directoryOffset));
    Put16(data_, 0); // comment length
    archive = std::move(data_);
    data_.clear();
    entries_.clear();
    return true;
}

} // namespace Detail

} // namespace SafWorkbook
