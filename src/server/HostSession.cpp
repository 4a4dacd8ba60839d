/*
 * Carries one device connection from its hello through sign-in to a live session, then tears it
 * down exactly once. Connection events enter through handle(), and phase_ decides which are acted
 * on: hello, auth, possibly approval, ready, closed. The hello yields the keys and the transcript
 * hash that later proofs are tied to. A known token, a QR secret or the user's approval each lead
 * to authenticated(), while refusals pass through fail() and end(). The cleanup sits in finish(),
 * which reports to the weakly held owner last. The work runs on the connection's queue.
 */
#include "server/HostSession.hpp"

#include <algorithm>
#include <cmath>

#include "capture/VideoPipeline.hpp"

#include "config/ProductInfo.hpp"
#include "kit/Base64.hpp"
#include "kit/EphemeralKeyPair.hpp"
#include "kit/HandshakeError.hpp"
#include "kit/Log.hpp"
#include "kit/OnQueue.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "kit/NorvaleJSON.hpp"
#include "kit/Seconds.hpp"
#include "kit/StreamQuality.hpp"

namespace norvale {

namespace {

constexpr Logger log("session");

constexpr std::string_view qrFailedMessage =
    "This QR code has expired or was already used. Scan the new code on your computer.";
constexpr std::string_view codeCheckFailedMessage =
    "The pairing code check failed. Try pairing again, or scan the QR code on your computer.";
constexpr std::string_view deniedMessage = "The request was declined on the computer.";
constexpr std::string_view timedOutMessage = "No one approved the request on the computer in time.";

// A missing key and a value of another type both give nullopt, so malformed messages fail the
// caller's comparisons instead of throwing.
std::optional<std::string> stringField(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// queue_ is read from the member connection_, as the parameter has been moved from by then. The
// connection must not be null, and connection_ must stay declared ahead of queue_, because members
// are initialised in declaration order.
HostSession::HostSession(int64_t id, std::shared_ptr<NorvaleConnection> connection, std::string remote,
                         std::shared_ptr<const HostServerDependencies> deps, std::weak_ptr<Owner> owner)
    : id_(id),
      connection_(std::move(connection)),
      remote_(std::move(remote)),
      deps_(std::move(deps)),
      queue_(connection_->queue()),
      owner_(std::move(owner)) {}

void HostSession::changed() {
    if (auto o = owner()) o->sessionChanged();
}

void HostSession::handle(NorvaleConnection::Event event) {
    NORVALE_ASSERT_ON(queue_);
    using Kind = NorvaleConnection::Event::Kind;
    switch (event.kind) {
        case Kind::plain:
            lastReceived_ = Clock::now();
            handleHello(event.bytes);
            break;
        case Kind::json:
            lastReceived_ = Clock::now();
            // JSON that arrives in another phase, such as while the user is deciding, refreshes
            // the idle clock but is otherwise ignored.
            if (phase_ == Phase::auth) handleAuth(event.bytes);
            else if (phase_ == Phase::ready) dispatchCommand(event.bytes);
            break;
        case Kind::video:
        case Kind::audio:
            // Media from a device that has not signed in is not a sign-in: it must not keep a slot
            // alive by refreshing the idle clock.
            if (phase_ == Phase::ready) lastReceived_ = Clock::now();
            else if (phase_ != Phase::closed) drop();
            break;
        case Kind::ready:
            break;
        case Kind::closed: {
            // sessionGone() makes the owner let go of its reference, which may be the last one, so
            // this one holds the session until the branch is done.
            auto keepAlive = shared_from_this();
            if (event.error) log.info("session ", id_, " closed: ", event.error->description());
            // When end() came first, finish() has already run and its linger choice stands. A
            // close that arrives while the session is still open keeps the extended display for a
            // while.
            if (phase_ != Phase::closed) {
                lingerExtendedDisplay_ = true;
                finish();
            }
            if (auto o = owner()) o->sessionGone(id_);
            break;
        }
    }
}

// Closes the connection without a message and leaves phase_ as it is; the cleanup follows when the
// closed event reaches handle().
void HostSession::drop() { connection_->close(false); }

void HostSession::handleHello(const Bytes& bytes) {
    // The phase alone is not enough here: while a throttled hello waits for its timer the phase is
    // still hello, and a second hello in that time must not get a second answer.
    if (phase_ != Phase::hello || helloReceived_) {
        drop();
        return;
    }
    helloReceived_ = true;
    auto o = owner();
    if (!o) return;
    auto decision = o->helloArrived(*this);
    if (decision.isRefused()) {
        // Finishing before the close tells the owner right away, and the closed event that follows
        // then finds nothing left to do.
        finish();
        connection_->close(false);
        return;
    }
    // The throttle may ask for a delay. The timer keeps its own copy of the hello and only a weak
    // reference, so a session that goes away in the meantime is not held back by it.
    if (decision.after() > 0) {
        std::weak_ptr<HostSession> weak = weak_from_this();
        helloTimer_ = queue_.postAfter(fromSeconds(decision.after()), [weak, bytes] {
            auto self = weak.lock();
            if (!self || self->phase_ != Phase::hello) return;
            // Cleared before the answer, because finish() takes a set timer to mean that the hello
            // was never answered and would report it as abandoned.
            self->helloTimer_.reset();
            self->respond(bytes);
        });
        return;
    }
    respond(bytes);
}

// Answers the hello with a fresh key pair and nonce. A device with an unsupported version is told
// so in plain before the session ends, whereas a malformed hello is dropped without a reply.
void HostSession::respond(const Bytes& hello) {
    const auto& identity = deps_->identity;
    EphemeralKeyPair keyPair;
    Bytes nonce = NorvaleCrypto::randomBytes(nonceLength);
    std::optional<HostHandshake::Result> result;
    try {
        result = HostHandshake::respond(hello, identity.hostID, identity.name, identity.model, identity.os,
                                        ProductInfo::version(), keyPair, nonce);
    } catch (const HandshakeError& error) {
        if (error.kind() == HandshakeError::Kind::unsupportedVersion) {
            connection_->sendPlain(HostHandshake::versionErrorData(error.version()));
            end();
            return;
        }
        log.notice("session ", id_, ": bad hello");
        drop();
        return;
    } catch (const std::exception&) {
        log.notice("session ", id_, ": bad hello");
        drop();
        return;
    }
    // The device needs this reply to derive the same keys, so it has to go out in plain before the
    // keys are set.
    connection_->sendPlain(result->serverHelloData);
    connection_->setKeys(result->keys.hostToClient, result->keys.clientToHost);
    client_ = result->clientHello;
    transcriptHash_ = result->keys.transcriptHash;
    // Without a commitment the comparison code is already final. With one, it stays unset until
    // the device's auth message reveals the committed value, which is why the handshake result is
    // kept.
    if (!result->sasCommitment) sas_ = result->keys.sas;
    handshake_ = std::move(result);
    phase_ = Phase::auth;
    changed();
}

// Gathers what the policy needs to know, lets it judge the method and proof, and carries out the
// verdict: accept a stored token, check a QR proof, reject, or ask the user. A message that is not
// an auth object drops the connection.
void HostSession::handleAuth(const Bytes& bytes) {
    auto object = NorvaleJSON::parseObject(bytes);
    if (!object || stringField(*object, "t") != std::optional<std::string>("auth") || !client_) {
        drop();
        return;
    }
    auto o = owner();
    if (!o) return;
    const auto method = stringField(*object, "method");
    AuthPolicy::Context context;
    context.authenticatedSessions = o->signedInCount();
    context.maxSessions = maxSignedIn;
    context.allowNewDevices = deps_->settings ? deps_->settings->allowNewDevices() : true;
    context.transcriptHash = transcriptHash_;
    if (deps_->trust) {
        auto found = deps_->trust->lookupToken(client_->deviceId);
        context.deviceToken = std::move(found.token);
        // A pairing must keep a token: while the stores cannot be read, the device is asked to try
        // again before a QR secret or the user's approval is spent on it.
        context.trustUnavailable =
            found.unavailable || (AuthPolicy::pairs(method) && !deps_->trust->canRemember(client_->deviceId));
    }

    auto decision = AuthPolicy::evaluate(method, stringField(*object, "proof"), context);
    if (auto* accept = std::get_if<AuthPolicy::Accept>(&decision)) {
        // The stored token plays both parts here: it is sent back as the device's token and also
        // keys the host's own proof.
        authenticated(accept->token, accept->token);
    } else if (auto* verify = std::get_if<AuthPolicy::VerifyQR>(&decision)) {
        auto outcome = o->verifyPairing(verify->proof, transcriptHash_);
        if (outcome.kind != PairingSecret::Verification::Kind::valid) {
            fail(AuthFailReason::bad_proof, qrFailedMessage);
            return;
        }
        // A QR pairing gets a new token for later sign-ins, while the host's proof is keyed with
        // the QR secret, the only secret both sides share so far.
        Bytes token = NorvaleCrypto::randomBytes(tokenLength);
        // Not kept: the secret stays for the device's next try.
        if (!remember("qr", token)) {
            refuse(AuthPolicy::unavailable());
            return;
        }
        o->pairingKept();
        authenticated(token, outcome.secret);
    } else if (auto* reject = std::get_if<AuthPolicy::Reject>(&decision)) {
        refuse(*reject);
    } else {
        // A device that committed to a value must reveal it now. A missing reveal, undecodable
        // Base64 and a reveal that yields no code all leave `code` empty and end the attempt, so
        // the user is never shown a code that was not checked.
        if (handshake_ && handshake_->sasCommitment) {
            std::optional<std::string> code;
            if (auto reveal = stringField(*object, "reveal"))
                if (auto bytes = base64::decode(*reveal)) code = handshake_->committedSAS(*bytes);
            if (!code) {
                fail(AuthFailReason::bad_proof, codeCheckFailedMessage);
                return;
            }
            sas_ = *code;
            // Version 2 marks a code backed by a commitment; approvalRequest() flags anything
            // lower as an outdated app.
            sasVersion_ = 2;
        }
        send(AuthWait{});
        phase_ = Phase::approval;
        // Lets finish() withdraw the request from the views if the device leaves before an answer.
        wasApprovalPending_ = true;
        std::weak_ptr<HostSession> weak = weak_from_this();
        // The user's answer and this timer both end in resolveApproval(), whose phase check lets
        // only the first one count.
        approvalTimer_ = queue_.postAfter(fromSeconds(deps_->config.approvalTimeout), [weak] {
            if (auto self = weak.lock()) self->resolveApproval(AuthPolicy::ApprovalOutcome::timedOut);
        });
        o->approvalRequested(approvalRequest());
    }
}

// The deadline is wall-clock time counted from this call. It agrees with the approval timer
// because handleAuth() asks for the request right after arming it.
ApprovalRequest HostSession::approvalRequest() const {
    ApprovalRequest request;
    request.id = id_;
    if (const auto& client = client_) {
        request.deviceName = client->name;
        request.platform = client->platform;
        request.model = client->model;
    }
    request.sas = NorvaleCrypto::formatSAS(sas_);
    request.timeout = deps_->config.approvalTimeout;
    request.deadline = std::chrono::system_clock::now() +
                       fromSeconds<std::chrono::system_clock::duration>(deps_->config.approvalTimeout);
    request.outdatedApp = sasVersion_ < 2;
    return request;
}

// Settles a pending approval. An answer that comes after the timeout, or after the session has
// ended, finds another phase and does nothing.
void HostSession::resolveApproval(AuthPolicy::ApprovalOutcome outcome) {
    NORVALE_ASSERT_ON(queue_);
    if (phase_ != Phase::approval || !client_) return;
    if (approvalTimer_) approvalTimer_->cancel();
    approvalTimer_.reset();
    // Cleared before any outcome that ends the session, so that finish() does not report the same
    // approval as ended a second time.
    wasApprovalPending_ = false;
    // The device had nothing to send while the user was deciding, so that wait must not count as
    // idle time.
    lastReceived_ = Clock::now();
    auto o = owner();
    if (!o) return;
    o->approvalEnded(id_);
    int signedIn = o->signedInCount();
    switch (outcome) {
        case AuthPolicy::ApprovalOutcome::denied:
            fail(AuthFailReason::denied, deniedMessage);
            break;
        case AuthPolicy::ApprovalOutcome::timedOut:
            fail(AuthFailReason::timeout, timedOutMessage);
            break;
        case AuthPolicy::ApprovalOutcome::approved:
            // Counted again because other devices may have signed in during the wait. This session
            // is not yet ready and so is not in the count: when maxSignedIn are in already, it
            // would be one too many.
            if (signedIn >= maxSignedIn) {
                fail(AuthFailReason::busy, AuthPolicy::busyMessage);
                break;
            }
            Bytes token = NorvaleCrypto::randomBytes(tokenLength);
            // The token is stored before it is sent, so a device is not handed one that the host
            // failed to keep.
            if (!remember("code", token)) {
                refuse(AuthPolicy::unavailable());
                break;
            }
            authenticated(token, std::nullopt);
            break;
    }
}

// Returns false when the token could not be kept, and callers must then refuse the pairing.
// Without a trust store it returns true, so sign-in goes on with nothing remembered. client_ must
// be set, which both callers check first.
bool HostSession::remember(std::string pairedWith, const Bytes& token) {
    if (!deps_->trust) return true;
    return deps_->trust->add(TrustedDevice{client_->deviceId, client_->name, client_->platform, client_->model, {},
                                           {}, std::move(pairedWith)},
                             token);
}

// The single way into the ready phase. `proofKey` is the secret the host proves it knows: the
// stored token, or the QR secret. After an approval by code there is none, and the reply carries
// no proof.
void HostSession::authenticated(const Bytes& token, const std::optional<Bytes>& proofKey) {
    if (!client_) return;
    auto o = owner();
    if (!o) return;
    std::optional<Bytes> proof;
    if (proofKey) proof = NorvaleCrypto::proof(*proofKey, transcriptHash_, NorvaleRole::host);
    send(AuthOK::make(token, proof));
    // Set before the owner is told, so that anything it reads from this session already shows it
    // as signed in.
    phase_ = Phase::ready;
    connectedAt_ = std::chrono::system_clock::now();
    if (deps_->trust) deps_->trust->touch(client_->deviceId, client_->name);
    o->sessionSignedIn(*this);

    // A new session views the main display at first. With no display chosen, pointerMoved() sends
    // nothing.
    if (deps_->displays)
        if (auto main = deps_->displays->main()) displayID_ = main->id;
    sendStateIfChanged(true);
    log.info("session ", id_, " authenticated: ", peerValue(client_->name), " (", peerValue(client_->platform), ")");
    changed();
}

void HostSession::refuse(const AuthPolicy::Reject& reject) {
    // The owner has to hear of this before fail(), which ends the session.
    if (reject.hostCaused)
        if (auto o = owner()) o->askedToTryAgain(*this);
    fail(reject.reason, reject.message);
}

void HostSession::fail(AuthFailReason reason, std::string_view message) {
    log.info("session ", id_, " auth_fail ", wireText(reason));
    send(AuthFail::make(reason, std::string(message)));
    end();
}

// Safe to repeat: a closed session returns at once. The linger choice is stored first because
// finish() reads it, and a request not to linger leaves an earlier yes in place.
void HostSession::end(Linger linger) {
    NORVALE_ASSERT_ON(queue_);
    if (phase_ == Phase::closed) return;
    if (linger == Linger::yes) lingerExtendedDisplay_ = true;
    finish();
    connection_->close(true);
}

void HostSession::endWithGoodbye(std::optional<std::string> reason, Linger linger) {
    // Ending calls into the owner, which may release its reference, so the session holds itself
    // until the call returns.
    auto keep = shared_from_this();
    // Only a signed-in device gets the goodbye; in earlier phases the connection just closes.
    if (phase_ == Phase::ready) send(Bye{"bye", std::move(reason)});
    end(linger);
}

void HostSession::browserAccessTurnedOff() {
    if (phase_ == Phase::ready)
        send(Notice{"notice", "warn", "browser_off", "Browser connections were turned off on this computer."});
    endWithGoodbye(std::nullopt);
}

void HostSession::finish() {
    // The server and the session both end sessions, and a connection's closed event may follow
    // either: the end step must run exactly once.
    if (finished_) return;
    // Set before anything is released or reported, so that a call coming back in from the owner
    // stops at the check above.
    finished_ = true;
    ended_->store(true);
    // Kept because phase_ is overwritten next, and the log line below is only for sessions that
    // had signed in.
    Phase previous = phase_;
    phase_ = Phase::closed;
    if (approvalTimer_) approvalTimer_->cancel();
    approvalTimer_.reset();
    // Read before the timer is cleared; the owner hears of the abandoned hello only after the
    // cleanup.
    const bool helloWaiting = helloTimer_ != nullptr;
    if (helloTimer_) helloTimer_->cancel();
    helloTimer_.reset();
    if (pipeline_) pipeline_->stop();
    pipeline_.reset();
    if (everExtended_) releaseExtendedDisplay(lingerExtendedDisplay_ ? 30 : 0);
    extendedID_.reset();
    extendRequest_.reset();
    if (wantsAudio_) logAudioStats();
    wantsAudio_ = false;
    if (previous == Phase::ready) log.info("session ", id_, " ended");
    // A button the device held down must not stay down after it is gone.
    if (pressedButtons_ && deps_->input.releaseAll) deps_->input.releaseAll();
    // The device sent it before it went: carried out all the same, past the bound (an extended
    // display is skipped on the main thread).
    if (auto waiting = std::exchange(waitingCommand_, std::nullopt)) postToMain(waiting->kind, std::move(waiting->work));
    // The owner comes last, so pipeline, display, buttons and timers are released even when the
    // server is already gone. sessionClosed() follows the other reports, as the owner may drop the
    // session there.
    auto o = owner();
    if (!o) return;
    if (helloWaiting) o->helloAbandoned(*this);
    if (wasApprovalPending_) o->approvalEnded(id_);
    o->sessionClosed(*this);
}

void HostSession::pointerMoved(const Point& pointer, const std::vector<DisplayDescriptor>& displays) {
    NORVALE_ASSERT_ON(queue_);
    if (phase_ != Phase::ready || !displayID_) return;
    auto it = std::find_if(displays.begin(), displays.end(),
                           [&](const DisplayDescriptor& d) { return d.id == *displayID_; });
    if (it == displays.end()) return;
    const auto& b = it->bounds;
    if (b.size.width <= 0 || b.size.height <= 0) return;
    // The right and bottom edges are exclusive, so a pointer at x 1920 belongs to the display that
    // starts there, not to one spanning 0 to 1920.
    if (pointer.x < b.origin.x || pointer.y < b.origin.y || pointer.x >= b.origin.x + b.size.width ||
        pointer.y >= b.origin.y + b.size.height)
        return;
    // Positions are fractions of the display, rounded to four decimals. On a 1920 by 1080 display
    // at origin (1920, 0), a pointer at (2400, 300) becomes 0.25 and 0.2778.
    auto normalise = [](double v) { return v < 0 ? 0.0 : std::round(std::min(v, 1.0) * 10000) / 10000; };
    Point position{normalise((pointer.x - b.origin.x) / b.size.width),
                   normalise((pointer.y - b.origin.y) / b.size.height)};
    // The rounded values are compared, so a resting pointer or a tiny movement sends nothing.
    if (lastCursor_ == position) return;
    lastCursor_ = position;
    send(CursorPosition{"cursor", position.x, position.y});
}

// Extending, sound and displays are settled first, so the state sent afterwards is the one they
// leave behind. Sessions that are not signed in are skipped.
void HostSession::hostChanged(const std::vector<DisplayDescriptor>& displays, bool canExtend) {
    NORVALE_ASSERT_ON(queue_);
    if (phase_ != Phase::ready) return;
    if (!canExtend) extendNotAllowed();
    audioAvailabilityChanged();
    displaysChanged(displays);
    sendStateIfChanged(false);
    if (pipeline_ && pipeline_->streaming() && pipeline_->display() && !pipeline_->display()->isVirtual) {
        // Equal values mean a mismatch: allowed while showing the placeholder, or not allowed
        // while showing the real screen. Virtual displays were excluded above and keep their
        // source.
        bool allowed = deps_->captureAllowed ? deps_->captureAllowed() : false;
        // The source shows the placeholder exactly when capture is not allowed; a change swaps it.
        if (allowed == pipeline_->usingPlaceholder()) pipeline_->replaceSource();
    }
}

void HostSession::captureExclusionsChanged() {
    NORVALE_ASSERT_ON(queue_);
    if (pipeline_) pipeline_->updateExclusions();
}

// Before the hello is answered there is no client, so the device fields keep their defaults; the
// same holds for the stream figures while there is no pipeline.
SessionSnapshot HostSession::snapshot() const {
    NORVALE_ASSERT_ON(queue_);
    SessionSnapshot result;
    result.id = id_;
    if (client_) {
        result.deviceID = client_->deviceId;
        result.name = client_->name;
        result.platform = client_->platform;
        result.model = client_->model;
    }
    switch (phase_) {
        case Phase::ready: result.phase = SessionSnapshot::Phase::connected; break;
        case Phase::approval: result.phase = SessionSnapshot::Phase::awaitingApproval; break;
        // Hello and auth both appear as connecting, and so does a closed session if it is still
        // asked.
        default: result.phase = SessionSnapshot::Phase::connecting; break;
    }
    result.remote = remote_;
    result.connectedAt = connectedAt_;
    // The name is looked up afresh each time and stays unset when the viewed display is no longer
    // there.
    if (displayID_ && deps_->displays)
        if (auto display = deps_->displays->display(*displayID_)) result.displayName = display->name;
    if (pipeline_) {
        const auto& stats = pipeline_->stats();
        result.streaming = pipeline_->streaming();
        result.fps = stats.fps;
        result.resolution = std::to_string(stats.width) + "\u00D7" + std::to_string(stats.height);
        result.quality = std::string(displayName(pipeline_->settings().quality));
        result.jpegQuality = stats.jpegQuality;
    }
    result.viaBrowser = viaBrowser();
    result.extended = extendedID_.has_value();
    // Asking for sound is not hearing it: the shared capture may be refused or may have failed.
    auto o = owner();
    result.audio = wantsAudio_ && o && o->audioRunning();
    return result;
}

}  // namespace norvale
