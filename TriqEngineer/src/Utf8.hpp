// UTF-8 encoding shared by the XML reader, the cell text decoder and the program's own arguments.
#pragma once

#include <cstdint>
#include <string>

namespace TriqEngineer {

// Appends `code` (a code point, U+10FFFF at most) as UTF-8; callers replace what is not one.
void AppendUtf8(std::string& out, std::uint32_t code);

} // namespace TriqEngineer
