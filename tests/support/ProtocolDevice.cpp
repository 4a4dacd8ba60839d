/*
 * Plays the client end of a loopback connection and turns its callbacks into calls a test can wait
 * on. The connection's handler puts events into an EventLog under a lock, and next() takes them
 * out in arrival order on the test's side. A Device connects in its constructor and needs hello()
 * before authQR() or authToken(), because receiveHello() stores the transcript hash their proofs
 * cover. Waiting for one kind of event discards the ones before it, so the order of waits matters.
 */
#include "support/ProtocolDevice.hpp"

#include <gtest/gtest.h>

#include "kit/NorvaleCrypto.hpp"

namespace norvale::test {

NorvaleConnection::EventHandler EventLog::handler() {
    // shared_from_this needs the log to be owned by a shared_ptr already, as Device::events is;
    // otherwise it throws.
    return [self = shared_from_this()](NorvaleConnection::Event e) {
        std::lock_guard lock(self->mutex_);
        self->events_.push_back(std::move(e));
        self->changed_.notify_all();
    };
}

NorvaleConnection::Event EventLog::next(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so an event that came earlier is returned at once,
    // even with a timeout of zero.
    if (!changed_.wait_for(lock, timeout, [&] { return !events_.empty(); })) {
        ADD_FAILURE() << "no event in time";
        return NorvaleConnection::Event{Kind::closed, {}, {}, {}, std::nullopt};
    }
    auto e = std::move(events_.front());
    events_.pop_front();
    return e;
}

NorvaleConnection::Event EventLog::next(Kind kind, std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Rounded up, so that 0.4 s left waits as 1 s instead of becoming 0. Past the deadline the
        // value is negative and is raised to 0, which still drains events already queued; an empty
        // queue then gives the `closed` event that ends the loop.
        auto left = std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
        auto e = next(std::max(left, std::chrono::seconds(0)));
        if (e.kind == kind || e.kind == Kind::closed) return e;
    }
}

// Counts the events still waiting; those that next() returned or skipped are gone.
size_t EventLog::count() {
    std::lock_guard lock(mutex_);
    return events_.size();
}

Device::Device(SerialQueue& queue, uint16_t port, std::string id, bool commit, Transport transport)
    : queue_(queue),
      transport_(transport),
      handshake_(std::move(id), "Test Phone", "ios", "iPhone15,2", "1.0", EphemeralKeyPair(),
                 NorvaleCrypto::randomBytes(32), NorvaleCrypto::randomBytes(32)) {
    if (!commit) {
        handshake_.hello.commit.reset();
        // sendHello() sends these encoded bytes and not the struct, so a change to the hello has
        // no effect until it is encoded again.
        handshake_.helloData = NorvaleJSON::encode(handshake_.hello);
    }
    if (transport == Transport::webSocket)
        connection = NorvaleConnection::connectWebSocket("127.0.0.1", port, "/ws",
                                                         "http://127.0.0.1:" + std::to_string(port), queue);
    else
        connection = NorvaleConnection::connect(
            asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), queue);
    // The handler is set before start() in the same turn on the queue, so the first event already
    // finds it.
    queue.sync([&] {
        connection->setOnEvent(events->handler());
        connection->start();
    });
}

Device::Device(SerialQueue& queue, uint16_t port, std::string id, const char* source)
    : queue_(queue),
      transport_(Transport::tcp),
      handshake_(std::move(id), "Test Phone", "ios", "iPhone15,2", "1.0", EphemeralKeyPair(),
                 NorvaleCrypto::randomBytes(32), NorvaleCrypto::randomBytes(32)) {
    // Connected here from the chosen address, then framed like any other: the framed wire is the same
    // in both directions, so the connection over an accepted socket serves the device's side too.
    asio::ip::tcp::socket socket(queue.context());
    std::error_code ec;
    socket.open(asio::ip::tcp::v4(), ec);
    // Binding before connecting fixes the source address; port 0 leaves the source port to the
    // system. Each step is skipped once `ec` is set, so the message below names the first failure.
    if (!ec) socket.bind(asio::ip::tcp::endpoint(asio::ip::make_address(source), 0), ec);
    if (!ec) socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    EXPECT_FALSE(ec) << "connecting from " << source << ": " << ec.message();
    connection = NorvaleConnection::accepted(std::move(socket), queue);
    queue.sync([&] {
        connection->setOnEvent(events->handler());
        connection->start();
    });
}

Device::~Device() {
    queue_.sync([&] { connection->close(false); });
}

void Device::presentAs(std::string name, std::string platform, std::string model) {
    handshake_.hello.name = std::move(name);
    handshake_.hello.platform = std::move(platform);
    handshake_.hello.model = std::move(model);
    handshake_.helloData = NorvaleJSON::encode(handshake_.hello);
}

bool Device::hello() {
    // A browser speaks only once its upgrade has been answered.
    if (transport_ == Transport::webSocket && events->next(Kind::ready).kind != Kind::ready) return false;
    sendHello();
    return receiveHello();
}

void Device::sendHello() { connection->sendPlain(handshake_.helloData); }

bool Device::receiveHello() {
    auto answer = events->next(Kind::plain);
    if (answer.kind != Kind::plain) {
        ADD_FAILURE() << "closed: " << (answer.error ? answer.error->description() : std::string("orderly"));
        return false;
    }
    // The keys are kept in the device as well as given to the connection, since the proofs read
    // keys.transcriptHash later.
    keys = handshake_.complete(answer.bytes).keys;
    connection->setKeys(keys.clientToHost, keys.hostToClient);
    return true;
}

void Device::send(const std::string& json) { connection->sendJSON(toBytes(json)); }

void Device::authQR(ByteView secret) {
    sendMessage(AuthRequest::make(AuthMethod::qr,
                                  NorvaleCrypto::proof(secret, keys.transcriptHash, NorvaleRole::client),
                                  std::nullopt));
}

void Device::authToken(ByteView token) {
    sendMessage(AuthRequest::make(AuthMethod::token,
                                  NorvaleCrypto::proof(token, keys.transcriptHash, NorvaleRole::client),
                                  std::nullopt));
}

void Device::authCode() { sendMessage(handshake_.codeAuth()); }

// A timeout comes back as a `closed` event too; the failure recorded by next() tells the two
// apart.
bool Device::closes() { return events->next(Kind::closed).kind == Kind::closed; }

}  // namespace norvale::test
