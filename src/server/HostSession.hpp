#pragma once
// The host's side of one device connection, framed TCP or a browser's WebSocket: answers the plain
// hello, signs the device in (remembered token, QR proof, or a code the user approves) and then runs
// its commands.
//
// Lives on the host queue only. The server owns it and hears from it through HostSession::Owner,
// which the session holds weakly; the server's dependencies and the connection arrive at
// construction. Its state is its own: the owner reads it through the accessors and changes it only
// through the operations below.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/DisplayDescriptor.hpp"
#include "capture/ExtendRequest.hpp"
#include "capture/VirtualDisplayProviding.hpp"
#include "kit/AudioHeader.hpp"
#include "kit/Bytes.hpp"
#include "kit/ClientMessage.hpp"
#include "kit/Geometry.hpp"
#include "kit/HostHandshake.hpp"
#include "kit/Messages.hpp"
#include "kit/NorvaleConnection.hpp"
#include "kit/SerialQueue.hpp"
#include "server/ApprovalRequest.hpp"
#include "server/AuthPolicy.hpp"
#include "server/HandshakeThrottle.hpp"
#include "server/HostServerDependencies.hpp"
#include "server/PairingSecret.hpp"
#include "server/SessionSnapshot.hpp"
#include "services/AppCommand.hpp"

namespace norvale {

class VideoPipeline;

class HostSession : public std::enable_shared_from_this<HostSession> {
public:
    using Clock = std::chrono::steady_clock;
    using Date = std::chrono::system_clock::time_point;

    enum class Phase { hello, auth, approval, ready, closed };
    // Whether an extended display outlives the session for a while, for the device's next session.
    enum class Linger { no, yes };

    static constexpr int maxSignedIn = 4;
    // Application commands and extended displays this session may have under way at once, from
    // posting to the main thread (each may take a few seconds there) until their answer has left for
    // the device: far more than a person taps in that time, and few enough that the views, which share
    // the thread, stay responsive. One more waits in the session while the device's input is held
    // until one of them is done: a device that outruns the main thread, or does not take its answers,
    // is slowed (TCP pushes back), and its commands keep their order.
    static constexpr int maxMainThreadCommands = 16;
    static constexpr size_t tokenLength = 32;
    static constexpr size_t nonceLength = 32;

    // The sound packets this session was sent and those dropped while its connection was backed up.
    struct AudioStats {
        uint32_t seq = 0;
        int64_t sent = 0;
        int64_t dropped = 0;
    };

    // What a session tells its owner, and the few answers only the owner has: the table of
    // sessions, the handshake throttle and the pairing secret. Called on the host queue.
    class Owner {
    public:
        virtual ~Owner() = default;
        // Something the published snapshot shows about this session changed.
        virtual void sessionChanged() = 0;
        // The session ended (once): it leaves the live table.
        virtual void sessionClosed(HostSession& session) = 0;
        // The connection is gone as well: nothing refers to the session any more.
        virtual void sessionGone(int64_t sessionID) = 0;
        // The throttle's answer to this session's plain hello; a refusal is logged by the owner.
        virtual HandshakeThrottle::Decision helloArrived(const HostSession& session) = 0;
        // A hello told to wait ended before it was answered (its peer left, or the host closed it):
        // nothing was done for it, so it must not cost a handshake.
        virtual void helloAbandoned(const HostSession& session) = 0;
        // Checks a QR proof against the one-time pairing secret; an expired secret is renewed.
        virtual PairingSecret::Verification verifyPairing(ByteView proof, ByteView transcriptHash) = 0;
        // The device that a valid QR proof let in is remembered: the secret is used up.
        virtual void pairingKept() = 0;
        virtual int signedInCount() const = 0;
        // The device was asked to try again for a reason of the host's own: its hello should not
        // count against it.
        virtual void askedToTryAgain(const HostSession& session) = 0;
        // Signed in: the device's older sessions give way.
        virtual void sessionSignedIn(HostSession& session) = 0;
        virtual void approvalRequested(const ApprovalRequest& request) = 0;
        virtual void approvalEnded(int64_t sessionID) = 0;
        // Whether this session wants sound changed.
        virtual void audioWantChanged() = 0;
        // Whether the shared sound capture runs.
        virtual bool audioRunning() const = 0;
    };

