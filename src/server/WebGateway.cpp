/*
 * Carries each accepted socket through two tables: pending_ while its request head is being read,
 * then answering_ while the response goes out and the connection lingers. A complete head is
 * routed either to an upgrade, which takes the socket out of the gateway, or to a response, which
 * moves it to the second table under the same id. From there each finished write or read starts
 * the next step, until finishAnswer closes the socket. Presence in a table is what makes a
 * connection live: timers and completions that arrive late look their entry up first and do
 * nothing when it is gone.
 */
#include "server/WebGateway.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/write.hpp>
#include <cerrno>

#include "kit/Log.hpp"
#include "kit/WebSocket.hpp"
#include "server/ConnectionRoom.hpp"

namespace norvale {
namespace {

using asio::ip::tcp;
namespace fs = std::filesystem;

const Logger logger("web");

}  // namespace

// A connection whose head is not yet whole. Each read lands in chunk and is then appended to
// buffer, which holds everything received so far.
struct WebGateway::Pending {
    uint64_t id = 0;
    std::string remote;  // address and port
    tcp::socket socket;
    Bytes buffer;
    Bytes chunk;
    ScheduledWorkHandle timer;
    explicit Pending(tcp::socket s) : socket(std::move(s)) {}
};

// A connection past its head. The one bytes buffer serves each stage in turn, which works because
// a stage starts its write or read after the previous one has completed.
struct WebGateway::Answering {
    uint64_t id = 0;
    std::string remote;
    tcp::socket socket;
    Bytes bytes;  // the serialised head (and small body), then each file chunk, then the linger buffer
    std::shared_ptr<const WebRoutes::FileBody> file;
    uint64_t fileSent = 0;
    ScheduledWorkHandle limit;
    ScheduledWorkHandle linger;
    explicit Answering(tcp::socket s) : socket(std::move(s)) {}
};

// MARK: - Bundled client

std::optional<fs::path> WebGateway::bundledRoot(const fs::path& executable) {
    std::error_code ec;
    // Two steps up from the program file: /opt/x/bin/app gives /opt/x/share/norvale/web.
    const fs::path dir = executable.parent_path().parent_path() / "share" / "norvale" / "web";
    if (!fs::is_directory(dir, ec)) return std::nullopt;
    auto canonical = fs::canonical(dir, ec);
    if (ec) return std::nullopt;
    return canonical;
}

std::optional<fs::path> WebGateway::bundledRoot() {
    std::error_code ec;
    // The link names the running program file itself, so the folder is found whatever the working
    // directory or the name used to launch it.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return bundledRoot(exe);
}

// MARK: - Lifecycle

std::shared_ptr<WebGateway> WebGateway::make(SerialQueue& queue, std::optional<fs::path> root, HostInfo hostInfo,
                                             Timing timing, std::optional<asio::ip::address> bindAddress) {
    // The constructor is private, so make_shared cannot reach it. The object must be owned by a
    // shared_ptr because the handlers are built from weak_from_this().
    return std::shared_ptr<WebGateway>(
        new WebGateway(queue, std::move(root), std::move(hostInfo), timing, std::move(bindAddress)));
}

WebGateway::WebGateway(SerialQueue& queue, std::optional<fs::path> root, HostInfo hostInfo, Timing timing,
                       std::optional<asio::ip::address> bindAddress)
    : queue_(queue), root_(std::move(root)), hostInfo_(std::move(hostInfo)), timing_(timing),
      bindAddress_(std::move(bindAddress)), folded_("web", queue) {}

// Uses closeAll rather than stop, so that no state callback runs while the object is being
// destroyed.
WebGateway::~WebGateway() { closeAll(); }

void WebGateway::closeAll() {
    std::error_code ec;
    if (listener_) listener_->stop();
    listener_.reset();
    // The tables are emptied before any socket is closed, so a completion caused by the closing
    // finds no entry and stops there. The local map keeps the entries alive for the loop.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, p] : pending) {
        if (p->timer) p->timer->cancel();
        p->socket.close(ec);
    }
    auto answering = std::move(answering_);
    answering_.clear();
    for (auto& [id, a] : answering) {
        if (a->limit) a->limit->cancel();
        if (a->linger) a->linger->cancel();
        a->socket.close(ec);
    }
}

