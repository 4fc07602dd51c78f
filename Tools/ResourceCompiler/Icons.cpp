#include "Icons.hpp"

#include "Png.hpp"

#include <stdexcept>

namespace TriqRc {

namespace {

// Keeps the low 16 bits only: 0x0128 is written as 28 01.
void PutU16(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    PutU16(bytes, value & 0xFFFF);
    PutU16(bytes, value >> 16);
}

// The size byte of a directory entry: 0 stands for 256 (images are at most kMaxIconSide).
std::uint8_t SizeByte(std::uint32_t size) {
    return size == 256 ? 0 : static_cast<std::uint8_t>(size);
}

// The fields that both the group directory and the .ico directory hold for an image.
void PutEntryStart(std::vector<std::uint8_t>& bytes, const IconImage& image) {
    bytes.push_back(SizeByte(image.width));
    bytes.push_back(SizeByte(image.height));
    bytes.push_back(0); // colour count: not a palette image
    bytes.push_back(0);
    PutU16(bytes, 1);  // planes
    PutU16(bytes, 32); // bits per pixel
    // Completes the 12 bytes common to both formats. The caller appends a 2-byte id or a 4-byte
    // offset, which makes an entry of 14 or 16 bytes.
    PutU32(bytes, static_cast<std::uint32_t>(image.data.size()));
}

} // namespace

IconImage PngIconImage(const std::vector<std::uint8_t>& png) {
    // Read whole, so that what the group directory records of it is what its data holds.
    const PngImage image = ReadIconPng(png);
    return IconImage{image.width, image.height, png};
}

IconImage BitmapIconImage(const std::vector<std::uint8_t>& png) {
    const PngImage image = ReadIconPng(png);
    const std::uint32_t width = image.width;
    const std::uint32_t height = image.height;
    const std::uint32_t maskStride = (width + 31) / 32 * 4;
    std::vector<std::uint8_t> bytes;
    PutU32(bytes, 40);
    PutU32(bytes, width);
    PutU32(bytes, height * 2); // colour rows and mask rows
    PutU16(bytes, 1);
    PutU16(bytes, 32);
    PutU32(bytes, 0); // uncompressed
    PutU32(bytes, width * height * 4 + maskStride * height);
    for (int i = 0; i < 4; ++i)
        PutU32(bytes, 0); // resolution and palette fields
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(maskStride) * height, 0);
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint32_t y = height - 1 - row;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            bytes.push_back(pixel[2]);
            bytes.push_back(pixel[1]);
            bytes.push_back(pixel[0]);
            bytes.push_back(pixel[3]);
            if (pixel[3] == 0)
                mask[row * maskStride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    bytes.insert(bytes.end(), mask.begin(), mask.end());
    return IconImage{width, height, std::move(bytes)};
}

// The images get consecutive ids from firstImageId, in the group's order; they must be the ids
// under which the images themselves are stored.
std::vector<std::uint8_t> IconGroupDirectory(const IconGroup& group, std::uint16_t firstImageId) {
    std::vector<std::uint8_t> bytes;
    PutU16(bytes, 0);
    PutU16(bytes, 1); // icons, not cursors
    PutU16(bytes, static_cast<std::uint32_t>(group.images.size()));
    for (std::size_t i = 0; i < group.images.size(); ++i) {
        PutEntryStart(bytes, group.images[i]);
        PutU16(bytes, static_cast<std::uint32_t>(firstImageId + i));
    }
    return bytes;
}

std::vector<std::uint8_t> IcoFile(const IconGroup& group) {
    std::vector<std::uint8_t> bytes;
    PutU16(bytes, 0);
    PutU16(bytes, 1);
    PutU16(bytes, static_cast<std::uint32_t>(group.images.size()));
    // The data starts after the 6-byte header and one 16-byte entry for each image: with two
    // images the first lies at offset 38.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * group.images.size());
    for (const IconImage& image : group.images) {
        PutEntryStart(bytes, image);
        PutU32(bytes, offset);
        offset += static_cast<std::uint32_t>(image.data.size());
    }
    // Must follow the order of the entries, since each offset was summed up from the sizes before
    // it.
    for (const IconImage& image : group.images)
        bytes.insert(bytes.end(), image.data.begin(), image.data.end());
    return bytes;
}

// Goes over the groups twice, first adding the images and then the directories, with ids counted
// the same way both times. Groups of 2 and 3 images get ids 1 to 2 and 3 to 5, and their
// directories start at 1 and 3.
std::vector<Resource> ResourceSet::Tree() const {
    std::vector<Resource> tree = resources;
    std::uint32_t nextImageId = 1;
    for (const IconGroup& group : iconGroups) {
        // Ids must fit in 16 bits. The last id of a group is nextImageId + size - 1, so a sum of
        // exactly 0x10000 is still allowed.
        if (nextImageId + group.images.size() > 0x10000)
            throw SourceError(group.origin, "too many icon images (more than 65535)");
        for (const IconImage& image : group.images)
            tree.push_back(Resource{Key{TypeIcon, {}},
                                    Key{static_cast<std::uint16_t>(nextImageId++), {}},
                                    LanguageEnglishUS,
                                    image.data,
                                    group.origin,
                                    {}});
    }
    // Restarted so that each directory meets the ids given out above. The limit was checked there
    // and needs no second test.
    nextImageId = 1;
    for (const IconGroup& group : iconGroups) {
        tree.push_back(Resource{Key{TypeIconGroup, {}},
                                group.name,
                                LanguageEnglishUS,
                                IconGroupDirectory(group, static_cast<std::uint16_t>(nextImageId)),
                                group.origin,
                                {}});
        nextImageId += static_cast<std::uint32_t>(group.images.size());
    }
    return tree;
}

} // namespace TriqRc
