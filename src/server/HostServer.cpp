/*
 * Accepts connections from the TCP listener and the web gateway, gives each admitted one a
 * HostSession in a table keyed by id, and publishes the state of it all to the views. State is
 * worked on from one serial queue: the outward operations hop onto it, and sessions call back on
 * it. Both ways in pass makeRoom() and then admit(); sessionClosed() takes a session out again.
 * Whatever changes a pairing link's secret, port or addresses ends in publishQR(), which rebuilds
 * the links and then calls publish(). Work that runs later holds the server weakly and does
 * nothing once it is gone.
 */
#include "server/HostServer.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "capture/VideoPipeline.hpp"
#include "config/ProductInfo.hpp"
#include "kit/Ascii.hpp"
#include "kit/Log.hpp"
#include "kit/Seconds.hpp"
#include "kit/Norvale.hpp"
#include "kit/PairURL.hpp"
#include "server/NetworkAddresses.hpp"
#include "server/QRFiles.hpp"

namespace norvale {

namespace {

constexpr Logger log("server");

using tcp = asio::ip::tcp;

}  // namespace

std::vector<std::string> HostServerDependencies::currentPairingAddresses() {
    return NetworkAddresses::pairingAddresses(NetworkAddresses::current());
}

// weak_from_this() yields a usable pointer only once a shared_ptr owns the server. That is why
// creation goes through here, and why start() is a separate step and not part of the constructor.
std::shared_ptr<HostServer> HostServer::make(HostServerDependencies deps, SerialQueue& queue) {
    return std::shared_ptr<HostServer>(new HostServer(std::move(deps), queue));
}

namespace {

// Fills in the address source before the dependencies become const, so publishQR() can call it
// without a check. The same object is then shared with the sessions.
std::shared_ptr<const HostServerDependencies> completed(HostServerDependencies deps) {
    if (!deps.addresses) deps.addresses = &HostServerDependencies::currentPairingAddresses;
    return std::make_shared<const HostServerDependencies>(std::move(deps));
}

}  // namespace

HostServer::HostServer(HostServerDependencies deps, SerialQueue& queue)
    : queue_(&queue),
      deps_(completed(std::move(deps))),
      housekeepingTimer_(queue),
      cursorTimer_(queue),
      pairing_(deps_->config.qrLifetime, std::chrono::system_clock::now()),
      snapshot_(ServerSnapshot::empty()),
      throttle_(double(deps_->config.handshakeBurst), deps_->config.handshakeInterval, HandshakeThrottle::Clock::now()),
      folded_("server", queue) {}

// No hop is possible here: the weak pointer can no longer be locked, so posted work would be
// dropped. The advertiser and the path monitor are therefore stopped directly.
HostServer::~HostServer() {
    if (advertiser_) advertiser_->stop();
    if (pathMonitor_) pathMonitor_->cancel();
}

// Posts work to the server's queue and returns without a result. A job still waiting does not keep
// the server alive: once the last owner lets go, the job is dropped without running.
void HostServer::hop(std::function<void(HostServer&)> work) {
    std::weak_ptr<HostServer> weak = weak_from_this();
    queue_->post([weak, work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

// Without a main queue the work is dropped, so a host without views needs no special case in the
// callers.
void HostServer::onMain(std::function<void(HostServer&)> work) {
    if (!deps_->mainQueue) return;
    std::weak_ptr<HostServer> weak = weak_from_this();
    deps_->mainQueue->post([weak, work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

void HostServer::setOnSnapshot(std::function<void(ServerSnapshot)> callback) {
    hop([callback = std::move(callback)](HostServer& s) {
        s.onSnapshot_ = callback;
        // A delivery already under way keeps the old mailbox together with the old callback. A
        // fresh mailbox means the new callback neither waits for that delivery nor loses a
        // snapshot to it.
        s.mailbox_ = std::make_shared<SnapshotMailbox>();
    });
}
void HostServer::setOnApprovalRequested(std::function<void(ApprovalRequest)> callback) {
    hop([callback = std::move(callback)](HostServer& s) { s.onApprovalRequested_ = callback; });
}
void HostServer::setOnApprovalEnded(std::function<void(int64_t)> callback) {
    hop([callback = std::move(callback)](HostServer& s) { s.onApprovalEnded_ = callback; });
}

// MARK: - Lifecycle

void HostServer::start() {
    hop([](HostServer& s) {
        // Cleared before the listener starts, since roomFor() refuses every connection while it is
        // set, and the timers below skip their work.
        s.stopped_ = false;
        s.startListener();

        std::weak_ptr<HostServer> weak = s.weak_from_this();
        s.housekeepingTimer_.start(std::chrono::seconds(1), [weak] {
            if (auto self = weak.lock(); self && !self->stopped_) self->housekeeping();
        });
        // One second divided by 33,333 microseconds gives about 30 pointer updates a second.
        s.cursorTimer_.start(std::chrono::milliseconds(34), std::chrono::microseconds(33333), [weak] {
            if (auto self = weak.lock(); self && !self->stopped_) self->cursorTick();
        });

        if (s.deps_->makePathMonitor) s.pathMonitor_ = s.deps_->makePathMonitor(s.queue_->context());
        if (s.pathMonitor_)
            s.pathMonitor_->start([weak] {
                if (auto self = weak.lock(); self && !self->stopped_) self->publishQR();
            });

        // Comes before publishQR() because a launch without the gateway only records its reason in
        // the snapshot, and the publish that follows carries it to the views.
        s.syncWebGateway();
        s.publishQR();
    });
}

// The caller has to keep the server alive until the hop has run, or the completion is never
// called. After that the delayed job holds only the completion, so it no longer depends on the
// server.
void HostServer::stop(std::function<void()> completion) {
    hop([completion = std::move(completion)](HostServer& s) {
        // Set first, so that while the rest is taken down no connection is admitted,
        // syncWebGateway() starts no gateway and publishQR() writes no link files.
        s.stopped_ = true;
        // A copy, because ending a session can lead to sessionClosed(), which erases from the
        // table this loop would be walking.
        auto live = s.sessions_;
        for (auto& [id, session] : live) session->endWithGoodbye(std::string("host_quit"));
        if (s.listener_) s.listener_->stop();
        s.listener_.reset();
        // A registration report from the advertiser may still be on its way. It carries the old
        // generation and is ignored when it arrives.
        ++s.listenerGeneration_;
        if (s.advertiser_) s.advertiser_->stop();
        s.advertiser_.reset();
        if (s.web_) s.web_->stop();
        s.web_.reset();
        if (s.pathMonitor_) s.pathMonitor_->cancel();
        s.pathMonitor_.reset();
        s.housekeepingTimer_.stop();
        s.cursorTimer_.stop();
        s.syncAudio();
        // The links carry a secret that no longer opens anything.
        if (s.deps_->config.qrFile) QRFiles::remove(*s.deps_->config.qrFile);
        s.queue_->postAfter(stopCompletionDelay, [completion] {
            if (completion) completion();
        });
    });
}

// MARK: - Listener

void HostServer::startListener() {
    // The server owns the listener and the listener owns these handlers. A strong pointer in them
    // would close a circle, and neither would ever be freed.
    std::weak_ptr<HostServer> weak = weak_from_this();
    TCPListener::Handlers handlers;
    handlers.createFailed = [weak](uint16_t port, const std::error_code& error, bool final) {
        auto self = weak.lock();
        if (!self) return;
        log.error("listener create failed on ", port, ": ", error.message());
        // An attempt that is not the last goes to the log alone; the views hear of a failure only
        // when no further attempt follows.
        if (!final) return;
        self->snapshot_.error = "Couldn’t start listening: " + error.message();
        self->publish();
    };
    handlers.ready = [weak](std::optional<uint16_t> port, std::optional<uint16_t> takenPort) {
        auto self = weak.lock();
        if (!self) return;
        // The port asked for was taken and the listener fell back to another. Links and
        // advertisement must use the port reported here, not the configured one.
        if (takenPort) log.error(TCPListener::fallbackText(*takenPort, port));
        self->snapshot_.listening = true;
        self->snapshot_.port = port;
        self->snapshot_.error.reset();
        if (port) {
            log.info("listening on port ", *port);
            self->startAdvertising(*port);
        }
        // The links name the port, so they are rebuilt and not merely published again. publishQR()
        // also sends out the listening state set above.
        self->publishQR();
    };
    handlers.failed = [weak](const std::error_code& error) {
        auto self = weak.lock();
        if (!self) return;
        log.error("listener failed: ", error.message());
        // Moves on before the advertiser stops, so a late report of success cannot set the
        // snapshot's bonjour flag back to true after it is cleared below.
        ++self->listenerGeneration_;
        if (self->advertiser_) self->advertiser_->stop();
        self->advertiser_.reset();
        self->snapshot_.bonjour = false;
        self->snapshot_.listening = false;
        self->snapshot_.error = "Ombrelune stopped listening: " + error.message();
        self->publish();
    };
    handlers.accepted = [weak](tcp::socket socket) {
        auto self = weak.lock();
        if (!self) return;
        // Read while the socket is still open and in hand: it is closed on refusal and moved into
        // the connection on admission.
        auto remote = ConnectionRoom::remoteText(socket);
        if (!self->makeRoom(remote)) {
            std::error_code ignored;
            socket.close(ignored);
            return;
        }
        self->admit(NorvaleConnection::accepted(std::move(socket), *self->queue_), std::move(remote));
    };
    TCPListener::Options options;
    options.port = deps_->config.port;
    options.retryDelay = listenerRetry;
    listener_ = TCPListener::make(*queue_, std::move(options), std::move(handlers));
    // Counted before start(), so the advertiser that the ready handler starts captures the
    // generation of this listener.
    ++listenerGeneration_;
    listener_->start();
}

void HostServer::startAdvertising(uint16_t port) {
    if (!deps_->config.bonjour || !deps_->makeAdvertiser) return;
    // The ready handler can run again after a restart; the earlier advertiser is stopped before
    // its replacement takes its place.
    if (advertiser_) advertiser_->stop();
    advertiser_ = deps_->makeAdvertiser();
    if (!advertiser_) return;
    const auto& id = deps_->identity;
    AdvertisedService service{id.name, std::string(Norvale::serviceType), "local.", port,
                              {{"v", "1"}, {"id", id.hostID}, {"name", id.name}, {"model", id.model}}};
    std::weak_ptr<HostServer> weak = weak_from_this();
    // Ties the report to the listener it was made for. An advertiser started under generation 3
    // reports with 3; if the listener has failed or stopped since, the count is at least 4 and the
    // report is dropped.
    auto generation = listenerGeneration_;
    advertiser_->start(std::move(service), [weak, generation](bool registered) {
        auto self = weak.lock();
        if (!self) return;
        // Hops so that the snapshot is changed on the server's queue, whichever thread the
        // advertiser reports from.
        self->hop([generation, registered](HostServer& s) {
            if (generation != s.listenerGeneration_) return;
            s.snapshot_.bonjour = registered;
            s.publish();
        });
    });
}

void HostServer::admitWebSocket(std::shared_ptr<NorvaleConnection> connection, std::string remote) {
    NORVALE_ASSERT_ON(*queue_);
    // Asked again although the gateway put the same question before the upgrade: other connections
    // may have taken the room in between, and only this call evicts anyone.
    if (!makeRoom(remote)) return;
    admit(std::move(connection), std::move(remote));
}

// Works out who could be let in and who would have to go, without changing anything. hasRoom()
// uses it as a question, and makeRoom() carries the answer out. A stopped server refuses without
// looking at its sessions.
ConnectionRoom::Decision HostServer::roomFor(const std::string& remote) const {
    if (stopped_) return {false, {}};
    std::vector<ConnectionRoom::Occupant> occupants;
    occupants.reserve(sessions_.size());
    // The table is ordered by id, and ids grow with every admission: oldest first.
    for (const auto& [id, session] : sessions_) {
        // Only the ready phase counts as signed in. A session still at its hello or waiting for
        // approval is marked as unsigned, and the limit per address applies to it.
        bool signedIn = session->phase() == HostSession::Phase::ready;
        occupants.push_back({uint64_t(id), ConnectionRoom::sourceOf(session->remote()), !signedIn});
    }
    return ConnectionRoom::makeRoom(occupants, ConnectionRoom::sourceOf(remote), maxLiveSessions,
                                    maxUnsignedPerAddress);
}

// True also when a place would first have to be freed by an eviction; nothing is evicted here.
bool HostServer::hasRoom(const std::string& remote) const { return roomFor(remote).admit; }

// Frees the places the decision names, or logs the refusal and returns false. Call it only right
// before admit(), since the sessions it ends are not brought back if the newcomer is dropped.
bool HostServer::makeRoom(const std::string& remote) {
    auto decision = roomFor(remote);
    if (!decision.admit) {
        // Folded by source: a host walking through its /64 would otherwise write a line per address.
        auto source = ConnectionRoom::sourceOf(remote);
        folded_.note(LogLevel::info, "refused " + source,
                     "connection from " + ConnectionRoom::addressOf(remote) + " refused: too many connections",
                     "connections refused from " + source);
        return false;
    }
    for (auto id : decision.evict) {
        auto it = sessions_.find(int64_t(id));
        // Ending an earlier session in this loop may have removed this one as well, so a missing
        // id is passed over.
        if (it == sessions_.end()) continue;
        // An owning copy: end() can erase the table entry, after which the iterator would point at
        // nothing.
        auto session = it->second;
        auto from = ConnectionRoom::addressOf(session->remote());
        folded_.note(LogLevel::info, "evicted " + from,
                     "session " + std::to_string(id) + " from " + from + " closed to make room: not signed in",
                     "connections not signed in closed from " + from);
        // Not signed in, so no goodbye: the connection just ends.
        session->end();
    }
    return true;
}

void HostServer::admit(std::shared_ptr<NorvaleConnection> connection, std::string remote) {
    // Ids only grow and are not used twice. roomFor() relies on this for its oldest-first order,
    // and a late request from the views cannot hit a newer session.
    int64_t id = nextSessionID_++;
    auto session = std::make_shared<HostSession>(id, connection, remote, deps_, weak_from_this());
    // Entered before the connection starts, so a connection that ends at once already has an entry
    // for sessionClosed() to find.
    sessions_[id] = session;
    std::weak_ptr<HostSession> weak = session;
    // Set before start(), so the first event has a receiver. The handler holds the session weakly,
    // so the connection does not keep its own session alive.
    connection->setOnEvent([weak](NorvaleConnection::Event event) {
        if (auto s = weak.lock()) s->handle(std::move(event));
    });
    connection->start();
    // A peer that reconnects without end would otherwise write a line per connection.
    auto address = ConnectionRoom::addressOf(remote);
    folded_.note(LogLevel::info, "connection " + address,
                 "connection " + std::to_string(id) + " from " + remote + (session->viaBrowser() ? " (browser)" : ""),
                 "connections from " + address);
    publish();
}

// MARK: - Sessions

void HostServer::sessionClosed(HostSession& session) {
    NORVALE_ASSERT_ON(*queue_);
    auto it = sessions_.find(session.id());
    // The pointer is compared as well as the id, and a second call for the same session finds no
    // entry, so closing twice changes nothing.
    if (it == sessions_.end() || it->second.get() != &session) return;
    auto held = it->second;
    sessions_.erase(it);
    // A lane still recorded here is dropped without a word to the throttle: a connection that just
    // ends gets no token back by this path.
    helloLanes_.erase(session.id());
    const int64_t id = session.id();
    // Out of the table, the session no longer counts against the limits. It is held here a while
    // longer, up to retireLimit, so that it is not destroyed while its own call into this method
    // is still running.
    retired_[id] = held;
    std::weak_ptr<HostServer> weak = weak_from_this();
    std::weak_ptr<HostSession> weakSession = held;
    queue_->postAfter(retireLimit, [weak, weakSession, id] {
        auto self = weak.lock();
        if (!self) return;
        auto it = self->retired_.find(id);
        if (it != self->retired_.end() && it->second == weakSession.lock()) self->retired_.erase(it);
    });
    syncAudio();
    publish();
}

// Device ids are compared without regard to case, so "AB" finds "ab". Sessions without a client
// are left out. The result holds owning pointers, so callers may end the sessions while the table
// changes under them.
std::vector<std::shared_ptr<HostSession>> HostServer::sessions(std::string_view deviceID) const {
    NORVALE_ASSERT_ON(*queue_);
    std::vector<std::shared_ptr<HostSession>> result;
    auto wanted = ascii::lowered(deviceID);
    for (const auto& [id, session] : sessions_)
        if (session->client() && ascii::lowered(session->client()->deviceId) == wanted) result.push_back(session);
    return result;
}

int HostServer::signedInCount() const {
    NORVALE_ASSERT_ON(*queue_);
    return int(std::count_if(sessions_.begin(), sessions_.end(),
                             [](const auto& entry) { return entry.second->phase() == HostSession::Phase::ready; }));
}

// Records the lane only when the hello is let through. The entry is the session's open account
// with the throttle: signing in, abandoning, being asked to try again or closing each remove it,
// so it is settled at most once.
HandshakeThrottle::Decision HostServer::helloArrived(const HostSession& session) {
    auto source = ConnectionRoom::sourceOf(session.remote());
    auto answer = throttle_.hello(source, HandshakeThrottle::Clock::now());
    if (answer.decision.isRefused())
        folded_.note(LogLevel::notice, "hello " + source,
                     "session " + std::to_string(session.id()) + ": too many handshakes, refused",
                     "handshakes refused from " + source);
    else
        helloLanes_[session.id()] = answer.lane;
    return answer.decision;
}

void HostServer::helloAbandoned(const HostSession& session) {
    // extract() removes the entry and hands over its lane in one step. After a sign-in, or on a
    // second call, it comes back empty and nothing is refunded.
    auto lane = helloLanes_.extract(session.id());
    if (lane.empty()) return;
    throttle_.refund(ConnectionRoom::sourceOf(session.remote()), lane.mapped(), HandshakeThrottle::Clock::now());
}

PairingSecret::Verification HostServer::verifyPairing(ByteView proof, ByteView transcriptHash) {
    auto outcome = pairing_.verify(proof, transcriptHash, std::chrono::system_clock::now());
    // An expiry replaced the secret: the links on show must follow. A wrong proof left the secret as
    // it was, and anyone may send one: it must not make the host rewrite its links.
    if (outcome.kind == PairingSecret::Verification::Kind::expired) publishQR();
    return outcome;
}

void HostServer::pairingKept() {
    pairing_.use(std::chrono::system_clock::now());
    publishQR();
}

void HostServer::askedToTryAgain(const HostSession& session) {
    // erase() returns how many entries it removed, so the throttle hears of a busy host only for a
    // session whose hello was admitted and is not yet settled.
    if (helloLanes_.erase(session.id()))
        throttle_.hostBusy(ConnectionRoom::sourceOf(session.remote()), HandshakeThrottle::Clock::now());
}

void HostServer::sessionSignedIn(HostSession& session) {
    // A signed-in device has proved itself: its handshake no longer counts against the burst, and its
    // address is let in ahead of a crowd from now on.
    if (auto lane = helloLanes_.extract(session.id()); !lane.empty())
        throttle_.signedIn(ConnectionRoom::sourceOf(session.remote()), lane.mapped(), HandshakeThrottle::Clock::now());
    // The session must already have its client, since its device id is read here. Other signed-in
    // sessions of the same device are replaced; those not yet ready are left alone, as they have
    // not proved to be that device.
    for (const auto& other : sessions(session.client()->deviceId)) {
        if (other.get() == &session || other->phase() != HostSession::Phase::ready) continue;
        other->endWithGoodbye(std::string("replaced"), HostSession::Linger::yes);
    }
}

void HostServer::audioWantChanged() {
    syncAudio();
    publish();
}

void HostServer::housekeeping() {
    auto now = HostSession::Clock::now();
    auto idleLimit = fromSeconds(deps_->config.idleTimeout);
    auto live = sessions_;
    for (auto& [id, session] : live) {
        // Only these phases are held to the idle limit; a session in another phase is passed over.
        auto phase = session->phase();
        if (phase != HostSession::Phase::hello && phase != HostSession::Phase::auth &&
            phase != HostSession::Phase::ready)
            continue;
        // With a limit of 30 seconds, silence of exactly 30 is still allowed. As the check runs
        // once a second, such a session ends up to about a second after passing the limit.
        if (now - session->lastReceived() > idleLimit) {
            log.info("session ", id, " idle; closing");
            session->endWithGoodbye(std::string("idle"), HostSession::Linger::yes);
        }
    }
    // The secret can expire with nobody pairing, so the links on show are renewed from here too,
    // not only after a failed proof.
    if (pairing_.rotateIfExpired(std::chrono::system_clock::now())) publishQR();
    // A stream's rate and size change without an event of their own: the views hear them each second.
    bool streaming = std::any_of(sessions_.begin(), sessions_.end(), [](const auto& entry) {
        return entry.second->pipeline() && entry.second->pipeline()->streaming();
    });
    if (streaming) publish();
}

void HostServer::cursorTick() {
    // Collected first, so that the pointer is not read when nobody is signed in, and so that a
    // session ending during the update cannot disturb a walk through the table.
    std::vector<std::shared_ptr<HostSession>> ready;
    for (auto& [id, session] : sessions_)
        if (session->phase() == HostSession::Phase::ready) ready.push_back(session);
    if (ready.empty() || !deps_->pointerLocation) return;
    auto pointer = deps_->pointerLocation();
    if (!pointer) return;
    // Read once per tick, so the sessions place the pointer against the same layout. Without a
    // display source the list is empty.
    auto displays = deps_->displays ? deps_->displays->displays() : std::vector<DisplayDescriptor>{};
    for (auto& session : ready) session->pointerMoved(*pointer, displays);
}

// MARK: - User operations

void HostServer::revoke(std::string deviceID) {
    hop([deviceID = std::move(deviceID)](HostServer& s) {
        // Trust goes before the sessions do, so a device that reconnects as soon as it is cut off
        // is no longer found trusted.
        if (s.deps_->trust) s.deps_->trust->revoke(deviceID);
        for (auto& session : s.sessions(deviceID)) session->endWithGoodbye(std::string("revoked"));
    });
}

void HostServer::disconnect(int64_t sessionID) {
    hop([sessionID](HostServer& s) {
        // The views act on a snapshot that may be out of date; a session that has closed since is
        // simply not found.
        auto it = s.sessions_.find(sessionID);
        if (it == s.sessions_.end()) return;
        auto session = it->second;
        session->endWithGoodbye(std::nullopt);
    });
}

// Carries the answer of the user, or of the automatic approval, to the waiting session. An answer
// that comes after the session closed is ignored.
void HostServer::decide(int64_t sessionID, bool allow) {
    hop([sessionID, allow](HostServer& s) {
        auto it = s.sessions_.find(sessionID);
        if (it == s.sessions_.end()) return;
        auto session = it->second;
        session->resolveApproval(allow ? AuthPolicy::ApprovalOutcome::approved : AuthPolicy::ApprovalOutcome::denied);
    });
}

void HostServer::rotateQR() {
    hop([](HostServer& s) {
        // The links copy the secret when they are built, so they have to be published again after
        // the rotation.
        s.pairing_.rotate(std::chrono::system_clock::now());
        s.publishQR();
    });
}

void HostServer::updateWebAccess() {
    hop([](HostServer& s) { s.syncWebGateway(); });
}

// Brings the gateway in line with the setting and may be called at any time: one that already runs
// is left as it is, and one that is neither wanted nor running needs nothing.
void HostServer::syncWebGateway() {
    // Launched without the gateway, no setting brings it: the views read why where they would read
    // the gateway's own failure, instead of waiting for a gateway that never starts.
    if (!deps_->config.web) {
        snapshot_.webError = std::string(webOffForThisLaunch);
        return;
    }
    const bool wanted = !stopped_ && deps_->settings->allowBrowser();
    if (wanted && web_) return;
    if (wanted) {
        WebGateway::HostInfo info{1,
                                  deps_->identity.hostID,
                                  deps_->identity.name,
                                  deps_->identity.model,
                                  ProductInfo::version(),
                                  std::string(Norvale::webSocketPath)};
        auto root = deps_->config.webRoot ? deps_->config.webRoot : WebGateway::bundledRoot();
        web_ = WebGateway::make(*queue_, std::move(root), std::move(info));
        std::weak_ptr<HostServer> weak = weak_from_this();
        // Only a question, so the gateway can refuse an upgrade early; the place itself is taken
        // in admitWebSocket(). With the server gone the answer is no.
        web_->setCanUpgrade([weak](const std::string& remote) {
            auto self = weak.lock();
            return self && self->hasRoom(remote);
        });
        web_->setOnUpgrade([weak](tcp::socket socket, Bytes leftover, Bytes answer) {
            auto self = weak.lock();
            // Dropping the socket unanswered closes it.
            if (!self || self->stopped_) return;
            auto remote = ConnectionRoom::remoteText(socket);
            // The 101 answer is the connection's first write, so it never overlaps a session's.
            auto connection = NorvaleConnection::adoptingWebSocket(std::move(socket), std::move(leftover),
                                                                   *self->queue_, std::move(answer));
            self->admitWebSocket(std::move(connection), std::move(remote));
        });
        // The links depend on the gateway's port and on whether it listens, so each change
        // rebuilds them. This is also how a successful start reaches the views, as the branch
        // returns without publishing.
        web_->setOnStateChange([weak](const WebGateway::State& state) {
            auto self = weak.lock();
            if (!self) return;
            self->snapshot_.webListening = state.listening;
            self->snapshot_.webPort = state.port;
            self->snapshot_.webError = state.error;
            self->publishQR();
        });
        web_->start(deps_->config.webPort);
        return;
    }
    if (!web_) return;
    web_->stop();
    web_.reset();
    // Cleared before publishQR(), which then finds no listening gateway and leaves the browser
    // link empty.
    snapshot_.webListening = false;
    snapshot_.webPort.reset();
    snapshot_.webError.reset();
    publishQR();
    // Sessions that came through the gateway outlive it and are ended one by one, from a copy
    // because ending them can change the table. Sessions from the TCP listener stay.
    auto live = sessions_;
    for (auto& [id, session] : live) {
        if (!session->viaBrowser() || session->phase() == HostSession::Phase::closed) continue;
        log.info("session ", id, ": browser access turned off; closing");
        session->browserAccessTurnedOff();
    }
}

// MARK: - Publication

void HostServer::publish() {
    // Rebuilt from the table on every call, so callers need not keep the session list in step
    // themselves, and the snapshot stays current even with no views attached.
    snapshot_.sessions.clear();
    for (const auto& [id, session] : sessions_) snapshot_.sessions.push_back(session->snapshot());
    if (!onSnapshot_ || !mailbox_ || !deps_->mainQueue) return;
    // Coalesced: the views take the latest snapshot a few times a second at most. Approval requests
    // and their ends go their own way, at once.
    auto delay = mailbox_->put(snapshot_.forViews(), SnapshotMailbox::Clock::now());
    // No delay means that nothing has to be scheduled: the snapshot just put in the mailbox goes
    // out with the delivery already pending. Ten changes in a burst need not cost ten callbacks.
    if (!delay) return;
    std::weak_ptr<HostServer> weak = weak_from_this();
    // Takes the mailbox and callback as they are now, on the server's queue, because the closure
    // runs on the main queue and must not read those members there.
    auto deliver = [weak, mailbox = mailbox_, callback = onSnapshot_] {
        auto self = weak.lock();
        if (!self) return;
        // The snapshot is taken at delivery and not at scheduling, so the callback gets the latest
        // one. An empty mailbox means no call.
        if (auto snapshot = mailbox->take(SnapshotMailbox::Clock::now())) callback(std::move(*snapshot));
    };
    if (*delay > SnapshotMailbox::Clock::duration::zero())
        deps_->mainQueue->postAfter(*delay, std::move(deliver));
    else
        deps_->mainQueue->post(std::move(deliver));
}

std::string HostServer::pairURL(const std::vector<std::string>& addresses) const {
    PairURL url;
    url.version = Norvale::protocolVersion;
    url.hostID = deps_->identity.hostID;
    url.name = deps_->identity.name;
    url.addresses = addresses.empty() ? std::vector<std::string>{"127.0.0.1"} : addresses;
    url.port = snapshot_.port.value_or(deps_->config.port);
    url.secret = pairing_.secret();
    return url.url();
}

std::optional<BrowserPairURL> HostServer::browserPairURL(const std::vector<std::string>& addresses) const {
    // Without a listening gateway and a known port there is nothing to open, so the caller gets no
    // link instead of one that fails.
    if (!snapshot_.webListening || !snapshot_.webPort) return std::nullopt;
    BrowserPairURL url;
    url.version = Norvale::protocolVersion;
    // A browser link has room for one address only, so the first in the list is used; the order of
    // the address source decides which.
    url.address = addresses.empty() ? "127.0.0.1" : addresses.front();
    url.port = *snapshot_.webPort;
    url.hostID = deps_->identity.hostID;
    url.secret = pairing_.secret();
    return url;
}

// Rebuilds everything the views and the link files show about pairing, then publishes. Call it
// after a change to the secret, port or addresses; for other changes publish() is enough.
void HostServer::publishQR() {
    // One reading of the addresses for the snapshot and both links, so they always agree.
    auto addresses = deps_->addresses();
    snapshot_.pairURL = pairURL(addresses);
    snapshot_.addresses = addresses;
    snapshot_.qrExpiresAt = pairing_.expiresAt();
    auto browser = browserPairURL(addresses);
    snapshot_.browserPairURL = browser ? browser->string() : "";
    snapshot_.browserAddress = browser ? browser->origin() : "";
    // The listener reports its port after start(): until then a link would name a port nobody
    // listens on, and a device reading the file would be refused. After a stop the files are gone
    // for good.
    if (deps_->config.qrFile && !stopped_ && snapshot_.port)
        QRFiles::write(*deps_->config.qrFile, snapshot_.pairURL,
                       browser ? std::optional<std::string>(snapshot_.browserPairURL) : std::nullopt);
    publish();
}

void HostServer::approvalRequested(const ApprovalRequest& request) {
    if (deps_->config.autoApprove) {
        std::weak_ptr<HostServer> weak = weak_from_this();
        int64_t id = request.id;
        // The session may close during the delay, which decide() tolerates. The request still goes
        // to the views below, so they see it even when no one has to answer.
        queue_->postAfter(autoApproveDelay, [weak, id] {
            if (auto self = weak.lock()) self->decide(id, true);
        });
    }
    // The callback is copied here, on the server's queue, so the main queue never reads the member
    // while setOnApprovalRequested() replaces it.
    if (auto callback = onApprovalRequested_) onMain([callback, request](HostServer&) { callback(request); });
    publish();
}

// Tells the views that a request needs no answer any more. It does not publish a snapshot itself.
void HostServer::approvalEnded(int64_t sessionID) {
    if (auto callback = onApprovalEnded_) onMain([callback, sessionID](HostServer&) { callback(sessionID); });
}

}  // namespace norvale
