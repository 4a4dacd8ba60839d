#pragma once
// The host's side of one device connection, framed TCP or a browser's WebSocket: answers the plain
// hello, signs the device in (remembered token, QR proof, or a code the user approves) and then runs
// its commands. Lives on the host queue only; the server owns it, it holds the server weakly.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "capture/DisplayDescriptor.hpp"
#include "capture/ExtendRequest.hpp"
#include "capture/VirtualDisplayProviding.hpp"
#include "kit/Geometry.hpp"
#include "kit/Bytes.hpp"
#include "kit/ClientMessage.hpp"
#include "kit/HostHandshake.hpp"
#include "kit/Messages.hpp"
#include "kit/NorvaleConnection.hpp"
#include "kit/SerialQueue.hpp"
#include "server/AuthPolicy.hpp"
#include "server/SessionSnapshot.hpp"
#include "services/AppCommand.hpp"

namespace norvale {

class HostServer;
class VideoPipeline;

class HostSession : public std::enable_shared_from_this<HostSession> {
public:
    using Clock = std::chrono::steady_clock;
    using Date = std::chrono::system_clock::time_point;

    enum class Phase { hello, auth, approval, ready, closed };

    static constexpr int maxSignedIn = 4;
    static constexpr size_t tokenLength = 32;
    static constexpr size_t nonceLength = 32;

    // A new session in phase `hello`; the connection is not started (the server wires its events
    // to handle() and starts it).
    HostSession(int64_t id, std::shared_ptr<NorvaleConnection> connection, std::weak_ptr<HostServer> server,
                std::string remote);
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    void handle(NorvaleConnection::Event event);
    // The user's decision or the timeout; ignored unless waiting for approval.
    void resolveApproval(AuthPolicy::ApprovalOutcome outcome);
    // The end step: closed, its work stopped, the server told. Runs once however often it is called.
    void finish();
    // Finishes the session and closes its connection once what was sent has gone out; nothing when
    // the session is already closed.
    void end();
    SessionSnapshot snapshot() const;

    // Sends the current host state when it differs from the last one sent (always when forced).
    void sendStateIfChanged(bool force);

    // Sends a message to the device unless the session is closed.
    template <typename Message> void send(const Message& message) {
        if (phase != Phase::closed) connection->send(message);
    }

    // Read by the server on the host queue.
    const int64_t id;
    const std::shared_ptr<NorvaleConnection> connection;
    const std::string remote;
    Phase phase = Phase::hello;
    std::optional<ClientHello> client;
    Clock::time_point lastReceived = Clock::now();
    std::optional<Date> connectedAt;
    std::optional<uint32_t> displayID;
    bool wasApprovalPending = false;
    bool pressedButtons = false;
    bool wantsAudio = false;
    std::optional<uint32_t> extendedID;
    bool lingerExtendedDisplay = false;
    std::optional<Point> lastCursor;
    std::optional<HostState> lastState;
    std::shared_ptr<VideoPipeline> pipeline;
    bool warnedNoInput = false;
    bool warnedNoCapture = false;
    std::optional<ExtendRequest> extendRequest;
    int extendInFlight = 0;
    bool everExtended = false;
    struct AudioStats {
        uint32_t seq = 0;
        int64_t sent = 0;
        int64_t dropped = 0;
        bool operator==(const AudioStats&) const = default;
    };
    AudioStats audioStats;
    bool audioFailureSent = false;
    bool audioOffSent = false;

    // Extended display and sound, from the commands and from the server's broadcast.
    void extend(int64_t width, int64_t height, bool hiDPI, std::optional<ExtendSide> side);
    void stopExtending();
    void extendNotAllowed();
    void displaysChanged(const std::vector<DisplayDescriptor>& displays);
    void releaseExtendedDisplay(double linger);
    void startAudio();
    void stopAudio();
    void audioAvailabilityChanged();
    void audioFailed(const std::string& text);
    void logAudioStats() const;

    bool viaBrowser() const { return connection->wire().kind == NorvaleConnection::Wire::Kind::webSocket; }
    const std::string& sas() const { return sas_; }
    int sasVersion() const { return sasVersion_; }

private:
    void handleHello(const Bytes& bytes);
    void respond(const Bytes& hello);
    void handleAuth(const Bytes& bytes);
    void authenticated(const Bytes& token, const std::optional<Bytes>& proofKey);
    void fail(AuthFailReason reason, std::string_view message);
    // Closes without flush; the session ends when the connection reports closed.
    void drop();
    // A record from a signed-in device (defined with the commands).
    void dispatchCommand(const Bytes& json);
    void stream(const ClientMessage::Stream& command, bool hasQuality);
    void input(const ClientMessage& command);
    void sendApps();
    void appCommand(AppCommand command, int32_t pid);
    void extendFinished(const ExtendRequest& request, const ExtendResult& result);
    // Runs `work` on the main thread, then `back` on the host queue if the session still exists.
    void onMainThenBack(std::function<std::function<void(HostSession&)>()> work);
    std::shared_ptr<HostServer> server() const { return server_.lock(); }

    std::weak_ptr<HostServer> server_;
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