    // A new session in phase `hello`; the connection is not started (the server wires its events
    // to handle() and starts it).
    HostSession(int64_t id, std::shared_ptr<NorvaleConnection> connection, std::string remote,
                std::shared_ptr<const HostServerDependencies> deps, std::weak_ptr<Owner> owner);
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    void handle(NorvaleConnection::Event event);
    // The user's decision or the timeout; ignored unless waiting for approval.
    void resolveApproval(AuthPolicy::ApprovalOutcome outcome);
    // Finishes the session and closes its connection once what was sent has gone out; nothing when
    // the session is already closed.
    void end(Linger linger = Linger::no);
    // A signed-in device is told "bye" (with the reason) first.
    void endWithGoodbye(std::optional<std::string> reason, Linger linger = Linger::no);
    // Browser access was turned off: a signed-in browser is told so, then the session ends.
    void browserAccessTurnedOff();

    // Sends a message to the device unless the session is closed.
    template <typename Message> void send(const Message& message) {
        if (phase_ != Phase::closed) connection_->send(message);
    }

    // What the server passes on to every signed-in session.
    // The pointer (global display points) moved; the device hears where it is on its display.
    void pointerMoved(const Point& pointer, const std::vector<DisplayDescriptor>& displays);
    // Displays, permissions or settings may have changed.
    void hostChanged(const std::vector<DisplayDescriptor>& displays, bool canExtend);
    void captureExclusionsChanged();
    // One packet of the shared sound capture; dropped while the connection is backed up.
    void sendAudio(AudioHeader header, ByteView samples);
    // Tells a device that wants sound why it gets none, once until it asks again.
    void audioFailed(const std::string& text);

    int64_t id() const { return id_; }
    const std::string& remote() const { return remote_; }
    Phase phase() const { return phase_; }
    const std::optional<ClientHello>& client() const { return client_; }
    Clock::time_point lastReceived() const { return lastReceived_; }
    std::optional<uint32_t> displayID() const { return displayID_; }
    bool pressedButtons() const { return pressedButtons_; }
    const std::shared_ptr<VideoPipeline>& pipeline() const { return pipeline_; }
    const AudioStats& audioStats() const { return audioStats_; }
    // Signed in and asking for sound.
    bool wantsSound() const { return phase_ == Phase::ready && wantsAudio_; }
    bool viaBrowser() const { return connection_->wire().kind == NorvaleConnection::Wire::Kind::webSocket; }
    SessionSnapshot snapshot() const;

private:

    void handleHello(const Bytes& bytes);
    void respond(const Bytes& hello);
    void handleAuth(const Bytes& bytes);
    // Remembers the device with its new token; false when it could not be kept.
    bool remember(std::string pairedWith, const Bytes& token);
    void authenticated(const Bytes& token, const std::optional<Bytes>& proofKey);
    // A refusal the host caused does not count against the device's handshakes.
    void refuse(const AuthPolicy::Reject& reject);
    void fail(AuthFailReason reason, std::string_view message);
    // What the user is asked to decide on, with the code this device shows.
    ApprovalRequest approvalRequest() const;
    // Closes without flush; the session ends when the connection reports closed.
    void drop();
    // The end step: closed, its work stopped, the owner told. Runs once however often it is called.
    void finish();
    std::shared_ptr<Owner> owner() const { return owner_.lock(); }
    void changed();
    // A notice the device shows as a warning.
    static Notice warn(std::string code, std::string text) {
        return Notice{"notice", "warn", std::move(code), std::move(text)};
    }

    // A record from a signed-in device (defined with the commands).
    void dispatchCommand(const Bytes& json);
    void stream(const ClientMessage::Stream& command, bool hasQuality);
    void stopStream();
    void input(const ClientMessage& command);
    void setClipboard(std::string text);
    void sendClipboard();
    void readClipboard();
    void answerClipboard(std::optional<std::string> text);
    void sendApps();
    void appCommand(AppCommand command, int32_t pid);

