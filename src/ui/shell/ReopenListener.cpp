#include "ui/shell/ReopenListener.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "app/SingleInstance.hpp"
#include "kit/Log.hpp"

namespace norvale {

namespace {

const Logger log("app");
// Second launches that wait to be taken in; a few are plenty, as each is answered at once.
constexpr int backlog = 16;
// How long accepting pauses when no descriptor is left for a peer.
constexpr std::chrono::milliseconds exhaustedPause{100};

}  // namespace

ReopenListener::ReopenListener(std::function<void()> reopen, Limits limits, QObject* parent)
    : QObject(parent), reopen_(std::move(reopen)), limits_(limits) {
    resume_.setSingleShot(true);
    resume_.setInterval(exhaustedPause);
    QObject::connect(&resume_, &QTimer::timeout, this, [this] {
        if (!incoming_) return;
        incoming_->setEnabled(true);
        accept();
    });
}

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
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket.string().size() >= sizeof address.sun_path) return failed("its socket path is too long", ENAMETOOLONG);
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return failed("no socket", errno);
    // Only the holder of the folder's lock gets here, so a socket file left by a host that died is stale.
    ::unlink(socket.c_str());
    // Only the user may connect; nobody can before listen(), so the mode is set in time.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, backlog) != 0) {
        const int error = errno;
        ::close(fd);
        return failed("cannot listen", error);
    }
    fd_ = fd;
    path_ = socket;
    incoming_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(incoming_.get(), &QSocketNotifier::activated, this, [this] { accept(); });
    return true;
}

void ReopenListener::close() {
    resume_.stop();
    incoming_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(path_.c_str());
    }
    for (auto& peer : peers_)
        if (peer) peer->abort();
}

int ReopenListener::peers() {
    std::erase_if(peers_, [](const QPointer<QLocalSocket>& peer) { return !peer; });
    return int(peers_.size());
}

void ReopenListener::accept() {
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED) continue;
            if (error == EAGAIN || error == EWOULDBLOCK) return;
            // No descriptor left for the peer (or any other failure, which is not the peer's): it
            // waits in the backlog. Accepting again at once would fail the same way, round and round.
            if (!exhausted_) log.warning("a second launch cannot be taken in now: ", std::strerror(error),
                                         "; accepting again shortly");
            exhausted_ = true;
            incoming_->setEnabled(false);
            resume_.start();
            return;
        }
        exhausted_ = false;
        if (peers() >= limits_.peers) {
            ::close(fd);
            continue;
        }
        auto* peer = new QLocalSocket(this);
        if (!peer->setSocketDescriptor(fd)) {
            ::close(fd);
            delete peer;
            continue;
        }
        QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        peers_.emplace_back(peer);
        serve(peer);
    }
}

void ReopenListener::serve(QLocalSocket* peer) {
    // Qt would otherwise read all that is sent into memory before a line is looked at.
    peer->setReadBufferSize(qint64(SingleInstance::maxLine) + 1);
    auto reader = std::make_shared<SingleInstance::RequestReader>();
    auto* idle = new QTimer(peer);
    idle->setSingleShot(true);
    QObject::connect(idle, &QTimer::timeout, peer, [peer] { peer->abort(); });
    idle->start(limits_.idle);
    QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer, reader, idle] {
        using Verdict = SingleInstance::RequestReader::Verdict;
        auto verdict = Verdict::waiting;
        while (verdict == Verdict::waiting && peer->bytesAvailable() > 0) {
            const QByteArray bytes = peer->read(qint64(SingleInstance::maxLine) + 1);
            verdict = reader->take(std::string_view(bytes.constData(), size_t(bytes.size())));
        }
        if (verdict == Verdict::waiting) return;
        idle->stop();
        if (verdict == Verdict::refused) {
            peer->abort();
            return;
        }
        reopen_();
        peer->write(SingleInstance::reply);
        peer->disconnectFromServer();
    });
}

}  // namespace norvale
