// A zip archive written as it goes: one entry at a time, deflated through zlib, so that only the
// current entry's buffers are in memory. Each local header is completed (CRC and sizes) when its
// entry ends, which is why the output must take writes at an earlier offset.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace SafWorkbook::Detail {

class ZipOutput {
public:
    virtual ~ZipOutput() = default;
    virtual bool Append(std::string_view bytes) = 0;
    // Replaces bytes already appended; later appends continue at the end.
    virtual bool Overwrite(std::uint64_t offset, std::string_view bytes) = 0;
};

class StringZipOutput final : public ZipOutput {
public:
    explicit StringZipOutput(std::string& bytes) : bytes_(bytes) {}
    bool Append(std::string_view bytes) override;
    bool Overwrite(std::uint64_t offset, std::string_view bytes) override;

private:
    std::string& bytes_;
};

class ZipWriter {
public:
    // `level` is zlib's compression level (0 to 9).
    ZipWriter(ZipOutput& output, int level);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Names are ASCII, relative and unique; the caller guarantees it. Every call answers false
    // once anything failed; Finish then names the fault.
    bool Begin(std::string_view name);
    bool Write(std::string_view data);
    bool End();
    bool Add(std::string_view name, std::string_view data) { return Begin(name) && Write(data) && End(); }

    // Writes the central directory and end record. False when the output failed or the archive
    // outgrew the classic (non-zip64) limits of 4 GiB or 65535 entries.
    bool Finish(std::string& error);

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
    };
    bool Deflate(std::string_view data, int flush);
    bool Emit(std::string_view bytes);
    bool Fail(std::string message);

    ZipOutput& output_;
    z_stream stream_{};
    bool streamReady_ = false;
    bool inEntry_ = false;
    std::vector<char> buffer_;
    std::uint64_t position_ = 0;
    std::vector<Entry> entries_;
    std::string error_;
};

} // namespace SafWorkbook::Detail