void WebGateway::setState(State state) {
    // An unchanged state is not announced. A changed one is stored before the callback, so state()
    // already agrees with what the callback is told.
    if (state == state_) return;
    state_ = std::move(state);
    if (onStateChange_) onStateChange_(state_);
}

void WebGateway::start(uint16_t port) {
    // A second start while running is ignored, even with another port; stop() has to come first.
    if (!stopped_) return;
    stopped_ = false;
    startListener(port);
}

void WebGateway::stop() {
    // Set before closing, so a socket that accept() still receives afterwards is closed there
    // instead of entering the tables.
    stopped_ = true;
    closeAll();
    setState({});
}

void WebGateway::startListener(uint16_t port) {
    std::weak_ptr<WebGateway> weak = weak_from_this();
    TCPListener::Handlers handlers;
    handlers.createFailed = [weak](uint16_t port, const std::error_code& error, bool final) {
        auto self = weak.lock();
        if (!self) return;
        logger.error("web listener create failed on ", port, ": ", error.message());
        // A failure that is not final goes to the log and leaves the state alone.
        if (final) self->setState({false, std::nullopt, "Couldn\u2019t start the browser server: " + error.message()});
    };
    handlers.ready = [weak](std::optional<uint16_t> port, std::optional<uint16_t> takenPort) {
        auto self = weak.lock();
        if (!self) return;
        // The port that was wanted is taken and another one is in use, so the state below carries
        // the actual port, not the requested one.
        if (takenPort) logger.error("web: ", TCPListener::fallbackText(*takenPort, port));
        logger.info("web: listening on port ", port.value_or(0));
        self->setState({true, port, std::nullopt});
    };
    handlers.failed = [weak](const std::error_code& error) {
        auto self = weak.lock();
        if (!self) return;
        logger.error("web listener failed: ", error.message());
        self->setState({false, std::nullopt, "The browser server stopped: " + error.message()});
    };
    handlers.accepted = [weak](tcp::socket socket) {
        if (auto self = weak.lock()) self->accept(std::move(socket));
    };
    TCPListener::Options options;
    options.port = port;
    options.bindAddress = bindAddress_;
    options.retryDelay = timing_.retryDelay;
    listener_ = TCPListener::make(queue_, std::move(options), std::move(handlers));
    listener_->start();
}

// MARK: - Connections

void WebGateway::makeRoom(const std::string& source) {
    auto occupants = [](const auto& table) {
        std::vector<ConnectionRoom::Occupant> list;
        for (const auto& [id, entry] : table) list.push_back({id, ConnectionRoom::sourceOf(entry->remote), true});
        return list;
    };
    // An id is in one table at most, and the table decides how it ends: a pending head is dropped,
    // an answer is finished even if part of it is still unsent.
    auto close = [this](uint64_t id) {
        if (auto p = pending_.find(id); p != pending_.end()) {
            auto entry = p->second;
            auto from = ConnectionRoom::addressOf(entry->remote);
            folded_.note(LogLevel::info, "evicted " + from, "web: pending connection from " + from + " closed to make room",
                         "connections closed to make room from " + from);
            drop(entry);
        } else if (auto a = answering_.find(id); a != answering_.end()) {
            auto entry = a->second;
            auto from = ConnectionRoom::addressOf(entry->remote);
            folded_.note(LogLevel::info, "evicted " + from, "web: answer to " + from + " closed to make room",
                         "connections closed to make room from " + from);
            finishAnswer(entry);
        }
    };
    // First the limits on pending heads, then those on both tables together. The closing happens
    // between the two passes, so the second list no longer counts what the first one evicted.
    for (auto id : ConnectionRoom::makeRoom(occupants(pending_), source, maxPending, maxPendingPerAddress).evict)
        close(id);
    // Both tables are keyed by the same growing id: merged, they are in order of arrival.
    auto open = occupants(pending_);
    auto answering = occupants(answering_);
    open.insert(open.end(), answering.begin(), answering.end());
    // Pending ids 5 and 9 followed by answering ids 3 and 7 become 3, 5, 7, 9.
    std::sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (auto id : ConnectionRoom::makeRoom(open, source, maxOpen, maxOpenPerAddress).evict) close(id);
}

