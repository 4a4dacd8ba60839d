#include "kit/TCPListener.hpp"

#include <asio/ip/v6_only.hpp>
#include <cerrno>
#include <utility>

#include "kit/Log.hpp"

namespace norvale {

using asio::ip::tcp;

namespace {
const Logger log("server");
}  // namespace

std::shared_ptr<TCPListener> TCPListener::make(SerialQueue& queue, Options options, Handlers handlers) {
    return std::shared_ptr<TCPListener>(new TCPListener(queue, std::move(options), std::move(handlers)));
}

TCPListener::TCPListener(SerialQueue& queue, Options options, Handlers handlers)
    : queue_(queue), options_(std::move(options)), handlers_(std::move(handlers)) {}

TCPListener::~TCPListener() { stop(); }

bool TCPListener::isTransientAcceptError(const std::error_code& error) {
    // Asio reports system errors in a category of its own, so compare with its constants.
    return error == asio::error::connection_aborted || error == asio::error::network_down ||
           error == asio::error::host_unreachable || error == asio::error::network_unreachable ||
           error == asio::error::would_block || error == asio::error::try_again ||
           error == asio::error::interrupted || error.value() == EPROTO;
}

bool TCPListener::isExhaustionError(const std::error_code& error) {
    return error == asio::error::no_descriptors || error.value() == ENFILE || error == asio::error::no_buffer_space ||
           error == asio::error::no_memory;
}

std::string TCPListener::fallbackText(uint16_t takenPort, std::optional<uint16_t> port) {
    return "port " + std::to_string(takenPort) + " is in use; listening on " +
           (port ? std::to_string(*port) : std::string("another port"));
}

std::optional<uint16_t> TCPListener::port() const {
    if (!acceptor_) return std::nullopt;
    std::error_code ec;
    auto endpoint = acceptor_->local_endpoint(ec);
    return ec ? std::nullopt : std::optional<uint16_t>(endpoint.port());
}

void TCPListener::start() {
    if (!stopped_) return;
    stopped_ = false;
    takenPort_.reset();
    open(options_.port, options_.fallback);
}

void TCPListener::stop() {
    stopped_ = true;
    ++generation_;
    if (retry_) retry_->cancel();
    retry_.reset();
    close();
}

void TCPListener::close() {
    if (!acceptor_) return;
    std::error_code ignored;
    acceptor_->close(ignored);
    acceptor_.reset();
}

void TCPListener::open(uint16_t port, bool fallback) {
    const uint64_t generation = ++generation_;
    port_ = port;
    fallback_ = fallback;
    auto acceptor = std::make_unique<tcp::acceptor>(queue_.context());
    std::error_code ec;
    tcp::endpoint endpoint(options_.bindAddress.value_or(asio::ip::address_v6::any()), port);
    acceptor->open(endpoint.protocol(), ec);
    if (!ec && endpoint.address().is_v6() && endpoint.address().is_unspecified())
        acceptor->set_option(asio::ip::v6_only(false), ec);
    if (ec && !options_.bindAddress) {
        // No IPv6 on this machine: IPv4 alone.
        ec.clear();
        acceptor = std::make_unique<tcp::acceptor>(queue_.context());
        endpoint = tcp::endpoint(asio::ip::address_v4::any(), port);
        acceptor->open(endpoint.protocol(), ec);
    }
    if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (ec && ec != asio::error::address_in_use) {
        // No socket on this address at all: one attempt on any port, then give up.
        const bool retryOnAnyPort = port != 0 && fallback;
        if (handlers_.createFailed) handlers_.createFailed(port, ec, !retryOnAnyPort);
        if (retryOnAnyPort) open(0, false);
        return;
    }
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        fail(ec, port, fallback);
        return;
    }
    acceptor_ = std::move(acceptor);
    // A socket that listens is ready at once: the owner learns the real port before it shows a
    // pairing link, never a link with a port it does not have yet.
    auto taken = std::exchange(takenPort_, std::nullopt);
    if (handlers_.ready) handlers_.ready(this->port(), taken);
    // The owner may have stopped the listener from its handler.
    if (generation == generation_ && acceptor_) acceptNext();
}

void TCPListener::fail(const std::error_code& error, uint16_t port, bool fallback) {
    close();
    ++generation_;
    if (port != 0 && fallback && error == asio::error::address_in_use) {
        takenPort_ = port;
        open(0, false);
        return;
    }
    if (stopped_) return;
    if (handlers_.failed) handlers_.failed(error);
    if (stopped_) return;
    std::weak_ptr<TCPListener> weak = weak_from_this();
    retry_ = queue_.postAfter(options_.retryDelay, [weak, port, fallback] {
        auto self = weak.lock();
        if (self && !self->stopped_ && !self->acceptor_) self->open(port, fallback);
    });
}

void TCPListener::acceptNext() {
    std::weak_ptr<TCPListener> weak = weak_from_this();
    const uint64_t generation = generation_;
    acceptor_->async_accept([weak, generation](const std::error_code& ec, tcp::socket socket) {
        auto self = weak.lock();
        if (!self || generation != self->generation_ || !self->acceptor_) return;
        if (ec) {
            if (ec == asio::error::operation_aborted) return;
            if (isExhaustionError(ec)) {
                // Accepting again at once would fail the same way, round and round; closing the
                // socket would lose the port and every connection waiting in its backlog.
                self->pauseAccepting();
                if (!self->exhausted_) log.warning("accept: ", ec.message(), "; accepting again shortly");
                self->exhausted_ = true;
                return;
            }
            if (!isTransientAcceptError(ec)) {
                self->fail(ec, self->port_, self->fallback_);
                return;
            }
        } else {
            self->exhausted_ = false;
            if (self->handlers_.accepted) self->handlers_.accepted(std::move(socket));
            // The owner may have stopped the listener on this connection.
            if (generation != self->generation_ || !self->acceptor_) return;
        }
        self->acceptNext();
    });
}

void TCPListener::pauseAccepting() {
    std::weak_ptr<TCPListener> weak = weak_from_this();
    const uint64_t generation = generation_;
    retry_ = queue_.postAfter(options_.exhaustedDelay, [weak, generation] {
        auto self = weak.lock();
        if (self && !self->stopped_ && generation == self->generation_ && self->acceptor_) self->acceptNext();
    });
}

}  // namespace norvale
