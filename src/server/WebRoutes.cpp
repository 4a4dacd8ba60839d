/*
 * Decides the answer to one HTTP request head and hands back either a response or an accepted
 * WebSocket upgrade, without sending anything itself. scanHead finds where the head ends,
 * routeHead parses those bytes, and route runs the general checks before it looks at the path.
 * Paths under the web prefix go through resolve, which confines them to the root, and then
 * openRegularFile, whose descriptor travels inside the response. Nothing is kept between calls:
 * the root, the host information and the connection limit arrive as arguments.
 */
#include "server/WebRoutes.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "kit/Ascii.hpp"
#include "kit/Norvale.hpp"
#include "kit/URLParts.hpp"
#include "kit/WebSocket.hpp"

namespace norvale {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBlank = " \t\r\n\v\f";

std::string_view trimmed(std::string_view s) {
    size_t first = s.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    size_t last = s.find_last_not_of(kBlank);
    return s.substr(first, last - first + 1);
}

bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

size_t fieldCount(const HTTPHead& head, std::string_view name) {
    const std::string want = ascii::lowered(name);
    return size_t(std::count_if(head.fields.begin(), head.fields.end(),
                                [&](const HTTPHead::Field& f) { return ascii::lowered(f.name) == want; }));
}

bool isIPv6(const std::string& text) {
    in6_addr a{};
    return inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

bool isDottedIPv4(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

}  // namespace

// MARK: - Responses

Bytes WebRoutes::Response::serialized() const {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    const uint64_t length = file ? file->size : uint64_t(body.size());
    head += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    Bytes out = toBytes(head);
    if (!headOnly && !file) out.insert(out.end(), body.begin(), body.end());
    return out;
}

WebRoutes::Response WebRoutes::badRequest() { return text(400, "Bad Request", "Bad request."); }

WebRoutes::Response WebRoutes::text(int status, std::string reason, std::string_view body,
                                    std::vector<std::pair<std::string, std::string>> headers) {
    Response r;
    r.status = status;
    r.reason = std::move(reason);
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    for (auto& h : headers) r.headers.push_back(std::move(h));
    r.body = toBytes(body);
    r.body.push_back('\n');
    return r;
}

std::string WebRoutes::contentType(const fs::path& file) {
    // route passes the resolved path, so a symbolic link gets the type of its target. "App.JS"
    // gives ".JS", then ".js", then "js".
    std::string ext = ascii::lowered(file.extension().string());
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    static const std::pair<std::string_view, std::string_view> table[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"webmanifest", "application/manifest+json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"wasm", "application/wasm"},
        {"txt", "text/plain; charset=utf-8"},
        {"xml", "application/xml"},
    };
    for (const auto& [e, type] : table)
        if (e == ext) return std::string(type);
    return "application/octet-stream";
}

std::string WebRoutes::hostInfoJSON(const HostInfo& info) {
    try {
        // nlohmann's object keeps its keys sorted and never escapes "/".
        nlohmann::json j = {{"v", info.v},         {"id", info.id},   {"name", info.name},
                            {"model", info.model}, {"app", info.app}, {"ws", info.ws}};
        // dump throws on a string that is not valid UTF-8; the catch turns that into an empty
        // result, so the exception does not reach route.
        return j.dump();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

// MARK: - Checks

bool WebRoutes::hostAllowed(const std::optional<std::string>& host) {
    // An absent Host passes, a blank one does not. Otherwise it must be an IP address, "localhost"
    // or a ".local" name, so a page on a public domain that resolves to this machine is refused,
    // because the browser sends that domain as Host.
    if (!host) return true;
    std::string_view v = trimmed(*host);
    if (v.empty()) return false;
    if (v[0] == '[') {
        size_t close = v.find(']');
        if (close == std::string_view::npos) return false;
        std::string_view after = v.substr(close + 1);
        // After the bracket there may be nothing, or a colon with digits: "[::1]" and "[::1]:8080"
        // pass this line, "[::1]:" and "[::1]x" do not.
        if (!after.empty() && (after[0] != ':' || !isDigits(after.substr(1)))) return false;
        return isIPv6(std::string(v.substr(1, close - 1)));
    }
    std::string_view name = v;
    if (size_t colon = v.rfind(':'); colon != std::string_view::npos) {
        // The last colon must start a port. A bare "::1" splits into ":" and "1" and then fails
        // the name checks below, so IPv6 needs its brackets.
        if (!isDigits(v.substr(colon + 1))) return false;
        name = v.substr(0, colon);
    }
    std::string n = ascii::lowered(name);
    if (!n.empty() && n.back() == '.') n.pop_back();
    if (isDottedIPv4(n)) return true;
    if (n == "localhost") return true;
    constexpr std::string_view local = ".local";
    // The strict size test refuses a bare ".local" and keeps the subtraction from wrapping on
    // shorter names.
    return n.size() > local.size() && n.compare(n.size() - local.size(), local.size(), local) == 0;
}

bool WebRoutes::originAllowed(const std::optional<std::string>& origin, const std::optional<std::string>& host) {
    if (!origin) return true;
    auto url = URLParts::parse(trimmed(*origin));
    if (!url || url->scheme.empty() || !url->host || url->host->empty()) return false;
    std::string expected = *url->host;
    if (expected.find(':') != std::string::npos && expected[0] != '[') expected = "[" + expected + "]";
    if (url->port) {
        const std::string scheme = ascii::lowered(url->scheme);
        const bool defaultPort = (*url->port == 80 && scheme == "http") || (*url->port == 443 && scheme == "https");
        if (!defaultPort) expected += ":" + std::to_string(*url->port);
    }
    return ascii::lowered(expected) == ascii::lowered(trimmed(host.value_or("")));
}

std::optional<fs::path> WebRoutes::resolve(std::string_view rest, const fs::path& root) {
    auto decoded = URLParts::percentDecoded(rest);
    if (!decoded) return std::nullopt;
    // The checks run on the decoded text, so "%2e%2e/x" is seen as "../x" and refused. An empty
    // rest means the index page.
    std::string relative = decoded->empty() ? std::string("index.html") : *decoded;
    if (relative[0] == '/' || relative.find('\0') != std::string::npos || relative.find('\\') != std::string::npos)
        return std::nullopt;
    size_t start = 0;
    for (;;) {
        size_t slash = relative.find('/', start);
        std::string_view piece = std::string_view(relative).substr(start, slash - start);
        // Refuses "..", ".", hidden names, doubled slashes and a trailing slash: "assets//a.js"
        // yields an empty second piece. For the last piece slash is npos, and substr clamps the
        // length to the end.
        if (piece.empty() || piece[0] == '.') return std::nullopt;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::error_code ec;
    const fs::path base = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    // canonical follows symbolic links and fails on a missing path, so the prefix test below sees
    // the real location and refuses a link that leads out of the root.
    const fs::path candidate = fs::canonical(base / relative, ec);
    if (ec) return std::nullopt;
    std::string prefix = base.string();
    // Without the final slash a root of "/srv/web" would also match "/srv/web2/a.js".
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    if (!candidate.string().starts_with(prefix)) return std::nullopt;
    auto status = fs::status(candidate, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status)) return std::nullopt;
    return candidate;
}

WebRoutes::FileBody::~FileBody() {
    if (fd >= 0) ::close(fd);
}

std::shared_ptr<const WebRoutes::FileBody> WebRoutes::openRegularFile(const fs::path& file) {
    // O_NOFOLLOW refuses a last component that has become a symbolic link since resolve followed
    // the links; O_CLOEXEC keeps the descriptor out of programs this process executes.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || uintmax_t(st.st_size) > maxFileBytes) {
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<const FileBody>(fd, uint64_t(st.st_size));
}

// MARK: - Routing

WebRoutes::HeadScan WebRoutes::scanHead(ByteView buffer) {
    // A head that ends at exactly 16384 bytes is complete. An end beyond that falls through to
    // tooLarge, because the buffer is then longer than the limit too.
    if (auto end = HTTPHead::endOfHead(buffer); end && *end <= maxHeadBytes)
        return {HeadScan::Kind::complete, *end};
    if (buffer.size() >= maxHeadBytes) return {HeadScan::Kind::tooLarge, 0};
    return {};
}

WebRoutes::Route WebRoutes::routeHead(ByteView head, const std::optional<fs::path>& root, const HostInfo& hostInfo,
                                      const CanUpgrade& canUpgrade) {
    auto parsed = HTTPHead::parse(head);
    if (!parsed) return badRequest();
    return route(*parsed, root, hostInfo, canUpgrade);
}

WebRoutes::Route WebRoutes::route(const HTTPHead& head, const std::optional<fs::path>& root,
                                  const HostInfo& hostInfo, const CanUpgrade& canUpgrade) {
    if (head.parts.size() != 3 || !head.version().starts_with("HTTP/1.") || !head.target().starts_with("/"))
        return badRequest();
    // Two Host or Origin fields would be joined into one value that no check can read fairly.
    if (fieldCount(head, "Host") > 1 || fieldCount(head, "Origin") > 1) return badRequest();

    const std::string method = head.method();
    if (method != "GET" && method != "HEAD")
        return text(405, "Method Not Allowed", "Only GET and HEAD.", {{"Allow", "GET, HEAD"}});
    const bool headOnly = method == "HEAD";
    auto finish = [headOnly](Response r) {
        r.headOnly = headOnly;
        return r;
    };

    // Stands before the path is looked at, so redirects, host.json, files and upgrades all need an
    // accepted Host.
    if (!hostAllowed(head["Host"]))
        return finish(text(403, "Forbidden",
                           "Open Ombrelune by your computer\u2019s IP address, as shown in the app on your computer."));

    const std::string target = head.target();
    const std::string path = target.substr(0, target.find_first_of("?#"));

    if (path == Norvale::webSocketPath) {
        Route r = upgradeRoute(head, canUpgrade);
        // upgradeRoute leaves headOnly unset in its refusals, so it is filled in here; an Upgrade
        // has no such flag.
        if (auto* response = std::get_if<Response>(&r)) response->headOnly = headOnly;
        return r;
    }
    if (path == "/" || path == "/connect") {
        Response r;
        r.status = 302;
        r.reason = "Found";
        r.headers = {{"Location", std::string(Norvale::webPath)}};
        return finish(std::move(r));
    }
    const std::string webPath(Norvale::webPath);
    // Tested before the general prefix, so it is answered without a root and takes precedence over
    // a file of that name.
    if (path == webPath + "host.json") {
        Response r;
        r.status = 200;
        r.reason = "OK";
        r.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
        r.body = toBytes(hostInfoJSON(hostInfo));
        return finish(std::move(r));
    }
    if (path.starts_with(webPath)) {
        if (!root) return finish(text(404, "Not Found", "The browser client isn\u2019t part of this build."));
        const std::string rest = path.substr(webPath.size());
        auto file = resolve(rest, *root);
        auto body = file ? openRegularFile(*file) : nullptr;
        if (!body) return finish(text(404, "Not Found", "Not found."));
        Response r;
        r.status = 200;
        r.reason = "OK";
        // Files under "assets/" may be cached for a year without asking again, so changed content
        // there needs a new name; the others are revalidated before reuse. nosniff holds the
        // browser to the type given here.
        r.headers = {{"Content-Type", contentType(*file)},
                     {"Cache-Control", rest.starts_with("assets/") ? "public, max-age=31536000, immutable" : "no-cache"},
                     {"X-Content-Type-Options", "nosniff"}};
        r.file = std::move(body);
        return finish(std::move(r));
    }
    return finish(text(404, "Not Found", "Not found."));
}

WebRoutes::Route WebRoutes::upgradeRoute(const HTTPHead& head, const CanUpgrade& canUpgrade) {
    if (!head.hasToken("Upgrade", "websocket"))
        return text(426, "Upgrade Required", "This is a WebSocket endpoint.", {{"Upgrade", "websocket"}});
    // route lets HEAD through as well, so the rule that a handshake is a GET is kept here.
    if (head.method() != "GET" || !head.hasToken("Connection", "upgrade"))
        return text(400, "Bad Request", "Bad WebSocket upgrade.");
    if (auto version = head["Sec-WebSocket-Version"]; !version || *version != WebSocket::version)
        return text(426, "Upgrade Required", "Unsupported WebSocket version.",
                    {{"Sec-WebSocket-Version", std::string(WebSocket::version)}});
    auto key = head["Sec-WebSocket-Key"];
    if (!key || !WebSocket::isValidKey(*key)) return text(400, "Bad Request", "Bad WebSocket key.");
    if (!originAllowed(head["Origin"], head["Host"])) return text(403, "Forbidden", "Cross-site WebSocket refused.");
    // Asked last, so a malformed or cross-site request does not reach the host's connection check;
    // an empty function means no limit is applied.
    if (canUpgrade && !canUpgrade()) return text(503, "Service Unavailable", "Too many connections.");
    return Upgrade{*key};
}

}  // namespace norvale