void WebGateway::accept(tcp::socket socket) {
    std::error_code ignored;
    if (stopped_) {
        socket.close(ignored);
        return;
    }
    auto remote = ConnectionRoom::remoteText(socket);
    // Room is made before the newcomer is entered, so it cannot be chosen for eviction itself.
    makeRoom(ConnectionRoom::sourceOf(remote));
    socket.set_option(tcp::no_delay(true), ignored);
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    // Seconds of silence before the first keep-alive probe. The option belongs to the socket and
    // goes along with it through an upgrade.
    int idle = 10;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);

    auto entry = std::make_shared<Pending>(std::move(socket));
    entry->id = nextConnectionID_++;
    entry->remote = std::move(remote);
    // One read can take in a head of the largest size.
    entry->chunk.resize(WebRoutes::maxHeadBytes);
    pending_[entry->id] = entry;

    std::weak_ptr<WebGateway> weak = weak_from_this();
    // The entry holds the timer, so the timer's closure refers back to it weakly rather than
    // keeping it alive in a circle.
    std::weak_ptr<Pending> weakEntry = entry;
    // Set once and not renewed by reads: the limit covers the whole head, so a peer sending a byte
    // at a time gains no extra time.
    entry->timer = queue_.postAfter(timing_.headTimeout, [weak, weakEntry] {
        auto self = weak.lock();
        auto e = weakEntry.lock();
        if (!self || !e) return;
        auto it = self->pending_.find(e->id);
        // The timer may fire when the connection has already been answered, upgraded or dropped;
        // then it must not touch it.
        if (it == self->pending_.end() || it->second != e) return;
        auto from = ConnectionRoom::addressOf(e->remote);
        self->folded_.note(LogLevel::info, "head " + from, "web: request head timed out",
                           "request heads timed out from " + from);
        self->drop(e);
    });
    readHead(entry);
}

void WebGateway::readHead(const std::shared_ptr<Pending>& entry) {
    std::weak_ptr<WebGateway> weak = weak_from_this();
    // The closure holds the entry strongly, because the read writes into its chunk and that memory
    // has to outlive the operation, even after a drop.
    entry->socket.async_read_some(
        asio::buffer(entry->chunk), [weak, entry](const std::error_code& ec, size_t n) {
            auto self = weak.lock();
            if (!self) return;
            auto it = self->pending_.find(entry->id);
            if (it == self->pending_.end() || it->second != entry) return;
            if (ec) {
                // An error or the peer's end of stream before a whole head: no answer.
                self->drop(entry);
                return;
            }
            entry->buffer.insert(entry->buffer.end(), entry->chunk.begin(), entry->chunk.begin() + ptrdiff_t(n));
            // Scans all bytes so far, not just the new ones, since the end of the head may be
            // split between two reads. A 300-byte head arriving as 200 and 100 bytes is incomplete
            // at first and complete on the second scan.
            const WebRoutes::HeadScan scan = WebRoutes::scanHead(entry->buffer);
            switch (scan.kind) {
            case WebRoutes::HeadScan::Kind::complete:
                self->handle(entry, scan.end);
                break;
            case WebRoutes::HeadScan::Kind::tooLarge:
                self->respond(entry, WebRoutes::text(431, "Request Header Fields Too Large", "Request too large."));
                break;
            case WebRoutes::HeadScan::Kind::incomplete:
                // The next read starts after the chunk has been copied, so it can be overwritten.
                self->readHead(entry);
                break;
            }
        });
}

