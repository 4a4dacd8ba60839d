#pragma once
// One device signing in on loopback for the benchmarks: connect from 127.0.0.1, the plain hello
// exchange, then the sealed sign-in by QR secret or by token until "auth_ok" or "auth_fail". Runs its
// connection on the caller's client queue and blocks the calling thread, never that queue.
#include <chrono>
#include <future>
#include <optional>

#include "kit/Base64.hpp"
#include "kit/ClientHandshake.hpp"
#include "kit/NorvaleConnection.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "kit/NorvaleJSON.hpp"

namespace norvale::bench {

// The device's side of the sign-in for one event of its connection: the plain hello once connected,
// then, at the host's hello, the sealed request by `method` with a proof made with `key`. False
// for every other event, which the caller handles.
inline bool signInStep(NorvaleConnection& connection, ClientHandshake& handshake, const NorvaleConnection::Event& e,
                       AuthMethod method, ByteView key) {
    using Kind = NorvaleConnection::Event::Kind;
    if (e.kind == Kind::ready) {
        connection.sendPlain(handshake.helloData);
        return true;
    }
    if (e.kind != Kind::plain) return false;
    auto keys = handshake.complete(e.bytes).keys;
    connection.setKeys(keys.clientToHost, keys.hostToClient);
    connection.send(AuthRequest::make(method, NorvaleCrypto::proof(key, keys.transcriptHash, NorvaleRole::client),
                                      std::nullopt));
    return true;
}

// One sign-in from 127.0.0.1: by the QR secret (`qr`) or the token. The token that "auth_ok" carried
// when it came within five seconds, else absent.
inline std::optional<Bytes> signIn(SerialQueue& queue, uint16_t port, ByteView key, bool qr) {
    ClientHandshake handshake("bench-device", "Bench", "ios", "x", "1.0", EphemeralKeyPair(),
                              NorvaleCrypto::randomBytes(32), NorvaleCrypto::randomBytes(32));
    auto connection =
        NorvaleConnection::connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), queue);
    std::promise<std::optional<Bytes>> result;
    bool settled = false;
    auto settle = [&](std::optional<Bytes> token) {
        if (!settled) {
            settled = true;
            result.set_value(std::move(token));
        }
    };
    queue.sync([&] {
        connection->setOnEvent([&](NorvaleConnection::Event e) {
            using Kind = NorvaleConnection::Event::Kind;
            if (signInStep(*connection, handshake, e, qr ? AuthMethod::qr : AuthMethod::token, key)) return;
            if (e.kind == Kind::json) {
                auto type = NorvaleJSON::messageType(e.bytes);
                if (type == "auth_ok") settle(base64::decode(NorvaleJSON::decode<AuthOK>(e.bytes).token));
                else if (type == "auth_fail") settle(std::nullopt);
            } else if (e.kind == Kind::closed) {
                settle(std::nullopt);
            }
        });
        connection->start();
    });
    auto future = result.get_future();
    std::optional<Bytes> token;
    if (future.wait_for(std::chrono::seconds(5)) == std::future_status::ready) token = future.get();
    queue.sync([&] {
        connection->setOnEvent(nullptr);
        connection->close(false);
    });
    return token;
}

}  // namespace norvale::bench
