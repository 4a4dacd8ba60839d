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
#include <vector>

#include "kit/BrowserPairURL.hpp"
#include "kit/NorvaleConnection.hpp"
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
#include "server/WebGateway.hpp"

namespace norvale {

class HostServer : public std::enable_shared_from_this<HostServer> {
public:
    using SessionTable = std::map<int64_t, std::shared_ptr<HostSession>>;

    static constexpr size_t maxLiveSessions = 16;
    // Connections of one remote address that have not signed in; a fifth closes its oldest.
    static constexpr size_t maxUnsignedPerAddress = 4;
    static constexpr auto retireLimit = std::chrono::seconds(3);
    static constexpr auto listenerRetry = std::chrono::seconds(3);
    static constexpr auto autoApproveDelay = std::chrono::milliseconds(800);
    static constexpr auto stopCompletionDelay = std::chrono::milliseconds(250);

    // Nothing starts until start(). `queue` is the host queue and must outlive the server.
    static std::shared_ptr<HostServer> make(HostServerDependencies deps, SerialQueue& queue);
    ~HostServer();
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
    const HostServerDependencies& deps() const { return deps_; }
    SerialQueue& queue() const { return *queue_; }
    SourceThrottle& throttle() { return throttle_; }
    // Lines a remote peer can make us repeat, folded to one a second per kind and address.
    FoldedLog& foldedLog() { return folded_; }
    PairingSecret& pairing() { return pairing_; }
    const SessionTable& sessions() const { return sessions_; }
    const ServerSnapshot& snapshot() const { return snapshot_; }

    // Operations the sessions call.
    void sessionClosed(HostSession& session);
    std::vector<std::shared_ptr<HostSession>> sessions(std::string_view deviceID) const;
    // A session from `address` signed in: its handshake token goes back.
    void handshakeAuthenticated(const std::string& address);
    void removeRetired(int64_t sessionID);
    void publish();
    void publishQR();
    void requestApproval(const HostSession& session);
    void approvalEnded(int64_t sessionID);
    // What one session's device is told about the host.
    HostState hostState(const HostSession& session) const;
    bool canExtend() const;
    bool canAudio() const;
    // Whether device input may be posted: the injector is trusted and no missing permission is simulated.
    bool canInput() const;
    // Starts or stops the shared sound capture to match what the signed-in sessions want.
    void syncAudio();
    bool audioRunning() const { return audioSource_ != nullptr; }
    // The number of live sessions signed in.
    int signedInCount() const;

    // Takes a session over a connection the browser gateway upgraded; false when the table is full
    // of signed-in sessions or the server stopped (the caller then drops the connection).
    bool admitWebSocket(std::shared_ptr<NorvaleConnection> connection, std::string remote);

private:
    HostServer(HostServerDependencies deps, SerialQueue& queue);

    // Posts `work` to the host queue, holding the server weakly.
    void hop(std::function<void(HostServer&)> work);
    void onMain(std::function<void(HostServer&)> work);

    void startListener();
    void admit(std::shared_ptr<NorvaleConnection> connection, std::string remote);
    // Closes the sessions that make way for a newcomer from `remote`; false when none can (every
    // session that would have to go is signed in) or the server is stopped.
    bool makeRoom(const std::string& remote);
    // Whether a newcomer from `remote` would be let in, closing nothing.
    bool hasRoom(const std::string& remote) const;
    ConnectionRoom::Decision roomFor(const std::string& remote) const;
    void startAdvertising(uint16_t port);
    void endWithGoodbye(HostSession& session, std::optional<std::string> reason);
    void housekeeping();
    void cursorTick();
    void audioPacket(const AudioPacket& packet);
    void audioCaptureFailed(const std::string& text);
    void syncWebGateway();
    std::string pairURL(const std::vector<std::string>& addresses) const;
    std::optional<BrowserPairURL> browserPairURL(const std::vector<std::string>& addresses) const;

    SerialQueue* queue_;
    HostServerDependencies deps_;
    RepeatingTimer housekeepingTimer_;
    RepeatingTimer cursorTimer_;
    std::function<void(ServerSnapshot)> onSnapshot_;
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
    FoldedLog folded_;
    // Each listening socket (and its advertisement) has a generation; reports from an older one are stale.
    uint64_t listenerGeneration_ = 0;
    std::shared_ptr<AudioSource> audioSource_;
    // Scratch list of one audio packet's listeners, reused from packet to packet.
    std::vector<std::shared_ptr<HostSession>> audioListeners_;
};

}  // namespace norvale