void WebGateway::handle(const std::shared_ptr<Pending>& entry, size_t headEnd) {
    const ByteView all(entry->buffer);
    const ByteView headBytes = all.first(headEnd);
    auto head = HTTPHead::parse(headBytes);
    const std::string remote = entry->remote;
    // Captures remote by reference, so this function object must not be kept beyond this call.
    // With no canUpgrade_ set, every upgrade is allowed.
    WebRoutes::CanUpgrade canUpgrade = [this, &remote] { return !canUpgrade_ || canUpgrade_(remote); };
    WebRoutes::Route r = head ? WebRoutes::route(*head, root_, hostInfo_, canUpgrade)
                              : WebRoutes::Route(WebRoutes::badRequest());

    if (auto* upgrade = std::get_if<WebRoutes::Upgrade>(&r)) {
        // Whatever was read past the head belongs to the new protocol and would be lost if not
        // passed on: with 500 bytes read and a head of 450, the last 50 go along.
        Bytes leftover(all.begin() + ptrdiff_t(headEnd), all.end());
        Bytes answer = WebSocket::switchingProtocolsResponse(upgrade->key);
        if (entry->timer) entry->timer->cancel();
        // Leaves the table before the handler runs, so neither the head timer nor closeAll can
        // close a socket that now has another owner.
        pending_.erase(entry->id);
        tcp::socket socket = std::move(entry->socket);
        if (onUpgrade_) {
            onUpgrade_(std::move(socket), std::move(leftover), std::move(answer));
        } else {
            std::error_code ignored;
            socket.close(ignored);
        }
        return;
    }
    const WebRoutes::Response& response = std::get<WebRoutes::Response>(r);
    if (response.status >= 400) {
        logger.info("web: ", peerValue(head ? head->method() : std::string()), " ",
                    privateValue(peerValue(head ? head->target() : "")), " \u2192 ", response.status);
    }
    respond(entry, response);
}

// Holds the entry strongly, so its socket and bytes last until the operation completes, but the
// gateway weakly. The return type is deduced, so this definition must stay above the functions
// that use it.
template <typename Step> auto WebGateway::answerStep(const std::shared_ptr<Answering>& entry, Step step) {
    std::weak_ptr<WebGateway> weak = weak_from_this();
    return [weak, entry, step](const std::error_code& ec, size_t) {
        auto self = weak.lock();
        if (!self) return;
        auto it = self->answering_.find(entry->id);
        if (it == self->answering_.end() || it->second != entry) return;
        ((*self).*step)(entry, ec);
    };
}

void WebGateway::respond(const std::shared_ptr<Pending>& entry, const WebRoutes::Response& response) {
    if (entry->timer) entry->timer->cancel();
    pending_.erase(entry->id);

    auto answer = std::make_shared<Answering>(std::move(entry->socket));
    // Keeping the id preserves the connection's place in the order of arrival that makeRoom relies
    // on.
    answer->id = entry->id;
    answer->remote = entry->remote;
    answer->bytes = response.serialized();
    // A response with headOnly set sends its serialised bytes and no file after them.
    if (!response.headOnly) answer->file = response.file;
    answering_[answer->id] = answer;

    std::weak_ptr<WebGateway> weak = weak_from_this();
    std::weak_ptr<Answering> weakAnswer = answer;
    // One limit for the whole answer: head, file and linger. It is not renewed by progress, so a
    // slow reader is cut off when it runs out.
    answer->limit = queue_.postAfter(timing_.answerLimit, [weak, weakAnswer] {
        auto self = weak.lock();
        auto a = weakAnswer.lock();
        if (self && a) self->finishAnswer(a);
    });
    asio::async_write(answer->socket, asio::buffer(answer->bytes), answerStep(answer, &WebGateway::headSent));
}

void WebGateway::headSent(const std::shared_ptr<Answering>& entry, const std::error_code& ec) {
    // The answer lingers once its send is processed, whether it went out or not.
    if (!ec && entry->file) sendFileChunk(entry);
    else answered(entry);
}

