#include "app/ReopenListener.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "kit/Log.hpp"

namespace norvale {

namespace {

const Logger log("app");
// Second launches that wait to be taken in; a few are plenty, as each is answered at once.
constexpr int backlog = 16;
// How long accepting pauses when no descriptor is left for a peer.
constexpr std::chrono::milliseconds exhaustedPause{100};

}  // namespace

ReopenListener::ReopenListener(std::shared_ptr<MainQueue> main, std::function<void()> reopen, Limits limits)
    : main_(std::move(main)), reopen_(std::move(reopen)), limits_(limits) {}

ReopenListener::~ReopenListener() { close(); }

bool ReopenListener::listen(const std::filesystem::path& socket) {
    close();
    const auto failed = [&socket](const char* what, int error) {
        log.warning("a second launch cannot reach this one: ", what, " (", privateValue(socket.string()),
                    "): ", std::strerror(error));
        return false;
    };
    struct stat info {};
    if (::lstat(socket.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        log.warning("a second launch cannot reach this one: a directory stands where its socket goes (",
                    privateValue(socket.string()), ")");
        return false;
    }
    const auto address = SingleInstance::address(socket);
    if (!address) return failed("its socket path is too long", ENAMETOOLONG);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return failed("no socket", errno);
    // Only the holder of the folder's lock gets here, so a socket file left by a host that died is stale.
    ::unlink(socket.c_str());
    // Only the user may connect; nobody can before listen(), so the mode is set in time.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(socket.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, backlog) != 0) {
        const int error = errno;
        ::close(fd);
        return failed("cannot listen", error);
    }
    fd_ = fd;
    path_ = socket;
    watchIncoming();
    return true;
}

void ReopenListener::close() {
    if (resume_) resume_->cancel();
    incoming_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(path_.c_str());
    }
    while (!peers_.empty()) drop(*peers_.back());
}

void ReopenListener::watchIncoming() {
    incoming_ = main_->watchReadable(fd_, [this] { accept(); });
}

void ReopenListener::accept() {
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED) continue;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                exhausted_ = false;
                return;
            }
            // No descriptor left for the peer (or any other failure, which is not the peer's): it
            // waits in the backlog. Accepting again at once would fail the same way, round and round.
            if (!exhausted_) log.warning("a second launch cannot be taken in now: ", std::strerror(error),
                                         "; accepting again shortly");
            exhausted_ = true;
            incoming_.reset();
            resume_ = main_->postAfter(exhaustedPause, [this] {
                watchIncoming();
                accept();
            });
            return;
        }
        exhausted_ = false;
        if (peers() >= limits_.peers) {
            ::close(fd);
            continue;
        }
        serve(fd);
    }
}

void ReopenListener::serve(int fd) {
    auto& peer = *peers_.emplace_back(std::make_unique<Peer>());
    peer.fd = fd;
    peer.idle = main_->postAfter(limits_.idle, [this, &peer] { drop(peer); });
    peer.readable = main_->watchReadable(fd, [this, &peer] { read(peer); });
}

void ReopenListener::read(Peer& peer) {
    using Verdict = SingleInstance::RequestReader::Verdict;
    // Never more than a line held: what comes after the verdict is not read.
    char buffer[SingleInstance::maxLine + 1];
    auto verdict = Verdict::waiting;
    while (verdict == Verdict::waiting) {
        const ssize_t n = ::recv(peer.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            verdict = peer.reader.take(std::string_view(buffer, size_t(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        break;  // the peer has gone
    }
    if (verdict == Verdict::show) {
        reopen_();
        (void)::send(peer.fd, SingleInstance::reply, std::strlen(SingleInstance::reply), MSG_NOSIGNAL);
    }
    drop(peer);
}

void ReopenListener::drop(const Peer& peer) {
    auto it = std::find_if(peers_.begin(), peers_.end(), [&](const auto& p) { return p.get() == &peer; });
    if (it == peers_.end()) return;
    (*it)->idle->cancel();
    (*it)->readable.reset();
    ::close((*it)->fd);
    peers_.erase(it);
}

}  // namespace norvale
