#pragma once
// The browser gateway: a small HTTP/1.1 server over plain TCP on the web port. It serves the browser
// client's static files under "/connect/", the host information at "/connect/host.json", redirects
// "/" and "/connect" there, and accepts the WebSocket upgrade at "/ws": the upgraded socket, the
// bytes that followed its head and the 101 answer go to `onUpgrade`, which adopts them into a
// connection (the answer becomes that connection's first write). Every other request gets one
// response, and the connection is closed.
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
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kit/Bytes.hpp"
#include "kit/FoldedLog.hpp"
#include "kit/HTTPHead.hpp"
#include "kit/SerialQueue.hpp"
#include "kit/TCPListener.hpp"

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
    struct HostInfo {
        int v = 1;
        std::string id;
        std::string name;
        std::string model;
        std::string app;
        std::string ws;
        bool operator==(const HostInfo&) const = default;
    };

    struct State {
        bool listening = false;
        std::optional<uint16_t> port;
        std::optional<std::string> error;
        bool operator==(const State&) const = default;
    };

    // An open regular file, answered in chunks as the socket drains so that a slow reader never
    // makes us hold the whole file. Closed when the last answer that uses it is done.
    struct FileBody {
        int fd = -1;
        uint64_t size = 0;
        explicit FileBody(int descriptor, uint64_t bytes) : fd(descriptor), size(bytes) {}
        ~FileBody();
        FileBody(const FileBody&) = delete;
        FileBody& operator=(const FileBody&) = delete;
    };

    struct Response {
        int status = 200;
        std::string reason;
        std::vector<std::pair<std::string, std::string>> headers;
        Bytes body;
        // When present the body is this file instead, sent after the head by the gateway.
        std::shared_ptr<const FileBody> file;
        bool headOnly = false;

        // Status line, headers, Content-Length (the body's real size even when it is left out) and
        // "Connection: close", then the body unless `headOnly` or the body is a file.
        Bytes serialized() const;
    };
    struct Upgrade {
        std::string key;  // as received
    };
    using Route = std::variant<Response, Upgrade>;

    // What a read buffer holds so far.
    struct HeadScan {
        enum class Kind { incomplete, complete, tooLarge };
        Kind kind = Kind::incomplete;
        size_t end = 0;  // complete: offset just past CR LF CR LF
    };

    using CanUpgrade = std::function<bool()>;
    // Asked with the peer's remote text ("address:port") before an upgrade is accepted.
    using CanUpgradeFrom = std::function<bool(const std::string& remote)>;
    // The upgraded socket, the bytes read after its head, and the 101 answer still to be sent.
    using UpgradeHandler = std::function<void(asio::ip::tcp::socket, Bytes, Bytes)>;
    using StateHandler = std::function<void(const State&)>;

    using Timing = WebGatewayTiming;

    static constexpr size_t maxHeadBytes = 16384;
    static constexpr size_t maxPending = 32;
    // One address's share of the pending heads; its ninth closes its oldest.
    static constexpr size_t maxPendingPerAddress = 8;
    // Connections pending or being answered (or lingering after their answer). A newcomer that finds
    // them all taken closes the oldest; one address holds at most half of them.
    static constexpr size_t maxOpen = 64;
    static constexpr size_t maxOpenPerAddress = 32;
    // The most of a file read ahead of what the socket has taken.
    static constexpr size_t fileChunk = 65536;
    static constexpr uintmax_t maxFileBytes = 33554432;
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

    // Where the request head ends in what has been read so far, or whether it is already too large.
    static HeadScan scanHead(ByteView buffer);
    // The answer to one complete head: 400 when it does not parse, else `route`.
    static Route routeHead(ByteView head, const std::optional<std::filesystem::path>& root,
                           const HostInfo& hostInfo, const CanUpgrade& canUpgrade);
    static Route route(const HTTPHead& head, const std::optional<std::filesystem::path>& root,
                       const HostInfo& hostInfo, const CanUpgrade& canUpgrade);
    static Route upgradeRoute(const HTTPHead& head, const CanUpgrade& canUpgrade);
    // The file that the rest of a "/connect/" path names inside `root`, or absent when it is refused.
    static std::optional<std::filesystem::path> resolve(std::string_view rest, const std::filesystem::path& root);
    static bool hostAllowed(const std::optional<std::string>& host);
    static bool originAllowed(const std::optional<std::string>& origin, const std::optional<std::string>& host);
    static Response text(int status, std::string reason, std::string_view body,
                         std::vector<std::pair<std::string, std::string>> headers = {});
    static std::string contentType(const std::filesystem::path& file);
    // A regular file of at most 32 MiB, opened for reading, or null. Opened without blocking, and
    // checked on the opened descriptor, so a FIFO or device under the root never stalls the queue.
    static std::shared_ptr<const FileBody> openRegularFile(const std::filesystem::path& file);
    static std::string hostInfoJSON(const HostInfo& info);

private:
    struct Pending;
    struct Answering;

    WebGateway(SerialQueue& queue, std::optional<std::filesystem::path> root, HostInfo hostInfo, Timing timing,
               std::optional<asio::ip::address> bindAddress);

    void startListener(uint16_t port);
    void accept(asio::ip::tcp::socket socket);
    void readHead(const std::shared_ptr<Pending>& entry);
    void handle(const std::shared_ptr<Pending>& entry, size_t headEnd);
    void respond(const std::shared_ptr<Pending>& entry, const Response& response);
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
