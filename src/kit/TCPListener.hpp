#pragma once
// One listening TCP socket on a serial queue, shared by the device listener and the browser gateway:
// dual-stack (IPv6 taking IPv4-mapped peers, IPv4 alone where IPv6 is missing), falling back once to
// any free port when the preferred one cannot be had, retrying after a failure, riding out the
// accept errors that concern a single incoming connection, and pausing (still listening on its port)
// while the process or the system has no descriptor left for a new connection.
//
// Everything runs on the queue handed to make(), which must outlive the listener; the owner holds
// the listener and receives its events through the handlers, called on the queue. What the first
// attempts come to (a socket that cannot be made, or one that listens) is reported inside start();
// accepted connections, failures and retries arrive later. The handlers should hold their owner
// weakly. After stop() no handler runs.
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "kit/SerialQueue.hpp"

namespace norvale {

class TCPListener : public std::enable_shared_from_this<TCPListener> {
public:
    struct Options {
        uint16_t port = 0;  // 0: any free port
        // Once, when `port` is not 0: a socket that cannot be made, or a port that is taken, moves to
        // any free port at once.
        bool fallback = true;
        // Every address of both families when absent.
        std::optional<asio::ip::address> bindAddress;
        std::chrono::steady_clock::duration retryDelay = std::chrono::seconds(3);
        // How long accepting pauses when no descriptor is left for the next connection.
        std::chrono::steady_clock::duration exhaustedDelay = std::chrono::milliseconds(100);
    };

    struct Handlers {
        // One attempt could not make its socket; `final` when no other attempt follows.
        std::function<void(uint16_t port, const std::error_code& error, bool final)> createFailed;
        // Listening on `port` (absent when the system does not say); `takenPort` is the preferred port
        // that was in use when this is the fallback.
        std::function<void(std::optional<uint16_t> port, std::optional<uint16_t> takenPort)> ready;
        // The listening socket failed and is closed; the same port is tried again after the retry delay.
        std::function<void(const std::error_code& error)> failed;
        std::function<void(asio::ip::tcp::socket socket)> accepted;
    };

    static std::shared_ptr<TCPListener> make(SerialQueue& queue, Options options, Handlers handlers);
    ~TCPListener();
    TCPListener(const TCPListener&) = delete;
    TCPListener& operator=(const TCPListener&) = delete;

    void start();
    // Closes the socket and cancels a pending retry. Safe to call more than once.
    void stop();
    bool isListening() const { return acceptor_ != nullptr; }
    std::optional<uint16_t> port() const;

    // Failures of one incoming connection that leave the listening socket usable.
    static bool isTransientAcceptError(const std::error_code& error);
    // Failures because descriptors or buffers ran out: the connection waits in the backlog, and the
    // listening socket is fine once some come free.
    static bool isExhaustionError(const std::error_code& error);
    // The log line for a fallback: "port 47800 is in use; listening on 45175".
    static std::string fallbackText(uint16_t takenPort, std::optional<uint16_t> port);

private:
    TCPListener(SerialQueue& queue, Options options, Handlers handlers);

    void open(uint16_t port, bool fallback);
    void fail(const std::error_code& error, uint16_t port, bool fallback);
    void acceptNext();
    void pauseAccepting();
    void close();

    SerialQueue& queue_;
    Options options_;
    Handlers handlers_;
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
    std::optional<uint16_t> takenPort_;
    // A pending reopen while the socket is closed, or a paused accept while it is open.
    ScheduledWorkHandle retry_;
    bool exhausted_ = false;  // logged once per run of exhaustion
    bool stopped_ = true;
    // Each socket has a generation; completions and retries of an older one are stale.
    uint64_t generation_ = 0;
    uint16_t port_ = 0;
    bool fallback_ = false;
};

}  // namespace norvale
