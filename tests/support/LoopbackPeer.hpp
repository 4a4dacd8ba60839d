#pragma once
// A plain blocking TCP client on loopback that picks its own source address (127.0.0.2 plays a
// flooding peer beside a real device on 127.0.0.1). Header-only, without the test framework, so the
// benchmarks use it too. Reads give up after a few seconds, so nothing built on it can hang.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvale::test {

class LoopbackPeer {
public:
    // Connects from `source` to 127.0.0.1:`port`. A `receiveBuffer` above 0 shrinks the socket's
    // receive buffer first, so a peer that never reads holds up the sender sooner.
    LoopbackPeer(const char* source, uint16_t port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        timeval tv{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~LoopbackPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(size_t(n));
        }
        return true;
    }
    // Whether the other side has closed (end of stream or reset), looking without waiting or reading;
    // also while bytes it sent before closing are still unread.
    bool closedByPeer() const {
        pollfd p{fd_, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
    // Whether the other side sent anything before a few seconds passed or it closed.
    bool answered() const {
        char byte;
        ssize_t n;
        do n = ::recv(fd_, &byte, 1, MSG_PEEK);
        while (n < 0 && errno == EINTR);
        return n > 0;
    }
    // Everything until the end of stream; absent when a read timed out or failed.
    std::optional<std::string> readToEnd() {
        std::string out;
        char buf[65536];
        for (;;) {
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n == 0) return out;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno == ECONNRESET ? std::optional<std::string>(out) : std::nullopt;
            out.append(buf, size_t(n));
        }
    }

private:
    int fd_ = -1;
};

}  // namespace norvale::test
