#pragma once
// How the browser gateway answers one request: the client's static files under "/connect/", the
// host information at "/connect/host.json", redirects of "/" and "/connect" there, the checks of the
// Host and Origin fields, and the WebSocket upgrade at "/ws". Every other request gets one response.
//
// Plain functions of the request head, the client folder and the host's information: no socket, no
// queue, no state. The gateway reads the head and sends what these decide; only the files they open
// touch the system.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kit/Bytes.hpp"
#include "kit/HTTPHead.hpp"

namespace norvale {

struct WebRoutes {
    // What "/connect/host.json" tells a browser about this host.
    struct HostInfo {
        int v = 1;
        std::string id;
        std::string name;
        std::string model;
        std::string app;
        std::string ws;
        bool operator==(const HostInfo&) const = default;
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

    // Whether the host takes one more connection now.
    using CanUpgrade = std::function<bool()>;

    static constexpr size_t maxHeadBytes = 16384;
    static constexpr uintmax_t maxFileBytes = 33554432;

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
    // The answer to a head that does not parse.
    static Response badRequest();
    static Response text(int status, std::string reason, std::string_view body,
                         std::vector<std::pair<std::string, std::string>> headers = {});
    static std::string contentType(const std::filesystem::path& file);
    // A regular file of at most 32 MiB, opened for reading, or null. Opened without blocking, and
    // checked on the opened descriptor, so a FIFO or device under the root never stalls the queue.
    static std::shared_ptr<const FileBody> openRegularFile(const std::filesystem::path& file);
    static std::string hostInfoJSON(const HostInfo& info);
};

}  // namespace norvale
