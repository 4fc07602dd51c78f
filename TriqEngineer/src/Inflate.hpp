// Raw deflate decompression (the zip method 8) through zlib.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace TriqEngineer {

// Decodes the raw deflate stream `input` (no zlib or gzip wrapper) into `output`, which never grows
// past `maxOutput` bytes. Fails with a message when the stream is damaged or truncated, or when it
// would expand beyond `maxOutput`.
bool Inflate(std::string_view input, std::string& output, std::string& error, std::size_t maxOutput);

} // namespace TriqEngineer
