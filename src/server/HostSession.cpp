#include "server/HostSession.hpp"

#include "capture/VideoPipeline.hpp"

#include "config/ProductInfo.hpp"
#include "kit/Base64.hpp"
#include "kit/EphemeralKeyPair.hpp"
#include "kit/HandshakeError.hpp"
#include "kit/Log.hpp"
#include "kit/Seconds.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "kit/NorvaleJSON.hpp"
#include "server/HostServer.hpp"

namespace norvale {

namespace {

constexpr Logger log("session");

constexpr std::string_view qrFailedMessage =
    "This QR code has expired or was already used. Scan the new code on your computer.";
constexpr std::string_view codeCheckFailedMessage =
    "The pairing code check failed. Try pairing again, or scan the QR code on your computer.";
constexpr std::string_view deniedMessage = "The request was declined on the computer.";
constexpr std::string_view timedOutMessage = "No one approved the request on the computer in time.";

std::optional<std::string> stringField(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

HostSession::HostSession(int64_t id, std::shared_ptr<NorvaleConnection> connection, std::weak_ptr<HostServer> server,
                         std::string remote)
    : id(id), connection(std::move(connection)), remote(std::move(remote)), server_(std::move(server)) {}

void HostSession::handle(NorvaleConnection::Event event) {
    using Kind = NorvaleConnection::Event::Kind;
    switch (event.kind) {
        case Kind::plain:
            lastReceived = Clock::now();
            handleHello(event.bytes);
            break;
        case Kind::json:
            lastReceived = Clock::now();
            if (phase == Phase::auth) handleAuth(event.bytes);
            else if (phase == Phase::ready) dispatchCommand(event.bytes);
            break;
        case Kind::video:
        case Kind::audio:
            // Media from a device that has not signed in is not a sign-in: it must not keep a slot
            // alive by refreshing the idle clock.
            if (phase == Phase::ready) lastReceived = Clock::now();
            else if (phase != Phase::closed) drop();
            break;
        case Kind::ready:
            break;
        case Kind::closed: {
            auto keepAlive = shared_from_this();
            if (event.error) log.info("session ", id, " closed: ", event.error->description());
            if (phase != Phase::closed) {
                lingerExtendedDisplay = true;
                finish();
            }
            if (auto s = server()) s->removeRetired(id);
            break;
        }
    }
}

void HostSession::drop() { connection->close(false); }

void HostSession::handleHello(const Bytes& bytes) {
    if (phase != Phase::hello || helloReceived_) {
        drop();
        return;
    }
    helloReceived_ = true;
    auto s = server();
    if (!s) return;
    auto address = ConnectionRoom::addressOf(remote);
    auto decision = s->throttle().hello(address, HandshakeThrottle::Clock::now());
    if (decision.isRefused()) {
        s->foldedLog().note(LogLevel::notice, "hello " + address,
                            "session " + std::to_string(id) + ": too many handshakes, refused",
                            "handshakes refused from " + address);
        finish();
        connection->close(false);
        return;
    }
    if (decision.after() > 0) {
        std::weak_ptr<HostSession> weak = weak_from_this();
        helloTimer_ = connection->queue().postAfter(fromSeconds(decision.after()), [weak, bytes] {
            auto self = weak.lock();
            if (self && self->phase == Phase::hello) self->respond(bytes);
        });
        return;
    }
    respond(bytes);
}

void HostSession::respond(const Bytes& hello) {
    auto s = server();
    if (!s) return;
    const auto& identity = s->deps().identity;
    EphemeralKeyPair keyPair;
    Bytes nonce = NorvaleCrypto::randomBytes(nonceLength);
    std::optional<HostHandshake::Result> result;
    try {
        result = HostHandshake::respond(hello, identity.hostID, identity.name, identity.model, identity.os,
                                        ProductInfo::version(), keyPair, nonce);
    } catch (const HandshakeError& error) {
        if (error.kind() == HandshakeError::Kind::unsupportedVersion) {
            connection->sendPlain(HostHandshake::versionErrorData(error.version()));
            end();
            return;
        }
        log.notice("session ", id, ": bad hello");
        drop();
        return;
    } catch (const std::exception&) {
        log.notice("session ", id, ": bad hello");
        drop();
        return;
    }
    connection->sendPlain(result->serverHelloData);
    connection->setKeys(result->keys.hostToClient, result->keys.clientToHost);
    client = result->clientHello;
    transcriptHash_ = result->keys.transcriptHash;
    if (!result->sasCommitment) sas_ = result->keys.sas;
    handshake_ = std::move(result);
    phase = Phase::auth;
    s->publish();
}

void HostSession::handleAuth(const Bytes& bytes) {
    auto object = NorvaleJSON::parseObject(bytes);
    if (!object || stringField(*object, "t") != std::optional<std::string>("auth") || !client) {
        drop();
        return;
    }
    auto s = server();
    if (!s) return;
    AuthPolicy::Context context;
    context.authenticatedSessions = s->signedInCount();
    context.maxSessions = maxSignedIn;
    context.allowNewDevices = s->deps().settings ? s->deps().settings->allowNewDevices() : true;
    context.transcriptHash = transcriptHash_;
    context.deviceToken = s->deps().trust ? s->deps().trust->token(client->deviceId) : std::nullopt;

    auto decision = AuthPolicy::evaluate(stringField(*object, "method"), stringField(*object, "proof"), context);
    if (auto* accept = std::get_if<AuthPolicy::Accept>(&decision)) {
        authenticated(accept->token, accept->token);
    } else if (auto* verify = std::get_if<AuthPolicy::VerifyQR>(&decision)) {
        auto outcome = s->pairing().verify(verify->proof, transcriptHash_, std::chrono::system_clock::now());
        // A use or an expiry replaced the secret: the links on show must follow.
        s->publishQR();
        if (outcome.kind == PairingSecret::Verification::Kind::valid) {
            Bytes token = NorvaleCrypto::randomBytes(tokenLength);
            if (s->deps().trust)
                s->deps().trust->add(TrustedDevice{client->deviceId, client->name, client->platform, client->model,
                                                   {}, {}, "qr"},
                                     token);
            authenticated(token, outcome.secret);
        } else {
            fail(AuthFailReason::bad_proof, qrFailedMessage);
        }
    } else if (auto* reject = std::get_if<AuthPolicy::Reject>(&decision)) {
        fail(reject->reason, reject->message);
    } else {
        if (handshake_ && handshake_->sasCommitment) {
            std::optional<std::string> code;
            if (auto reveal = stringField(*object, "reveal"))
                if (auto bytes = base64::decode(*reveal)) code = handshake_->committedSAS(*bytes);
            if (!code) {
                fail(AuthFailReason::bad_proof, codeCheckFailedMessage);
                return;
            }
            sas_ = *code;
            sasVersion_ = 2;
        }
        send(AuthWait{});
        phase = Phase::approval;
        wasApprovalPending = true;
        std::weak_ptr<HostSession> weak = weak_from_this();
        approvalTimer_ = connection->queue().postAfter(fromSeconds(s->deps().config.approvalTimeout), [weak] {
            if (auto self = weak.lock()) self->resolveApproval(AuthPolicy::ApprovalOutcome::timedOut);
        });
        s->requestApproval(*this);
    }
}

void HostSession::resolveApproval(AuthPolicy::ApprovalOutcome outcome) {
    if (phase != Phase::approval || !client) return;
    if (approvalTimer_) approvalTimer_->cancel();
    approvalTimer_.reset();
    wasApprovalPending = false;
    lastReceived = Clock::now();
    auto s = server();
    if (!s) return;
    s->approvalEnded(id);
    int signedIn = s->signedInCount();
    switch (outcome) {
        case AuthPolicy::ApprovalOutcome::denied:
            fail(AuthFailReason::denied, deniedMessage);
            break;
        case AuthPolicy::ApprovalOutcome::timedOut:
            fail(AuthFailReason::timeout, timedOutMessage);
            break;
        case AuthPolicy::ApprovalOutcome::approved:
            if (signedIn >= maxSignedIn) {
                fail(AuthFailReason::busy, AuthPolicy::busyMessage);
                break;
            }
            Bytes token = NorvaleCrypto::randomBytes(tokenLength);
            if (s->deps().trust)
                s->deps().trust->add(TrustedDevice{client->deviceId, client->name, client->platform, client->model,
                                                   {}, {}, "code"},
                                     token);
            authenticated(token, std::nullopt);
            break;
    }
}

void HostSession::authenticated(const Bytes& token, const std::optional<Bytes>& proofKey) {
    if (!client) return;
    auto s = server();
    if (!s) return;
    std::optional<Bytes> proof;
    if (proofKey) proof = NorvaleCrypto::proof(*proofKey, transcriptHash_, NorvaleRole::host);
    send(AuthOK::make(token, proof));
    phase = Phase::ready;
    connectedAt = std::chrono::system_clock::now();
    s->handshakeAuthenticated(ConnectionRoom::addressOf(remote));
    if (s->deps().trust) s->deps().trust->touch(client->deviceId, client->name);

    for (const auto& other : s->sessions(client->deviceId)) {
        if (other.get() == this || other->phase != Phase::ready) continue;
        other->send(Bye{"bye", "replaced"});
        other->lingerExtendedDisplay = true;
        other->end();
    }

    if (s->deps().displays)
        if (auto main = s->deps().displays->main()) displayID = main->id;
    sendStateIfChanged(true);
    log.info("session ", id, " authenticated: ", client->name, " (", client->platform, ")");
    s->publish();
}

void HostSession::fail(AuthFailReason reason, std::string_view message) {
    log.info("session ", id, " auth_fail ", wireText(reason));
    send(AuthFail::make(reason, std::string(message)));
    end();
}

void HostSession::end() {
    if (phase == Phase::closed) return;
    finish();
    connection->close(true);
}

void HostSession::finish() {
    // The server and the session both end sessions, and a connection's closed event may follow
    // either: the end step must run exactly once.
    if (finished_) return;
    finished_ = true;
    Phase previous = phase;
    phase = Phase::closed;
    if (approvalTimer_) approvalTimer_->cancel();
    approvalTimer_.reset();
    if (helloTimer_) helloTimer_->cancel();
    helloTimer_.reset();
    if (pipeline) pipeline->stop();
    pipeline.reset();
    if (everExtended) releaseExtendedDisplay(lingerExtendedDisplay ? 30 : 0);
    extendedID.reset();
    extendRequest.reset();
    if (wantsAudio) logAudioStats();
    wantsAudio = false;
    if (previous == Phase::ready) log.info("session ", id, " ended");
    if (auto s = server()) s->sessionClosed(*this);
}

SessionSnapshot HostSession::snapshot() const {
    SessionSnapshot result;
    result.id = id;
    if (client) {
        result.deviceID = client->deviceId;
        result.name = client->name;
        result.platform = client->platform;
        result.model = client->model;
    }
    switch (phase) {
        case Phase::ready: result.phase = SessionSnapshot::Phase::connected; break;
        case Phase::approval: result.phase = SessionSnapshot::Phase::awaitingApproval; break;
        default: result.phase = SessionSnapshot::Phase::connecting; break;
    }
    result.remote = remote;
    result.connectedAt = connectedAt;
    if (displayID)
        if (auto s = server(); s && s->deps().displays)
            if (auto display = s->deps().displays->display(*displayID)) result.displayName = display->name;
    result.viaBrowser = viaBrowser();
    result.extended = extendedID.has_value();
    result.audio = wantsAudio;
    return result;
}

}  // namespace norvale
