// Parses arbitrary bytes as an HTTP head and exercises the lookups the gateway and the client use.
#include <cstdint>
#include <cstdlib>

#include "kit/HTTPHead.hpp"
#include "kit/WebSocket.hpp"

using namespace norvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteView bytes(data, size);
    auto end = HTTPHead::endOfHead(bytes);
    // An end counts at least the four bytes of the closing blank line, and it may not pass the
    // input, since first(*end) below takes that many bytes.
    if (end && (*end < 4 || *end > size)) std::abort();
    // With no end found the whole input is parsed, so the parser also meets heads that were cut
    // short.
    auto head = HTTPHead::parse(end ? bytes.first(*end) : bytes);
    if (!head) return 0;
    if (head->parts.size() < 2 || head->parts.size() > 3 || head->method().empty() || head->target().empty())
        std::abort();
    (void)head->version();
    for (const char* name : {"Host", "Upgrade", "Connection", "Sec-WebSocket-Key", "Origin"}) (void)(*head)[name];
    (void)head->hasToken("Connection", "upgrade");
    (void)WebSocket::isValidUpgradeResponse(*head, "dGhlIHNhbXBsZSBub25jZQ==");
    // Only a key that isValidKey accepts goes on to acceptKey.
    if (auto key = (*head)["Sec-WebSocket-Key"]; key && WebSocket::isValidKey(*key)) (void)WebSocket::acceptKey(*key);
    return 0;
}
