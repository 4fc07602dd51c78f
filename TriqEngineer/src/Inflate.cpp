/*
 * Decodes raw deflate data through zlib piece by piece, so that memory use does not grow with the
 * output unless the sink keeps it. InflateTo makes a fresh Inflater for each call, whose Run loop
 * refills one buffer and hands it to the sink; Inflate does the same with a sink that appends to a
 * string. Pieces may already have reached the sink when a later one fails.
 */
#include "Inflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace TriqEngineer {

namespace {

constexpr std::size_t kPiece = std::size_t(1) << 20;
// zlib counts input in 32 bits: larger input is handed over in parts.
constexpr std::size_t kMaxInput = std::numeric_limits<uInt>::max();

class Inflater {
public:
    // Negative window bits select raw deflate: zlib then expects no header and checks no checksum.
    Inflater() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready_)
            inflateEnd(&stream_);
    }
    // zlib's state points back to its z_stream, and a copy would also be ended twice.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool Run(std::string_view input, std::size_t maxOutput, const ByteSink& sink, std::string& error) {
        error.clear();
        if (!ready_)
            return Fail(error, "zlib could not start");
        // One byte past the limit tells a stream that ends there from one that goes on.
        std::vector<char> piece(std::min(kPiece, maxOutput == std::numeric_limits<std::size_t>::max()
                                                     ? kPiece
                                                     : std::max<std::size_t>(maxOutput, 1) + 1));
        std::size_t consumed = 0, produced = 0;
        for (;;) {
            const std::size_t inPart = std::min(kMaxInput, input.size() - consumed);
            stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + consumed));
            stream_.avail_in = static_cast<uInt>(inPart);
            stream_.next_out = reinterpret_cast<Bytef*>(piece.data());
            stream_.avail_out = static_cast<uInt>(piece.size());
            const int result = inflate(&stream_, Z_NO_FLUSH);
            // What zlib left unread is offered again in the next round.
            consumed += inPart - stream_.avail_in;
            const std::size_t got = piece.size() - stream_.avail_out;
            if (result == Z_DATA_ERROR)
                return Fail(error,
                            std::string("damaged deflate data (") + (stream_.msg ? stream_.msg : "?") + ")");
            if (result == Z_MEM_ERROR)
                return Fail(error, "out of memory while inflating");
            // produced never exceeds maxOutput, so the subtraction cannot wrap. With a limit of 10
            // the buffer holds 11 bytes: an eleventh byte fails here, before the sink sees it.
            if (got > maxOutput - produced)
                return Fail(error, "it expands beyond " + std::to_string(maxOutput) + " bytes");
            produced += got;
            if (got > 0 && !sink(std::string_view(piece.data(), got)))
                return false;
            if (result == Z_STREAM_END)
                return true;
            // Each round offers an empty buffer, so no progress means that the input ran out
            // before the stream's end; empty input ends here too.
            if (result == Z_BUF_ERROR && got == 0)
                return Fail(error, "the deflate data is truncated");
            if (result != Z_OK && result != Z_BUF_ERROR)
                return Fail(error, "zlib failed with code " + std::to_string(result));
        }
    }

private:
    static bool Fail(std::string& error, std::string message) {
        error = std::move(message);
        return false;
    }

    z_stream stream_{};
    bool ready_ = false;
};

} // namespace

bool InflateTo(std::string_view input, std::size_t maxOutput, const ByteSink& sink, std::string& error) {
    Inflater inflater;
    return inflater.Run(input, maxOutput, sink, error);
}

bool Inflate(std::string_view input, std::string& output, std::string& error, std::size_t maxOutput) {
    output.clear();
    const bool done = InflateTo(
        input, maxOutput,
        [&](std::string_view piece) {
            output.append(piece);
            return true;
        },
        error);
    // Drops the pieces that arrived before the failure.
    if (!done)
        output.clear();
    return done;
}

} // namespace TriqEngineer
