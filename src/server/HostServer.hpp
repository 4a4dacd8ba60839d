#pragma once
// The heart of the host: the device listener and its DNS-SD advertisement, the table of device
// sessions, the one-time pairing secret, the handshake throttle and the fixed timers. All state lives
// on the host queue; every public operation hops there asynchronously and returns at once.
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/BrowserPairURL.hpp"
#include "kit/NorvaleConnection.hpp"
#include "kit/OnQueue.hpp"
#include "kit/RepeatingTimer.hpp"
#include "kit/SerialQueue.hpp"
#include "kit/TCPListener.hpp"
#include "server/ApprovalRequest.hpp"
#include "kit/FoldedLog.hpp"
#include "server/ConnectionRoom.hpp"
#include "server/SourceThrottle.hpp"
#include "server/HostServerDependencies.hpp"
#include "server/HostSession.hpp"
#include "server/PairingSecret.hpp"
#include "server/ServerSnapshot.hpp"
#include "server/SnapshotMailbox.hpp"
#include "server/WebGateway.hpp"

namespace norvale {

class HostServer : public HostSession::Owner, public std::enable_shared_from_this<HostServer> {
public:
    using SessionTable = std::map<int64_t, std::shared_ptr<HostSession>>;

    static constexpr size_t maxLiveSessions = 16;
    // Connections of one remote address that have not signed in; a fifth closes its oldest.
    static constexpr size_t maxUnsignedPerAddress = 4;
    static constexpr auto retireLimit = std::chrono::seconds(3);
    static constexpr auto listenerRetry = std::chrono::seconds(3);
    static constexpr auto autoApproveDelay = std::chrono::milliseconds(800);
    static constexpr auto stopCompletionDelay = std::chrono::milliseconds(250);
    // The snapshot's web error for a launch that never runs the browser gateway.
    static constexpr std::string_view webOffForThisLaunch = "Browser connections are off for this launch (--no-web).";

    // Nothing starts until start(). `queue` is the host queue and must outlive the server.
    static std::shared_ptr<HostServer> make(HostServerDependencies deps, SerialQueue& queue);
    ~HostServer() override;
    HostServer(const HostServer&) = delete;
    HostServer& operator=(const HostServer&) = delete;

    // Callbacks toward the views, run on the main queue. Each setter hops to the host queue.
    void setOnSnapshot(std::function<void(ServerSnapshot)> callback);
    void setOnApprovalRequested(std::function<void(ApprovalRequest)> callback);
    void setOnApprovalEnded(std::function<void(int64_t)> callback);

    // From any thread; each hops onto the host queue.
    void start();
    void stop(std::function<void()> completion = {});
    void revoke(std::string deviceID);
    void disconnect(int64_t sessionID);
    void decide(int64_t sessionID, bool allow);
    void rotateQR();
    void broadcastState();
    void captureExclusionsChanged();
    void updateWebAccess();

    // The rest runs on the host queue only.
    const HostServerDependencies& deps() const { return *deps_; }
    SerialQueue& queue() const { return *queue_; }
    const SessionTable& sessions() const {
        NORVALE_ASSERT_ON(*queue_);
        return sessions_;
    }
    const ServerSnapshot& snapshot() const {
        NORVALE_ASSERT_ON(*queue_);
        return snapshot_;
    }
    // The live sessions of one device (its id compared without regard to case).
    std::vector<std::shared_ptr<HostSession>> sessions(std::string_view deviceID) const;
    // The number of live sessions signed in.
    int signedInCount() const override;
    void askedToTryAgain(const HostSession& session) override;
    bool audioRunning() const override {
        NORVALE_ASSERT_ON(*queue_);
        return audioSource_ != nullptr;
    }

private:
    HostServer(HostServerDependencies deps, SerialQueue& queue);

    // What the sessions tell the server.
    void sessionChanged() override { publish(); }
    void sessionClosed(HostSession& session) override;
    void sessionGone(int64_t sessionID) override { retired_.erase(sessionID); }
    HandshakeThrottle::Decision helloArrived(const HostSession& session) override;
    void helloAbandoned(const HostSession& session) override;
    PairingSecret::Verification verifyPairing(ByteView proof, ByteView transcriptHash) override;
    void pairingKept() override;
    void sessionSignedIn(HostSession& session) override;
    void approvalRequested(const ApprovalRequest& request) override;
    void approvalEnded(int64_t sessionID) override;
    void audioWantChanged() override;

    void publish();
    void publishQR();
    // Starts or stops the shared sound capture to match what the signed-in sessions want.
    void syncAudio();

    // Posts `work` to the host queue, holding the server weakly.
    void hop(std::function<void(HostServer&)> work);
    void onMain(std::function<void(HostServer&)> work);

    void startListener();
    void admit(std::shared_ptr<NorvaleConnection> connection, std::string remote);
    // Takes a session over a connection the browser gateway upgraded, unless the table is full of
    // signed-in sessions or the server stopped: the connection turned away is dropped unstarted,
    // which closes it.
    void admitWebSocket(std::shared_ptr<NorvaleConnection> connection, std::string remote);
    // Closes the sessions that make way for a newcomer from `remote`; false when none can (every
    // session that would have to go is signed in) or the server is stopped.
    bool makeRoom(const std::string& remote);
    // Whether a newcomer from `remote` would be let in, closing nothing.
    bool hasRoom(const std::string& remote) const;
    ConnectionRoom::Decision roomFor(const std::string& remote) const;
    void startAdvertising(uint16_t port);
    void housekeeping();
    void cursorTick();
    void audioPacket(const AudioPacket& packet);
    void audioCaptureFailed(const std::string& text);
    void syncWebGateway();
    std::string pairURL(const std::vector<std::string>& addresses) const;
    std::optional<BrowserPairURL> browserPairURL(const std::vector<std::string>& addresses) const;

    SerialQueue* queue_;
    std::shared_ptr<const HostServerDependencies> deps_;
    RepeatingTimer housekeepingTimer_;
    RepeatingTimer cursorTimer_;
    std::function<void(ServerSnapshot)> onSnapshot_;
    // Where published snapshots wait for the main queue; a new one with each onSnapshot_.
    std::shared_ptr<SnapshotMailbox> mailbox_;
    std::function<void(ApprovalRequest)> onApprovalRequested_;
    std::function<void(int64_t)> onApprovalEnded_;
    std::shared_ptr<TCPListener> listener_;
    std::unique_ptr<ServiceAdvertiser> advertiser_;
    std::shared_ptr<WebGateway> web_;
    SessionTable sessions_;
    SessionTable retired_;
    int64_t nextSessionID_ = 1;
    PairingSecret pairing_;
    ServerSnapshot snapshot_;
    std::unique_ptr<PathMonitor> pathMonitor_;
    bool stopped_ = false;
    SourceThrottle throttle_;
    // The lane that answered each live session's hello, until it signs in or ends.
    std::map<int64_t, SourceThrottle::Lane> helloLanes_;
    FoldedLog folded_;
    // Each listening socket (and its advertisement) has a generation; reports from an older one are stale.
    uint64_t listenerGeneration_ = 0;
    std::shared_ptr<AudioSource> audioSource_;
    // Scratch list of one audio packet's listeners, reused from packet to packet.
    std::vector<std::shared_ptr<HostSession>> audioListeners_;
};

}  // namespace norvale
