// Raw deflate decompression (RFC 1951): stored, fixed-Huffman and dynamic-Huffman blocks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace TriqEngineer {

// Decodes the raw deflate stream `input` (no zlib or gzip wrapper) into `output`. Fails with a
// message when the stream is malformed or truncated, or when the output would exceed `maxOutput`.
bool Inflate(std::string_view input, std::string& output, std::string& error,
             std::size_t maxOutput = std::size_t(1) << 31);

} // namespace TriqEngineer
