#include "Inflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace TriqEngineer {

namespace {

constexpr std::size_t kFirstOutput = std::size_t(1) << 16;
// zlib counts in 32 bits: larger buffers are handed over in pieces.
constexpr std::size_t kMaxPiece = std::numeric_limits<uInt>::max();

class Inflater {
public:
    Inflater() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready_)
            inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool Run(std::string_view input, std::string& output, std::string& error, std::size_t maxOutput) {
        output.clear();
        if (!ready_) {
            error = "zlib could not start";
            return false;
        }
        std::size_t consumed = 0, produced = 0;
        // One byte past the limit tells a stream that ends there from one that goes on.
        const std::size_t capacity =
            maxOutput == std::numeric_limits<std::size_t>::max() ? maxOutput : maxOutput + 1;
        output.resize(std::min(capacity, std::max(kFirstOutput, input.size() * 4)));
        for (;;) {
            if (produced == output.size()) {
                if (output.size() == capacity)
                    return Fail(error, "it expands beyond " + std::to_string(maxOutput) + " bytes");
                output.resize(std::min(capacity, output.size() * 2));
            }
            const std::size_t inPiece = std::min(kMaxPiece, input.size() - consumed);
            const std::size_t outPiece = std::min(kMaxPiece, output.size() - produced);
            stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + consumed));
            stream_.avail_in = static_cast<uInt>(inPiece);
            stream_.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
            stream_.avail_out = static_cast<uInt>(outPiece);
            const int result = inflate(&stream_, Z_NO_FLUSH);
            consumed += inPiece - stream_.avail_in;
            produced += outPiece - stream_.avail_out;
            if (result == Z_STREAM_END) {
                if (produced > maxOutput)
                    return Fail(error, "it expands beyond " + std::to_string(maxOutput) + " bytes");
                output.resize(produced);
                return true;
            }
            if (result == Z_DATA_ERROR)
                return Fail(error,
                            std::string("damaged deflate data (") + (stream_.msg ? stream_.msg : "?") + ")");
            if (result == Z_MEM_ERROR)
                return Fail(error, "out of memory while inflating");
            if (result == Z_BUF_ERROR && consumed == input.size() && produced < output.size())
                return Fail(error, "the deflate data is truncated");
            if (result != Z_OK && result != Z_BUF_ERROR)
                return Fail(error, "zlib failed with code " + std::to_string(result));
        }
    }

private:
    bool Fail(std::string& error, std::string message) {
        error = std::move(message);
        return false;
    }

    z_stream stream_{};
    bool ready_ = false;
};

} // namespace

bool Inflate(std::string_view input, std::string& output, std::string& error, std::size_t maxOutput) {
    Inflater inflater;
    const bool done = inflater.Run(input, output, error, maxOutput);
    if (!done)
        output.clear();
    return done;
}

} // namespace TriqEngineer