void WebGateway::chunkSent(const std::shared_ptr<Answering>& entry, const std::error_code& ec) {
    // A failed chunk closes at once, without lingering, as the body is incomplete.
    if (ec) finishAnswer(entry);
    else sendFileChunk(entry);
}

void WebGateway::lingered(const std::shared_ptr<Answering>& entry, const std::error_code& ec) {
    // The peer's end of stream or an error ends the linger at once.
    if (ec) finishAnswer(entry);
    else lingerRead(entry);
}

void WebGateway::sendFileChunk(const std::shared_ptr<Answering>& entry) {
    if (entry->fileSent >= entry->file->size) {
        // Lets go of this answer's hold on the file before the linger. An empty file comes here on
        // the first call, with nothing read.
        entry->file.reset();
        answered(entry);
        return;
    }
    // A file of 150000 bytes goes out as 65536, 65536 and 18928.
    const size_t want = size_t(std::min<uint64_t>(fileChunk, entry->file->size - entry->fileSent));
    entry->bytes.resize(want);
    ssize_t n;
    do {
        // Reads at an explicit offset and leaves the descriptor's own position alone. A read
        // interrupted by a signal is simply repeated.
        n = ::pread(entry->file->fd, entry->bytes.data(), want, off_t(entry->fileSent));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        // The file shrank or cannot be read any more: the promised length cannot be kept, so the
        // peer must see the connection end short rather than a body that ends early but looks whole.
        finishAnswer(entry);
        return;
    }
    // A short read sends just what came; fileSent grows by the same amount, so the next chunk
    // continues from there.
    entry->bytes.resize(size_t(n));
    entry->fileSent += uint64_t(n);
    asio::async_write(entry->socket, asio::buffer(entry->bytes), answerStep(entry, &WebGateway::chunkSent));
}

void WebGateway::answered(const std::shared_ptr<Answering>& answer) {
    std::error_code ignored;
    // Ends our direction only: the peer sees the end of the answer while we can still read from
    // it.
    answer->socket.shutdown(tcp::socket::shutdown_send, ignored);
    // Lingering lets the peer read the whole answer before we close: closing with its bytes
    // unread would reset the connection and could throw away the answer in flight.
    std::weak_ptr<WebGateway> weak = weak_from_this();
    std::weak_ptr<Answering> weakAnswer = answer;
    answer->linger = queue_.postAfter(timing_.linger, [weak, weakAnswer] {
        auto s = weak.lock();
        auto a = weakAnswer.lock();
        if (s && a) s->finishAnswer(a);
    });
    // No write is under way any more, so the buffer can be reused for reading. What arrives is
    // thrown away.
    answer->bytes.assign(lingerChunk, 0);
    lingerRead(answer);
}

void WebGateway::lingerRead(const std::shared_ptr<Answering>& entry) {
    entry->socket.async_read_some(asio::buffer(entry->bytes), answerStep(entry, &WebGateway::lingered));
}

void WebGateway::finishAnswer(const std::shared_ptr<Answering>& entry) {
    auto it = answering_.find(entry->id);
    // The limit, the linger timer, an eviction and a read error can each end the same answer; the
    // first one does the work and the rest return here.
    if (it == answering_.end() || it->second != entry) return;
    if (entry->limit) entry->limit->cancel();
    if (entry->linger) entry->linger->cancel();
    std::error_code ignored;
    entry->socket.close(ignored);
    answering_.erase(it);
}

// The counterpart of finishAnswer for a connection still waiting for its head: closes without
// sending anything, and calling it again for the same entry does nothing.
void WebGateway::drop(const std::shared_ptr<Pending>& entry) {
    auto it = pending_.find(entry->id);
    if (it == pending_.end() || it->second != entry) return;
    if (entry->timer) entry->timer->cancel();
    std::error_code ignored;
    entry->socket.close(ignored);
    pending_.erase(it);
}

}  // namespace norvale
