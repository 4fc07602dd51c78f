/*
 * Writes a zip archive piece by piece to an output that can append and overwrite bytes. Each part
 * goes through Begin, any number of Write calls and End; Finish then adds the central directory.
 * Part data is deflated as it arrives, so checksum and sizes are unknown when the local header
 * goes out, and End patches them in afterwards. Once an error is recorded, later calls fail too.
 */
#include "ZipWriter.hpp"

#include "SafWorkbook/SafWorkbook.hpp"

#include <algorithm>
#include <limits>

namespace SafWorkbook {

namespace Detail {

namespace {

// Put32 writes the low byte first, so this signature appears in the archive as 50 4B 03 04, the
// letters PK followed by 3 and 4.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndRecord = 0x06054b50;
constexpr std::uint16_t kVersion = 20; // 2.0: deflate, the oldest that every reader accepts
constexpr std::uint16_t kDeflated = 8;
// Entry times carry no meaning here; a fixed stamp (1980-01-01 00:00) keeps the output reproducible.
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = (1 << 5) | 1;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
constexpr std::size_t kBufferSize = 64 * 1024;
// Where the CRC and the two sizes lie in a local header.
constexpr std::uint64_t kLocalCrcOffset = 14;

void Put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void Put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

} // namespace

bool StringZipOutput::Append(std::string_view bytes) {
    bytes_ += bytes;
    return true;
}

bool StringZipOutput::Overwrite(std::uint64_t offset, std::string_view bytes) {
    // The length is compared with the room left, since offset + size could wrap around. Replacing
    // n bytes by n bytes leaves the archive's length unchanged.
    if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset)
        return false;
    bytes_.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
    return true;
}

// If the compressor cannot start, the recorded error makes Begin refuse, so no data reaches the
// stream, and the destructor skips deflateEnd.
ZipWriter::ZipWriter(ZipOutput& output, int level) : output_(output), buffer_(kBufferSize) {
    // Raw deflate (negative window bits): zip keeps its own headers and CRC.
    if (deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK)
        streamReady_ = true;
    else
        Fail("the compressor could not be started");
}

ZipWriter::~ZipWriter() {
    if (streamReady_)
        deflateEnd(&stream_);
}

bool ZipWriter::Fail(std::string message) {
    // Keeps the first message, the root cause: Begin, Write and End call Fail again once an error
    // is set, and their texts must not replace it.
    if (error_.empty())
        error_ = std::move(message);
    return false;
}

bool ZipWriter::Emit(std::string_view bytes) {
    if (!output_.Append(bytes))
        return Fail("the workbook could not be written");
    // Counts appended bytes only, which makes it the offset of the next header; the patch in End
    // does not move it.
    position_ += bytes.size();
    return true;
}

bool ZipWriter::Begin(std::string_view name) {
    if (!error_.empty() || inEntry_)
        return Fail("internal: an entry begun inside another");
    // The end record stores the entry count in 16 bits and the directory stores offsets in 32,
    // hence both limits.
    if (entries_.size() == 0xFFFF)
        return Fail("the workbook has too many parts for a zip archive");
    if (position_ > kMax32)
        return Fail("the workbook exceeds the 4 GiB limit of a zip archive");
    // Recorded before the header is emitted, while position_ is still the header's own start.
    entries_.push_back({std::string(name), 0, 0, 0, position_});
    std::string header;
    Put32(header, kLocalHeader);
    Put16(header, kVersion);
    Put16(header, 0); // flags
    Put16(header, kDeflated);
    Put16(header, kDosTime);
    Put16(header, kDosDate);
    Put32(header, 0); // CRC and sizes: filled in by End
    Put32(header, 0);
    Put32(header, 0);
    Put16(header, static_cast<std::uint16_t>(name.size()));
    Put16(header, 0); // extra field length
    header += name;
    if (deflateReset(&stream_) != Z_OK)
        return Fail("the compressor could not be reset");
    inEntry_ = true;
    return Emit(header);
}

bool ZipWriter::Deflate(std::string_view data, int flush) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    Entry& entry = entries_.back();
    int status = Z_OK;
    // A full buffer means more output may be waiting, so the loop runs until some room is left
    // and, when finishing, until zlib reports the end of the stream. Z_BUF_ERROR is no failure:
    // the extra round merely had nothing to do.
    do {
        stream_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
        stream_.avail_out = static_cast<uInt>(buffer_.size());
        status = deflate(&stream_, flush);
        if (status == Z_STREAM_ERROR)
            return Fail("the compressor failed");
        const std::size_t produced = buffer_.size() - stream_.avail_out;
        entry.compressedSize += produced;
        if (produced > 0 && !Emit(std::string_view(buffer_.data(), produced)))
            return false;
    } while (stream_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return true;
}

bool ZipWriter::Write(std::string_view data) {
    if (!error_.empty() || !inEntry_)
        return Fail("internal: data written outside an entry");
    Entry& entry = entries_.back();
    while (!data.empty()) {
        // deflate counts in 32 bits.
        const std::string_view chunk = data.substr(0, std::numeric_limits<uInt>::max() / 2);
        // Checksum and size cover the data before compression; the running CRC is passed back in
        // to carry on from the previous chunk.
        entry.crc = Crc32(chunk, entry.crc);
        entry.size += chunk.size();
        if (!Deflate(chunk, Z_NO_FLUSH))
            return false;
        data.remove_prefix(chunk.size());
    }
    return true;
}

bool ZipWriter::End() {
    if (!error_.empty() || !inEntry_)
        return Fail("internal: an entry ended that was not begun");
    inEntry_ = false;
    if (!Deflate({}, Z_FINISH))
        return false;
    const Entry& entry = entries_.back();
    if (entry.size > kMax32 || entry.compressedSize > kMax32)
        return Fail("the workbook part '" + entry.name + "' exceeds the 4 GiB limit of a zip archive");
    // Same order as in the local header: CRC, compressed size, full size. These 12 bytes start 14
    // bytes in, so for a part at offset 1000 they replace bytes 1014 to 1025.
    std::string sizes;
    Put32(sizes, entry.crc);
    Put32(sizes, static_cast<std::uint32_t>(entry.compressedSize));
    Put32(sizes, static_cast<std::uint32_t>(entry.size));
    if (!output_.Overwrite(entry.offset + kLocalCrcOffset, sizes))
        return Fail("the workbook could not be written");
    return true;
}

bool ZipWriter::Finish(std::string& error) {
    if (error_.empty() && inEntry_)
        Fail("internal: the archive finished inside an entry");
    if (!error_.empty()) {
        error = error_;
        return false;
    }
    const std::uint64_t directoryOffset = position_;
    std::string directory;
    for (const Entry& entry : entries_) {
        Put32(directory, kCentralHeader);
        Put16(directory, kVersion); // made by
        Put16(directory, kVersion); // needed
        Put16(directory, 0);
        Put16(directory, kDeflated);
        Put16(directory, kDosTime);
        Put16(directory, kDosDate);
        Put32(directory, entry.crc);
        // The casts to 32 bits lose nothing: End has refused larger sizes, and Begin larger
        // offsets.
        Put32(directory, static_cast<std::uint32_t>(entry.compressedSize));
        Put32(directory, static_cast<std::uint32_t>(entry.size));
        Put16(directory, static_cast<std::uint16_t>(entry.name.size()));
        Put16(directory, 0); // extra
        Put16(directory, 0); // comment
        Put16(directory, 0); // disk
        Put16(directory, 0); // internal attributes
        Put32(directory, 0); // external attributes
        Put32(directory, static_cast<std::uint32_t>(entry.offset));
        directory += entry.name;
    }
    // Taken before the end record is added to the same string, as the size must cover the
    // directory entries alone.
    const std::uint64_t directorySize = directory.size();
    if (directoryOffset > kMax32 || directorySize > kMax32) {
        error = "the workbook exceeds the 4 GiB limit of a zip archive";
        return false;
    }
    Put32(directory, kEndRecord);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, static_cast<std::uint16_t>(entries_.size()));
    Put16(directory, static_cast<std::uint16_t>(entries_.size()));
    Put32(directory, static_cast<std::uint32_t>(directorySize));
    Put32(directory, static_cast<std::uint32_t>(directoryOffset));
    Put16(directory, 0); // comment length
    if (!Emit(directory)) {
        error = error_;
        return false;
    }
    return true;
}

} // namespace Detail

} // namespace SafWorkbook
