#include "PngFile.hpp"

#include <zlib.h>

#include <cstdio>

namespace DG::Impl {

namespace {

void PutUInt32(std::vector<UInt8>& out, UInt32 value) {
    out.push_back(static_cast<UInt8>(value >> 24));
    out.push_back(static_cast<UInt8>(value >> 16));
    out.push_back(static_cast<UInt8>(value >> 8));
    out.push_back(static_cast<UInt8>(value));
}

void PutChunk(std::vector<UInt8>& out, const char type[4], const std::vector<UInt8>& data) {
    PutUInt32(out, static_cast<UInt32>(data.size()));
    const std::size_t typeStart = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + typeStart, static_cast<uInt>(out.size() - typeStart));
    PutUInt32(out, static_cast<UInt32>(crc));
}

} // namespace

bool WritePng(const std::wstring& path, UInt32 width, UInt32 height, const std::vector<UInt8>& rgba,
              const std::vector<std::pair<std::string, std::string>>& texts, std::string& error) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    if (rgba.size() != rowBytes * height) {
        error = "the picture holds " + std::to_string(rgba.size()) + " bytes, not " +
                std::to_string(rowBytes * height);
        return false;
    }
    // Every row with filter type 0: the pictures are small, and zlib does the work.
    std::vector<UInt8> raw;
    raw.reserve((rowBytes + 1) * height);
    for (UInt32 row = 0; row < height; ++row) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(row * rowBytes),
                   rgba.begin() + static_cast<std::ptrdiff_t>((row + 1) * rowBytes));
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<UInt8> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        error = "zlib could not compress the picture";
        return false;
    }
    packed.resize(packedSize);

    std::vector<UInt8> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<UInt8> header;
    PutUInt32(header, width);
    PutUInt32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits per channel, RGBA, no interlace
    PutChunk(file, "IHDR", header);
    for (const auto& [key, value] : texts) {
        std::vector<UInt8> text(key.begin(), key.end());
        text.push_back(0);
        text.insert(text.end(), value.begin(), value.end());
        PutChunk(file, "tEXt", text);
    }
    PutChunk(file, "IDAT", packed);
    PutChunk(file, "IEND", {});

    std::FILE* out = _wfopen(path.c_str(), L"wb");
    if (out == nullptr) {
        error = "cannot create the file";
        return false;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        error = "cannot write the file";
        _wremove(path.c_str());
        return false;
    }
    return true;
}

} // namespace DG::Impl
