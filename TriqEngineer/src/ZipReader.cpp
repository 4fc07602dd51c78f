/*
 * Opens a zip archive held in memory and gives out its items by name. Open takes over the bytes,
 * finds the end record from the back and turns the central directory into a map of entries, which
 * Stream and Read depend on. Stream goes from the entry to the local header and passes the content
 * to a sink in pieces; Read collects those pieces in a string. The checksum is known only after
 * the last piece, so a sink may have received a whole item before Stream reports it as damaged.
 */
#include "ZipReader.hpp"

#include "Inflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace TriqEngineer {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndRecord = 0x06054b50;
// Sizes of the fixed parts of the records; names, extra fields and comments of varying length
// follow them.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
// Deflate cannot expand past about 1032 bytes per byte of input.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::size_t kPiece = std::size_t(1) << 20; // stored entries are handed on in pieces too

// Little-endian: the bytes 34 12 give 0x1234. The casts keep bytes from 0x80 up from being
// sign-extended. Nothing is bounds-checked here, so callers make sure the bytes exist.
std::uint32_t Read16(std::string_view data, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8;
}

std::uint32_t Read32(std::string_view data, std::size_t at) {
    return Read16(data, at) | Read16(data, at + 2) << 16;
}

} // namespace

std::uint32_t Crc32(std::string_view data) {
    uLong crc = crc32(0, nullptr, 0);
    while (!data.empty()) {
        // zlib takes the length as a uInt, which can be narrower than size_t, so long data goes
        // through in several calls.
        const auto piece =
            static_cast<uInt>(std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max()));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), piece);
        data.remove_prefix(piece);
    }
    return static_cast<std::uint32_t>(crc);
}

bool ZipReader::Open(std::string archive, std::string& error) {
    archive_ = std::move(archive);
    entries_.clear();
    const std::string_view data = archive_;
    if (data.size() < kEndRecordSize) {
        error = "not a zip archive (too short for an end record)";
        return false;
    }
    // The end record sits at the very end, behind a comment of at most 65535 bytes.
    std::size_t end = std::string_view::npos;
    const std::size_t lowest =
        data.size() > kEndRecordSize + 0xFFFF ? data.size() - kEndRecordSize - 0xFFFF : 0;
    // Starts one too high because the test also decrements. With 100 bytes at begins as 79, the
    // first record tried is at 78, and 78 + 22 = 100. The same form reaches 0 without an unsigned
    // index wrapping inside the loop.
    for (std::size_t at = data.size() - kEndRecordSize + 1; at-- > lowest;) {
        // The signature bytes can also occur by chance, so the comment length stored at offset 20
        // must fit in the file as well.
        if (Read32(data, at) == kEndRecord && at + kEndRecordSize + Read16(data, at + 20) <= data.size()) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos) {
        error = "not a zip archive (no end of central directory record)";
        return false;
    }
    const std::uint32_t count = Read16(data, end + 10);
    const std::uint32_t directorySize = Read32(data, end + 12);
    const std::uint32_t directoryOffset = Read32(data, end + 16);
    // These maximum values are how a zip64 archive says that the real ones are stored elsewhere.
    if (count == 0xFFFF || directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu) {
        error = "zip64 archives are not supported";
        return false;
    }
    if (Read16(data, end + 4) != 0 || Read16(data, end + 6) != 0 || Read16(data, end + 8) != count) {
        error = "multi-part zip archives are not supported";
        return false;
    }
    // Added in 64 bits, since the sum of two 32-bit values could wrap and pass the test.
    if (std::uint64_t(directoryOffset) + directorySize > end) {
        error = "damaged zip archive: the central directory lies outside the file";
        return false;
    }
    std::size_t at = directoryOffset;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The size test comes first, so that the fixed fields read below lie before the end
        // record.
        if (at + kCentralHeaderSize > end || Read32(data, at) != kCentralHeader) {
            error = "damaged zip archive: central directory entry " + std::to_string(i + 1) + " is broken";
            return false;
        }
        Entry entry;
        entry.flags = static_cast<std::uint16_t>(Read16(data, at + 8));
        entry.method = static_cast<std::uint16_t>(Read16(data, at + 10));
        entry.crc = Read32(data, at + 16);
        entry.compressedSize = Read32(data, at + 20);
        entry.size = Read32(data, at + 24);
        const std::size_t nameLength = Read16(data, at + 28);
        const std::size_t extraLength = Read16(data, at + 30);
        const std::size_t commentLength = Read16(data, at + 32);
        entry.localHeader = Read32(data, at + 42);
        const std::size_t next = at + kCentralHeaderSize + nameLength + extraLength + commentLength;
        if (next > end) {
            error = "damaged zip archive: central directory entry " + std::to_string(i + 1) + " is broken";
            return false;
        }
        std::string name(data.substr(at + kCentralHeaderSize, nameLength));
        // Items are looked up by name, so a second one of the same name would be ambiguous.
        if (!entries_.emplace(name, entry).second) {
            error = "damaged zip archive: the item '" + name + "' occurs twice";
            return false;
        }
        at = next;
    }
    return true;
}

