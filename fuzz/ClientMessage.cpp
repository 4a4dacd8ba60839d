// The lenient command parser over arbitrary bytes. Whatever parses must encode to bytes that parse
// back to the same command (reals from the parser are always finite).
#include <cstddef>
#include <cstdint>

#include "kit/ClientMessage.hpp"

using namespace norvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto command = ClientMessage::parse(ByteView(data, size));
    if (!command) return 0;
    (void)command->isInput();
    auto back = ClientMessage::parse(command->jsonData());
    if (!back) __builtin_trap();
    // A click with half a position loses it on the way; compare the rest.
    if (auto* click = command->get<ClientMessage::Click>(); click && (!click->x || !click->y)) {
        auto expected = *click;
        expected.x = expected.y = std::nullopt;
        if (!(*back == ClientMessage(expected))) __builtin_trap();
    } else if (!(*back == *command)) {
        __builtin_trap();
    }
    return 0;
}
