// The resource tree that the compiler builds from its sources, in the form the module stores.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace TriqRc {

constexpr std::uint16_t LanguageEnglishUS = 1033;
constexpr std::uint16_t TypeIcon = 3;       // one image of an icon group
constexpr std::uint16_t TypeIconGroup = 14; // the directory of an icon group
constexpr std::uint16_t TypeManifest = 24;

// A resource type or name: a number from 1 to 65535, or an upper-case name (as Windows keeps them).
struct Key {
    std::uint16_t number = 0;
    std::string name;

    bool IsName() const { return !name.empty(); }
    std::string ToString() const { return IsName() ? "\"" + name + "\"" : std::to_string(number); }
    bool operator==(const Key& other) const { return number == other.number && name == other.name; }
};

struct Origin {
    std::string file;
    int line = 0;
};

// A fault in a source, reported as "file:line: message".
class SourceError : public std::runtime_error {
public:
    SourceError(const Origin& origin, const std::string& message)
        : std::runtime_error(origin.file + ":" + std::to_string(origin.line) + ": " + message) {}
};

struct Resource {
    Key type;
    Key name;
    std::uint16_t language = LanguageEnglishUS;
    std::vector<std::uint8_t> data;
    Origin origin;
    std::string sourceFile; // the file the data came from, when it is copied unchanged
};

struct IconImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> data; // a PNG file, or a bitmap header with pixels and mask
};

struct IconGroup {
    Key name;
    std::vector<IconImage> images;
    Origin origin;
};

struct ResourceSet {
    std::vector<Resource> resources; // everything but the icons, in source order
    std::vector<IconGroup> iconGroups;
    std::vector<std::string> inputs; // every file read, for the build's dependencies

    // The whole tree as a module holds it: the resources, then the icon images (numbered from 1 in
    // source order, as windres numbers them) and the icon group directories.
    std::vector<Resource> Tree() const;
};

// The 14-byte-per-image directory of an icon group that refers to images from `firstImageId` on.
std::vector<std::uint8_t> IconGroupDirectory(const IconGroup& group, std::uint16_t firstImageId);
// An .ico file holding the group's images.
std::vector<std::uint8_t> IcoFile(const IconGroup& group);

} // namespace TriqRc
