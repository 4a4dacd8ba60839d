#pragma once
// A phone, tablet or browser built on the protocol library's client half, for tests that talk to
// a host over loopback. Events are collected across threads and awaited with a bounded timeout.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/ClientHandshake.hpp"
#include "kit/NorvaleConnection.hpp"
#include "kit/NorvaleJSON.hpp"
#include "kit/SerialQueue.hpp"

namespace norvale::test {

// Shared with the connection's handler, so a connection that still reports after the test moved on finds it alive.
class EventLog : public std::enable_shared_from_this<EventLog> {
public:
    using Kind = NorvaleConnection::Event::Kind;

    NorvaleConnection::EventHandler handler();
    // The next event in order; a failed test and a `closed` event once `timeout` passes.
    NorvaleConnection::Event next(std::chrono::seconds timeout = std::chrono::seconds(20));
    // The next event of `kind`, skipping others; a `closed` event ends the search.
    NorvaleConnection::Event next(Kind kind, std::chrono::seconds timeout = std::chrono::seconds(20));
    size_t count();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<NorvaleConnection::Event> events_;
};

class Device {
public:
    using Kind = NorvaleConnection::Event::Kind;
    enum class Transport {
        tcp,
        // A browser: WebSocket on "/ws" with the Origin of the page it was served from.
        webSocket,
    };

    Device(SerialQueue& queue, uint16_t port, std::string id = "test-phone", bool commit = true,
           Transport transport = Transport::tcp);
    // A phone on another loopback address (127.0.0.x) than 127.0.0.1, over TCP.
    Device(SerialQueue& queue, uint16_t port, std::string id, const char* source);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // What the hello tells of the device in place of "Test Phone", "ios", "iPhone15,2"; before the hello.
    void presentAs(std::string name, std::string platform, std::string model);
    // Sends the hello and completes the exchange; false when the host answered otherwise.
    bool hello();
    void sendHello();
    bool receiveHello();

    void send(const std::string& json);
    template <typename T> void sendMessage(const T& message) { connection->send(message); }
    void authQR(ByteView secret);
    void authToken(ByteView token);
    void authCode();

    // The next JSON message of type `t`, skipping others (host state, cursor); absent when closed.
    template <typename T> std::optional<T> expect(const std::string& t) {
        while (true) {
            auto e = events->next(Kind::json);
            if (e.kind != Kind::json) return std::nullopt;
            if (NorvaleJSON::messageType(e.bytes) == t) return NorvaleJSON::decode<T>(e.bytes);
        }
    }
    // True once the host closed the connection, whatever came before.
    bool closes();

    std::shared_ptr<EventLog> events = std::make_shared<EventLog>();
    std::shared_ptr<NorvaleConnection> connection;
    SessionKeys keys;

private:
    SerialQueue& queue_;
    Transport transport_;
    ClientHandshake handshake_;
};

}  // namespace norvale::test
