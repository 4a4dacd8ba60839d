// Address and link changes from the kernel's routing socket, read on the host queue.
#include <asm/types.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <asio/post.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "kit/Log.hpp"
#include "linux/netlink/NetlinkPathMonitor.hpp"

namespace norvale {

namespace {

// Treats the socket as a bare signal: messages are read and thrown away, and the owner looks up
// the addresses itself. Handlers hold a copy of `alive_`, so one that runs after the monitor is
// gone can tell without touching it.
class NetlinkPathMonitor final : public PathMonitor {
public:
    explicit NetlinkPathMonitor(asio::io_context& io) : io_(io), socket_(io) {}

    void start(std::function<void()> onUpdate) override {
        onUpdate_ = std::move(onUpdate);
        int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (fd >= 0) {
            sockaddr_nl address{};
            address.nl_family = AF_NETLINK;
            // Joining these groups makes the kernel send link, IPv4 and IPv6 address changes
            // unasked; no request is ever written.
            address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                fd = -1;
            }
        }
        // Without a socket the monitor still gives the first update below, but no later ones. With
        // one, the descriptor belongs to `socket_`, which closes it.
        if (fd < 0) Logger("server").notice("network monitor unavailable; addresses are read at each use only");
        else socket_.assign(fd);
        // The first update comes at once, as the owner expects.
        auto alive = alive_;
        // Posted and not called directly, so `start` returns before the owner's callback runs.
        asio::post(io_, [this, alive] {
            if (*alive && onUpdate_) onUpdate_();
        });
        if (socket_.is_open()) wait();
    }

    void cancel() override {
        *alive_ = false;
        // `alive_` is never set back to true, so a cancelled monitor reports nothing more, even if
        // started again.
        onUpdate_ = nullptr;
        std::error_code ignored;
        socket_.close(ignored);
    }

    ~NetlinkPathMonitor() override { cancel(); }

private:
    void wait() {
        auto alive = alive_;
        socket_.async_wait(asio::posix::stream_descriptor::wait_read, [this, alive](const std::error_code& ec) {
            if (ec || !*alive) return;
            // Drain everything queued, then tell the owner once.
            std::array<char, 8192> buffer;
            // MSG_DONTWAIT makes the read fail once the queue is empty, which ends the loop. A
            // burst of messages thus gives one update.
            while (::recv(socket_.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
            }
            if (onUpdate_) onUpdate_();
            // The callback may have cancelled the monitor, so the flag is read again before the
            // next wait.
            if (*alive) wait();
        });
    }

    asio::io_context& io_;
    asio::posix::stream_descriptor socket_;
    std::function<void()> onUpdate_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<PathMonitor> makeNetlinkPathMonitor(asio::io_context& io) {
    return std::make_unique<NetlinkPathMonitor>(io);
}

}  // namespace norvale