bool ZipReader::Stream(const std::string& name, const ByteSink& sink, std::string& error,
                       std::uint64_t limit) const {
    // When the sink stops a stored item the result is false with error still empty, which lets the
    // caller tell its own refusal from a damaged archive.
    error.clear();
    const auto found = entries_.find(name);
    if (found == entries_.end()) {
        error = "the item '" + name + "' is missing";
        return false;
    }
    const Entry& entry = found->second;
    const std::string_view archive = archive_;
    auto fail = [&](const std::string& message) {
        error = "the item '" + name + "' is damaged: " + message;
        return false;
    };
    if (entry.flags & 1)
        return fail("it is encrypted");
    if (entry.size > limit)
        return fail("it is larger than " + std::to_string(limit >> 20) + " MiB");
    if (entry.localHeader + kLocalHeaderSize > archive.size() ||
        Read32(archive, entry.localHeader) != kLocalHeader)
        return fail("no local header where the directory points");
    // The name and extra lengths are taken from the local header, because its extra field may
    // differ in length from the one in the directory.
    const std::uint64_t start = entry.localHeader + kLocalHeaderSize +
                                Read16(archive, entry.localHeader + 26) +
                                Read16(archive, entry.localHeader + 28);
    if (start + entry.compressedSize > archive.size())
        return fail("its data runs past the end of the file");
    const std::string_view raw = archive.substr(start, entry.compressedSize);
    // The sizes are checked against the data that holds them before anything is reserved.
    if (entry.method == 8 && entry.size > entry.compressedSize * kMaxDeflateRatio + kMaxDeflateRatio)
        return fail("it claims " + std::to_string(entry.size) + " bytes from " +
                    std::to_string(entry.compressedSize) + " compressed bytes, more than deflate can hold");
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t size = 0;
    // Checksum and size are updated before the sink sees the piece, and are compared with the
    // directory once the data has ended.
    const ByteSink counted = [&](std::string_view piece) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
        size += piece.size();
        return sink(piece);
    };
    if (entry.method == 0) {
        if (entry.compressedSize != entry.size)
            return fail("stored sizes disagree");
        // substr shortens the last piece: 2.5 MiB go out as 1, 1 and 0.5 MiB. An empty item does
        // not call the sink.
        for (std::size_t at = 0; at < raw.size(); at += kPiece)
            if (!counted(raw.substr(at, kPiece)))
                return false;
    } else if (entry.method == 8) {
        std::string problem;
        // Without a problem text the failure is passed on with error left empty, as for a stored
        // item.
        if (!InflateTo(raw, entry.size, counted, problem))
            return problem.empty() ? false : fail(problem);
        if (size != entry.size)
            return fail("it inflates to " + std::to_string(size) + " bytes, not " +
                        std::to_string(entry.size));
    } else {
        return fail("unsupported compression method " + std::to_string(entry.method));
    }
    if (static_cast<std::uint32_t>(crc) != entry.crc)
        return fail("CRC-32 mismatch");
    return true;
}

bool ZipReader::Read(const std::string& name, std::string& data, std::string& error,
                     std::uint64_t limit) const {
    // Earlier content is discarded, and after a failure data may hold the pieces received until
    // then.
    data.clear();
    return Stream(
        name,
        [&](std::string_view piece) {
            data.append(piece);
            return true;
        },
        error, limit);
}

} // namespace TriqEngineer
