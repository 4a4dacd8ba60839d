// Feeds arbitrary bytes to the browser gateway as a request buffer: finds the head the way the
// reader does, then routes it, with and without a client folder and with upgrades allowed or not.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "kit/WebSocket.hpp"
#include "server/WebRoutes.hpp"

using namespace norvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::optional<std::filesystem::path> root =
        std::filesystem::temp_directory_path() / "norvale-fuzz-no-such-folder";
    static const WebRoutes::HostInfo info{1, "id", "name", "model", "1.0", "/ws"};

    ByteView bytes(data, size);
    const auto scan = WebRoutes::scanHead(bytes);
    if (scan.kind == WebRoutes::HeadScan::Kind::tooLarge && size < WebRoutes::maxHeadBytes) std::abort();
    if (scan.kind != WebRoutes::HeadScan::Kind::complete) return 0;
    if (scan.end < 4 || scan.end > size || scan.end > WebRoutes::maxHeadBytes) std::abort();

    const ByteView head = bytes.first(scan.end);
    for (bool allow : {true, false}) {
        auto route = WebRoutes::routeHead(head, allow ? root : std::nullopt, info, [allow] { return allow; });
        if (auto* upgrade = std::get_if<WebRoutes::Upgrade>(&route)) {
            if (!allow || !WebSocket::isValidKey(upgrade->key)) std::abort();
            continue;
        }
        const auto& response = std::get<WebRoutes::Response>(route);
        if (response.status < 200 || response.status > 599) std::abort();
        const Bytes wire = response.serialized();
        const std::string_view text(reinterpret_cast<const char*>(wire.data()), wire.size());
        if (text.substr(0, 9) != "HTTP/1.1 " || text.find("\r\nConnection: close\r\n\r\n") == std::string_view::npos)
            std::abort();
    }
    return 0;
}