    // Main-thread work. What comes back from there runs on the host queue if the session still exists.
    using Back = std::function<void(HostSession&)>;
    // Called once by the work, on the main thread, when it is done.
    using Reply = std::function<void(Back)>;
    enum class MainJob {
        // Skipped if the session has ended before the main thread gets to it: an answer.
        answer,
        // Counted against maxMainThreadCommands until its reply is back, and carried out even when
        // the session has ended meanwhile, as the device asked: an application command.
        command,
        // Counted the same, and skipped once the session has ended, as nobody would use what it
        // makes: an extended display.
        display,
        // Carried out even when the session has ended meanwhile: the clipboard write.
        write,
    };
    // Hands `work` to the main thread; a command past the bound waits in the session until there is
    // room. False when there is no main queue.
    bool onMainThenBack(MainJob kind, std::function<void(Reply)> work);
    void postToMain(MainJob kind, std::function<void(Reply)> work);
    // A command is no longer under way: the one waiting takes its place.
    void commandDone();
    // Sends the current host state when it differs from the last one sent (always when forced).
    void sendStateIfChanged(bool force);

    // Extended display (defined with the extend half).
    void extend(int64_t width, int64_t height, bool hiDPI, std::optional<ExtendSide> side);
    void extendFinished(const ExtendRequest& request, const ExtendResult& result);
    void stopExtending();
    void extendNotAllowed();
    void displaysChanged(const std::vector<DisplayDescriptor>& displays);
    void releaseExtendedDisplay(double linger);
    // Sound (defined with the audio half).
    void startAudio();
    void stopAudio();
    void audioAvailabilityChanged();
    void logAudioStats() const;

    const int64_t id_;
    const std::shared_ptr<NorvaleConnection> connection_;
    const std::string remote_;
    const std::shared_ptr<const HostServerDependencies> deps_;
    SerialQueue& queue_;
    std::weak_ptr<Owner> owner_;

    Phase phase_ = Phase::hello;
    std::optional<ClientHello> client_;
    Clock::time_point lastReceived_ = Clock::now();
    std::optional<Date> connectedAt_;
    std::optional<uint32_t> displayID_;
    bool wasApprovalPending_ = false;
    bool pressedButtons_ = false;
    bool wantsAudio_ = false;
    std::optional<uint32_t> extendedID_;
    bool lingerExtendedDisplay_ = false;
    std::optional<Point> lastCursor_;
    std::optional<HostState> lastState_;
    std::shared_ptr<VideoPipeline> pipeline_;
    bool warnedNoInput_ = false;
    bool warnedNoCapture_ = false;
    std::optional<ExtendRequest> extendRequest_;
    int extendInFlight_ = 0;
    bool everExtended_ = false;
    AudioStats audioStats_;
    bool audioFailureSent_ = false;
    bool audioOffSent_ = false;
    // One clipboard read at a time: requests made while it runs take its answer, except one that
    // follows this device's own write, which gets one more read once the current one is back. A read
    // also waits while the previous answer has not yet left for the device, and the requests made
    // meanwhile share it: a slow reader of a large clipboard holds one answer at a time and gets the
    // newest once it has taken the last.
    bool clipboardReading_ = false;
    bool clipboardAnswerUnsent_ = false;
    bool clipboardWrittenSinceRead_ = false;
    bool clipboardReadWanted_ = false;
    // The text this device set last that the main thread has not taken yet; a newer one takes its
    // place, so one write at most waits there per session.
    struct ClipboardWrite {
        std::mutex lock;
        std::optional<std::string> text;
    };
    const std::shared_ptr<ClipboardWrite> clipboardWrite_ = std::make_shared<ClipboardWrite>();
    // One applications list at a time: requests made while it is read take the same answer.
    bool appsReading_ = false;
    // Commands under way, and the one that waits for room while the device's input is held (see
    // maxMainThreadCommands).
    int mainThreadCommands_ = 0;
    struct WaitingCommand {
        MainJob kind;
        std::function<void(Reply)> work;
    };
    std::optional<WaitingCommand> waitingCommand_;
    // Set by the end step, read on the main thread: work of an ended session is not started there.
    const std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);

    Bytes transcriptHash_;
    std::string sas_;
    int sasVersion_ = 1;
    std::optional<HostHandshake::Result> handshake_;
    bool helloReceived_ = false;
    bool finished_ = false;
    ScheduledWorkHandle approvalTimer_;
    ScheduledWorkHandle helloTimer_;
};

}  // namespace norvale
