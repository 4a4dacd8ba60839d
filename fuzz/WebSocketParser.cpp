// Feeds arbitrary bytes to both roles of the WebSocket parser in uneven pushes, and checks that every
// message it hands out respects the size limit and that a failure sticks.
#include <cstdint>
#include <cstdlib>

#include "kit/WebSocketParser.hpp"

using namespace norvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the role, the limit and the push size, so the corpus reaches every branch.
    const uint8_t control = data[0];
    const auto role = (control & 1) ? WebSocket::Role::client : WebSocket::Role::server;
    const uint64_t maxMessage = (control & 2) ? 64 : 1 << 16;
    const size_t chunk = 1 + ((control >> 2) & 0x3F);
    ByteView rest(data + 1, size - 1);

    WebSocketParser parser(role, maxMessage);
    for (size_t at = 0; at < rest.size(); at += chunk) {
        try {
            for (const auto& event : parser.push(rest.subspan(at, std::min(chunk, rest.size() - at)))) {
                if (event.payload.size() > maxMessage) std::abort();
                if (event.kind != WebSocketEvent::Kind::message && event.payload.size() > 125) std::abort();
            }
        } catch (const WebSocketError& first) {
            try {
                parser.push(rest.subspan(0, 1));
            } catch (const WebSocketError& again) {
                if (!(again == first)) std::abort();
                return 0;
            }
            std::abort();
        }
    }
    return 0;
}
