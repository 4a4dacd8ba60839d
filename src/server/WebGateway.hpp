#pragma once
// The browser gateway: a small HTTP/1.1 server over plain TCP on the web port. It reads each request
// head, answers as WebRoutes decides and closes the connection, or accepts the WebSocket upgrade at
// "/ws": the upgraded socket, the bytes that followed its head and the 101 answer go to `onUpgrade`,
// which adopts them into a connection (the answer becomes that connection's first write).
//
// Everything runs on the queue handed in (the host queue): call start(), stop() and the setters there.
// Handlers hold the gateway weakly, so a released gateway stops reacting.
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kit/Bytes.hpp"
#include "kit/FoldedLog.hpp"
#include "kit/SerialQueue.hpp"
#include "kit/TCPListener.hpp"
#include "server/WebRoutes.hpp"

namespace norvale {

// The gateway's time limits; tests shorten them.
struct WebGatewayTiming {
    std::chrono::steady_clock::duration headTimeout = std::chrono::seconds(10);
    std::chrono::steady_clock::duration answerLimit = std::chrono::seconds(30);
    std::chrono::steady_clock::duration linger = std::chrono::seconds(2);
    std::chrono::steady_clock::duration retryDelay = std::chrono::seconds(3);
};

class WebGateway : public std::enable_shared_from_this<WebGateway> {
public:
    using HostInfo = WebRoutes::HostInfo;

    struct State {
        bool listening = false;
        std::optional<uint16_t> port;
        std::optional<std::string> error;
        bool operator==(const State&) const = default;
    };

    // Asked with the peer's remote text ("address:port") before an upgrade is accepted.
    using CanUpgradeFrom = std::function<bool(const std::string& remote)>;
    // The upgraded socket, the bytes read after its head, and the 101 answer still to be sent.
    using UpgradeHandler = std::function<void(asio::ip::tcp::socket, Bytes, Bytes)>;
    using StateHandler = std::function<void(const State&)>;

    using Timing = WebGatewayTiming;

    static constexpr size_t maxPending = 32;
    // One address's share of the pending heads; its ninth closes its oldest.
    static constexpr size_t maxPendingPerAddress = 8;
    // Connections pending or being answered (or lingering after their answer). A newcomer that finds
    // them all taken closes the oldest; one address holds at most half of them.
    static constexpr size_t maxOpen = 64;
    static constexpr size_t maxOpenPerAddress = 32;
    // The most of a file read ahead of what the socket has taken.
    static constexpr size_t fileChunk = 65536;
    static constexpr size_t lingerChunk = 65536;

    // A stopped gateway with a `canUpgrade` that always says yes and no callbacks. The listener binds
    // `bindAddress`; by default every address of both families.
    static std::shared_ptr<WebGateway> make(SerialQueue& queue, std::optional<std::filesystem::path> root,
                                            HostInfo hostInfo, Timing timing = {},
                                            std::optional<asio::ip::address> bindAddress = std::nullopt);
    ~WebGateway();
    WebGateway(const WebGateway&) = delete;
    WebGateway& operator=(const WebGateway&) = delete;

    void setCanUpgrade(CanUpgradeFrom canUpgrade) { canUpgrade_ = std::move(canUpgrade); }
    void setOnUpgrade(UpgradeHandler handler) { onUpgrade_ = std::move(handler); }
    void setOnStateChange(StateHandler handler) { onStateChange_ = std::move(handler); }

    // When stopped: listens on `port` (0: any free port), falling back to any port once when it is taken.
    void start(uint16_t port);
    // Drops the listener and every connection still pending or being answered; a retry then does nothing.
    void stop();

    const State& state() const { return state_; }
    size_t pendingCount() const { return pending_.size(); }
    size_t answeringCount() const { return answering_.size(); }

    // The bundled browser client: share/norvale/web beside the executable's bin folder, when present.
    static std::optional<std::filesystem::path> bundledRoot();
    static std::optional<std::filesystem::path> bundledRoot(const std::filesystem::path& executable);

private:
    struct Pending;
    struct Answering;

    WebGateway(SerialQueue& queue, std::optional<std::filesystem::path> root, HostInfo hostInfo, Timing timing,
               std::optional<asio::ip::address> bindAddress);

    void startListener(uint16_t port);
    void accept(asio::ip::tcp::socket socket);
    void readHead(const std::shared_ptr<Pending>& entry);
    void handle(const std::shared_ptr<Pending>& entry, size_t headEnd);
    void respond(const std::shared_ptr<Pending>& entry, const WebRoutes::Response& response);
    // The completion of one step of an answer: `step` runs only while the gateway and the answer live.
    template <typename Step> auto answerStep(const std::shared_ptr<Answering>& entry, Step step);
    void headSent(const std::shared_ptr<Answering>& entry, const std::error_code& ec);
    void chunkSent(const std::shared_ptr<Answering>& entry, const std::error_code& ec);
    void lingered(const std::shared_ptr<Answering>& entry, const std::error_code& ec);
    void sendFileChunk(const std::shared_ptr<Answering>& entry);
    void answered(const std::shared_ptr<Answering>& entry);
    void lingerRead(const std::shared_ptr<Answering>& entry);
    // Closes the pending and answered connections that make way for a newcomer from `source`
    // (ConnectionRoom::sourceOf).
    void makeRoom(const std::string& source);
    void drop(const std::shared_ptr<Pending>& entry);
    void finishAnswer(const std::shared_ptr<Answering>& entry);
    void setState(State state);
    // Stops the listener (and its retry) and closes every connection, telling no one.
    void closeAll();

    SerialQueue& queue_;
    std::optional<std::filesystem::path> root_;
    HostInfo hostInfo_;
    Timing timing_;
    std::optional<asio::ip::address> bindAddress_;
    CanUpgradeFrom canUpgrade_ = [](const std::string&) { return true; };
    UpgradeHandler onUpgrade_;
    StateHandler onStateChange_;
    State state_;
    std::shared_ptr<TCPListener> listener_;
    std::map<uint64_t, std::shared_ptr<Pending>> pending_;
    std::map<uint64_t, std::shared_ptr<Answering>> answering_;
    uint64_t nextConnectionID_ = 1;
    bool stopped_ = true;
    FoldedLog folded_;
};

}  // namespace norvale
