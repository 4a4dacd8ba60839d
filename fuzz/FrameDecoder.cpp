// Feeds the input to a FrameDecoder in chunks whose sizes come from the input itself, and checks that
// chunking never changes what is cut: the frames equal those of a single push of the same bytes.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "kit/FrameDecoder.hpp"
#include "kit/Framing.hpp"
#include "kit/NorvaleError.hpp"

using namespace norvale;

namespace {

struct Outcome {
    std::vector<Bytes> frames;
    std::optional<NorvaleError> error;
    Bytes buffer;
};

Outcome run(ByteView stream, ByteView chunkSizes) {
    FrameDecoder d;
    Outcome o;
    size_t pos = 0, i = 0;
    try {
        while (pos < stream.size()) {
            size_t n = chunkSizes.empty() ? stream.size() : 1 + chunkSizes[i++ % chunkSizes.size()];
            n = std::min(n, stream.size() - pos);
            for (auto& f : d.push(stream.subspan(pos, n))) o.frames.push_back(std::move(f));
            pos += n;
        }
    } catch (const NorvaleError& e) {
        o.error = e;
    }
    o.buffer = d.buffer();
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // First byte: how many of the following bytes describe chunk sizes.
    const size_t schedule = std::min<size_t>(data[0] % 8, size - 1);
    const ByteView chunks(data + 1, schedule);
    const ByteView stream(data + 1 + schedule, size - 1 - schedule);

    const Outcome whole = run(stream, {});
    const Outcome chunked = run(stream, chunks);
    // A failing push drops the frames it cut, so chunked feeding may yield more frames before an
    // error; without an error both must agree exactly.
    if (whole.error.has_value() != chunked.error.has_value()) std::abort();
    if (whole.error && !(*whole.error == *chunked.error)) std::abort();
    if (!whole.error) {
        if (whole.frames != chunked.frames || whole.buffer != chunked.buffer) std::abort();
        Bytes reencoded;
        for (const auto& f : whole.frames) append(reencoded, Framing::encode(f));
        append(reencoded, whole.buffer);
        if (reencoded != Bytes(stream.begin(), stream.end())) std::abort();
    }
    return 0;
}
