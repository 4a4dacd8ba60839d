// Both halves of the hello exchange over arbitrary bytes: the host reading a client hello and the
// device reading the host's answer. Only the documented errors may come out.
#include <cstddef>
#include <cstdint>

#include "kit/ClientHandshake.hpp"
#include "kit/HandshakeError.hpp"
#include "kit/HostHandshake.hpp"
#include "kit/NorvaleError.hpp"

using namespace norvale;

namespace {

EphemeralKeyPair fixedKey(uint8_t last) {
    Bytes raw(32, 0x11);
    raw[31] = last;
    return EphemeralKeyPair(raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const EphemeralKeyPair hostKey = fixedKey(1);
    static ClientHandshake client("dev", "Phone", "iOS", "model", "1.0", fixedKey(2), Bytes(32, 3), Bytes(32, 4));
    ByteView bytes(data, size);
    try {
        auto result = HostHandshake::respond(bytes, "HOST", "Desk", "PC", "Linux", "0.1", hostKey, Bytes(32, 5));
        (void)result.committedSAS(Bytes(32, 4));
    } catch (const HandshakeError&) {
    } catch (const NorvaleError&) {
    }
    try {
        client.complete(bytes, "host");
        (void)client.codeAuth();
    } catch (const HandshakeError&) {
    } catch (const NorvaleError&) {
    }
    return 0;
}
