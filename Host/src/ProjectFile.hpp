// The host's project file: the structural model and the add-on objects, as readable text.
//
//     addon-host project 1
//     model <byte count>
//     <the model's own text form, exactly that many bytes>
//     objects <count>
//     object <developer id> <local id> <guid> "<name>" <content as hex, or - when empty>
//     ...
//     checksum <CRC-32 of every byte before this line, 8 hex digits>
//
// Lines end in LF. Names are UTF-8 in double quotes with \" \\ \n \r \t and \xHH escapes.
#pragma once

#include "AddOnInterface.hpp"
#include "GS/Guid.hpp"
#include "GS/UniString.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Host {

constexpr Int32 kProjectFormatVersion = 1;

struct AddOnObject {
    ModuleId owner{};
    GS::Guid id;
    GS::UniString name;
    std::vector<UInt8> content;
};

struct ProjectData {
    std::string modelText;
    std::vector<AddOnObject> objects;
};

std::string FormatProject(const ProjectData& project);

// False, with "<source>:<line>: <what>" in `error`, for anything but a complete, undamaged file of
// this version; `project` is then unchanged.
bool ParseProject(std::string_view bytes, const std::string& sourceName, ProjectData& project,
                  std::string& error);

UInt32 ProjectChecksum(std::string_view bytes);

} // namespace Host
