// Raw deflate decompression (the zip method 8) through zlib.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace TriqEngineer {

// Takes output piece by piece; false stops the work.
using ByteSink = std::function<bool(std::string_view piece)>;

// Decodes the raw deflate stream `input` (no zlib or gzip wrapper) into `sink`, in pieces of at most
// 1 MiB, never more than `maxOutput` bytes in all. False with a message in `error` when the stream is
// damaged or truncated, or would expand beyond `maxOutput`; false with `error` empty when the sink
// stopped it.
bool InflateTo(std::string_view input, std::size_t maxOutput, const ByteSink& sink, std::string& error);

// The same into one string.
bool Inflate(std::string_view input, std::string& output, std::string& error, std::size_t maxOutput);

} // namespace TriqEngineer
