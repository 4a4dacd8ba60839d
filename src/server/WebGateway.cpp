#include "server/WebGateway.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <asio/write.hpp>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "kit/Ascii.hpp"
#include "kit/Log.hpp"
#include "kit/Norvale.hpp"
#include "kit/URLParts.hpp"
#include "kit/WebSocket.hpp"
#include "server/ConnectionRoom.hpp"

namespace norvale {
namespace {

using asio::ip::tcp;
namespace fs = std::filesystem;

const Logger logger("web");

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

WebGateway::Response badRequest() { return WebGateway::text(400, "Bad Request", "Bad request."); }

}  // namespace

struct WebGateway::Pending {
    uint64_t id = 0;
    std::string remote;  // address and port
    tcp::socket socket;
    Bytes buffer;
    Bytes chunk;
    ScheduledWorkHandle timer;
    explicit Pending(tcp::socket s) : socket(std::move(s)) {}
};

struct WebGateway::Answering {
    uint64_t id = 0;
    std::string remote;
    tcp::socket socket;
    Bytes bytes;  // the serialised head (and small body), then each file chunk, then the linger buffer
    std::shared_ptr<const FileBody> file;
    uint64_t fileSent = 0;
    ScheduledWorkHandle limit;
    ScheduledWorkHandle linger;
    explicit Answering(tcp::socket s) : socket(std::move(s)) {}
};

// MARK: - Responses

Bytes WebGateway::Response::serialized() const {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    const uint64_t length = file ? file->size : uint64_t(body.size());
    head += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    Bytes out = toBytes(head);
    if (!headOnly && !file) out.insert(out.end(), body.begin(), body.end());
    return out;
}

WebGateway::Response WebGateway::text(int status, std::string reason, std::string_view body,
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

std::string WebGateway::contentType(const fs::path& file) {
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

std::string WebGateway::hostInfoJSON(const HostInfo& info) {
    try {
        // nlohmann's object keeps its keys sorted and never escapes "/".
        nlohmann::json j = {{"v", info.v},         {"id", info.id},   {"name", info.name},
                            {"model", info.model}, {"app", info.app}, {"ws", info.ws}};
        return j.dump();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

// MARK: - Checks

bool WebGateway::hostAllowed(const std::optional<std::string>& host) {
    if (!host) return true;
    std::string_view v = trimmed(*host);
    if (v.empty()) return false;
    if (v[0] == '[') {
        size_t close = v.find(']');
        if (close == std::string_view::npos) return false;
        std::string_view after = v.substr(close + 1);
        if (!after.empty() && (after[0] != ':' || !isDigits(after.substr(1)))) return false;
        return isIPv6(std::string(v.substr(1, close - 1)));
    }
    std::string_view name = v;
    if (size_t colon = v.rfind(':'); colon != std::string_view::npos) {
        if (!isDigits(v.substr(colon + 1))) return false;
        name = v.substr(0, colon);
    }
    std::string n = ascii::lowered(name);
    if (!n.empty() && n.back() == '.') n.pop_back();
    if (isDottedIPv4(n)) return true;
    if (n == "localhost") return true;
    constexpr std::string_view local = ".local";
    return n.size() > local.size() && n.compare(n.size() - local.size(), local.size(), local) == 0;
}

bool WebGateway::originAllowed(const std::optional<std::string>& origin, const std::optional<std::string>& host) {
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

std::optional<fs::path> WebGateway::resolve(std::string_view rest, const fs::path& root) {
    auto decoded = URLParts::percentDecoded(rest);
    if (!decoded) return std::nullopt;
    std::string relative = decoded->empty() ? std::string("index.html") : *decoded;
    if (relative[0] == '/' || relative.find('\0') != std::string::npos || relative.find('\\') != std::string::npos)
        return std::nullopt;
    size_t start = 0;
    for (;;) {
        size_t slash = relative.find('/', start);
        std::string_view piece = std::string_view(relative).substr(start, slash - start);
        if (piece.empty() || piece[0] == '.') return std::nullopt;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::error_code ec;
    const fs::path base = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    const fs::path candidate = fs::canonical(base / relative, ec);
    if (ec) return std::nullopt;
    std::string prefix = base.string();
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    if (!candidate.string().starts_with(prefix)) return std::nullopt;
    auto status = fs::status(candidate, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status)) return std::nullopt;
    return candidate;
}

WebGateway::FileBody::~FileBody() {
    if (fd >= 0) ::close(fd);
}

std::shared_ptr<const WebGateway::FileBody> WebGateway::openRegularFile(const fs::path& file) {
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

WebGateway::HeadScan WebGateway::scanHead(ByteView buffer) {
    if (auto end = HTTPHead::endOfHead(buffer); end && *end <= maxHeadBytes)
        return {HeadScan::Kind::complete, *end};
    if (buffer.size() >= maxHeadBytes) return {HeadScan::Kind::tooLarge, 0};
    return {};
}

WebGateway::Route WebGateway::routeHead(ByteView head, const std::optional<fs::path>& root, const HostInfo& hostInfo,
                                        const CanUpgrade& canUpgrade) {
    auto parsed = HTTPHead::parse(head);
    if (!parsed) return badRequest();
    return route(*parsed, root, hostInfo, canUpgrade);
}

WebGateway::Route WebGateway::route(const HTTPHead& head, const std::optional<fs::path>& root,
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

    if (!hostAllowed(head["Host"]))
        return finish(text(403, "Forbidden",
                           "Open Ombrelune by your computer\u2019s IP address, as shown in the app on your computer."));

    const std::string target = head.target();
    const std::string path = target.substr(0, target.find_first_of("?#"));

    if (path == Norvale::webSocketPath) {
        Route r = upgradeRoute(head, canUpgrade);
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
        r.headers = {{"Content-Type", contentType(*file)},
                     {"Cache-Control", rest.starts_with("assets/") ? "public, max-age=31536000, immutable" : "no-cache"},
                     {"X-Content-Type-Options", "nosniff"}};
        r.file = std::move(body);
        return finish(std::move(r));
    }
    return finish(text(404, "Not Found", "Not found."));
}

WebGateway::Route WebGateway::upgradeRoute(const HTTPHead& head, const CanUpgrade& canUpgrade) {
    if (!head.hasToken("Upgrade", "websocket"))
        return text(426, "Upgrade Required", "This is a WebSocket endpoint.", {{"Upgrade", "websocket"}});
    if (head.method() != "GET" || !head.hasToken("Connection", "upgrade"))
        return text(400, "Bad Request", "Bad WebSocket upgrade.");
    if (auto version = head["Sec-WebSocket-Version"]; !version || *version != WebSocket::version)
        return text(426, "Upgrade Required", "Unsupported WebSocket version.",
                    {{"Sec-WebSocket-Version", std::string(WebSocket::version)}});
    auto key = head["Sec-WebSocket-Key"];
    if (!key || !WebSocket::isValidKey(*key)) return text(400, "Bad Request", "Bad WebSocket key.");
    if (!originAllowed(head["Origin"], head["Host"])) return text(403, "Forbidden", "Cross-site WebSocket refused.");
    if (canUpgrade && !canUpgrade()) return text(503, "Service Unavailable", "Too many connections.");
    return Upgrade{*key};
}

// MARK: - Bundled client

std::optional<fs::path> WebGateway::bundledRoot(const fs::path& executable) {
    std::error_code ec;
    const fs::path dir = executable.parent_path().parent_path() / "share" / "norvale" / "web";
    if (!fs::is_directory(dir, ec)) return std::nullopt;
    auto canonical = fs::canonical(dir, ec);
    if (ec) return std::nullopt;
    return canonical;
}

std::optional<fs::path> WebGateway::bundledRoot() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return bundledRoot(exe);
}

// MARK: - Lifecycle

std::shared_ptr<WebGateway> WebGateway::make(SerialQueue& queue, std::optional<fs::path> root, HostInfo hostInfo,
                                             Timing timing, std::optional<asio::ip::address> bindAddress) {
    return std::shared_ptr<WebGateway>(
        new WebGateway(queue, std::move(root), std::move(hostInfo), timing, std::move(bindAddress)));
}

WebGateway::WebGateway(SerialQueue& queue, std::optional<fs::path> root, HostInfo hostInfo, Timing timing,
                       std::optional<asio::ip::address> bindAddress)
    : queue_(queue), root_(std::move(root)), hostInfo_(std::move(hostInfo)), timing_(timing),
      bindAddress_(std::move(bindAddress)), folded_("web", queue) {}

WebGateway::~WebGateway() { closeAll(); }

void WebGateway::closeAll() {
    std::error_code ec;
    if (listener_) listener_->stop();
    listener_.reset();
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, p] : pending) {
        if (p->timer) p->timer->cancel();
        p->socket.close(ec);
    }
    auto answering = std::move(answering_);
    answering_.clear();
    for (auto& [id, a] : answering) {
        if (a->limit) a->limit->cancel();
        if (a->linger) a->linger->cancel();
        a->socket.close(ec);
    }
}

void WebGateway::setState(State state) {
    if (state == state_) return;
    state_ = std::move(state);
    if (onStateChange_) onStateChange_(state_);
}

void WebGateway::start(uint16_t port) {
    if (!stopped_) return;
    stopped_ = false;
    startListener(port);
}

void WebGateway::stop() {
    stopped_ = true;
    closeAll();
    setState({});
}

void WebGateway::startListener(uint16_t port) {
    std::weak_ptr<WebGateway> weak = weak_from_this();
    TCPListener::Handlers handlers;
    handlers.createFailed = [weak](uint16_t port, const std::error_code& error, bool final) {
        auto self = weak.lock();
        if (!self) return;
        logger.error("web listener create failed on ", port, ": ", error.message());
        if (final) self->setState({false, std::nullopt, "Couldn\u2019t start the browser server: " + error.message()});
    };
    handlers.ready = [weak](std::optional<uint16_t> port, std::optional<uint16_t> takenPort) {
        auto self = weak.lock();
        if (!self) return;
        if (takenPort) logger.error("web: ", TCPListener::fallbackText(*takenPort, port));
        logger.info("web: listening on port ", port.value_or(0));
        self->setState({true, port, std::nullopt});
    };
    handlers.failed = [weak](const std::error_code& error) {
        auto self = weak.lock();
        if (!self) return;
        logger.error("web listener failed: ", error.message());
        self->setState({false, std::nullopt, "The browser server stopped: " + error.message()});
    };
    handlers.accepted = [weak](tcp::socket socket) {
        if (auto self = weak.lock()) self->accept(std::move(socket));
    };
    TCPListener::Options options;
    options.port = port;
    options.bindAddress = bindAddress_;
    options.retryDelay = timing_.retryDelay;
    listener_ = TCPListener::make(queue_, std::move(options), std::move(handlers));
    listener_->start();
}

// MARK: - Connections

void WebGateway::makeRoom(const std::string& source) {
    auto occupants = [](const auto& table) {
        std::vector<ConnectionRoom::Occupant> list;
        for (const auto& [id, entry] : table) list.push_back({id, ConnectionRoom::sourceOf(entry->remote), true});
        return list;
    };
    auto close = [this](uint64_t id) {
        if (auto p = pending_.find(id); p != pending_.end()) {
            auto entry = p->second;
            auto from = ConnectionRoom::addressOf(entry->remote);
            folded_.note(LogLevel::info, "evicted " + from, "web: pending connection from " + from + " closed to make room",
                         "connections closed to make room from " + from);
            drop(entry);
        } else if (auto a = answering_.find(id); a != answering_.end()) {
            auto entry = a->second;
            auto from = ConnectionRoom::addressOf(entry->remote);
            folded_.note(LogLevel::info, "evicted " + from, "web: answer to " + from + " closed to make room",
                         "connections closed to make room from " + from);
            finishAnswer(entry);
        }
    };
    for (auto id : ConnectionRoom::makeRoom(occupants(pending_), source, maxPending, maxPendingPerAddress).evict)
        close(id);
    // Both tables are keyed by the same growing id: merged, they are in order of arrival.
    auto open = occupants(pending_);
    auto answering = occupants(answering_);
    open.insert(open.end(), answering.begin(), answering.end());
    std::sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (auto id : ConnectionRoom::makeRoom(open, source, maxOpen, maxOpenPerAddress).evict) close(id);
}

void WebGateway::accept(tcp::socket socket) {
    std::error_code ignored;
    if (stopped_) {
        socket.close(ignored);
        return;
    }
    auto remote = ConnectionRoom::remoteText(socket);
    makeRoom(ConnectionRoom::sourceOf(remote));
    socket.set_option(tcp::no_delay(true), ignored);
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    int idle = 10;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);

    auto entry = std::make_shared<Pending>(std::move(socket));
    entry->id = nextConnectionID_++;
    entry->remote = std::move(remote);
    entry->chunk.resize(maxHeadBytes);
    pending_[entry->id] = entry;

    std::weak_ptr<WebGateway> weak = weak_from_this();
    std::weak_ptr<Pending> weakEntry = entry;
    entry->timer = queue_.postAfter(timing_.headTimeout, [weak, weakEntry] {
        auto self = weak.lock();
        auto e = weakEntry.lock();
        if (!self || !e) return;
        auto it = self->pending_.find(e->id);
        if (it == self->pending_.end() || it->second != e) return;
        auto from = ConnectionRoom::addressOf(e->remote);
        self->folded_.note(LogLevel::info, "head " + from, "web: request head timed out",
                           "request heads timed out from " + from);
        self->drop(e);
    });
    readHead(entry);
}

void WebGateway::readHead(const std::shared_ptr<Pending>& entry) {
    std::weak_ptr<WebGateway> weak = weak_from_this();
    entry->socket.async_read_some(
        asio::buffer(entry->chunk), [weak, entry](const std::error_code& ec, size_t n) {
            auto self = weak.lock();
            if (!self) return;
            auto it = self->pending_.find(entry->id);
            if (it == self->pending_.end() || it->second != entry) return;
            if (ec) {
                // An error or the peer's end of stream before a whole head: no answer.
                self->drop(entry);
                return;
            }
            entry->buffer.insert(entry->buffer.end(), entry->chunk.begin(), entry->chunk.begin() + ptrdiff_t(n));
            const HeadScan scan = scanHead(entry->buffer);
            switch (scan.kind) {
            case HeadScan::Kind::complete:
                self->handle(entry, scan.end);
                break;
            case HeadScan::Kind::tooLarge:
                self->respond(entry, text(431, "Request Header Fields Too Large", "Request too large."));
                break;
            case HeadScan::Kind::incomplete:
                self->readHead(entry);
                break;
            }
        });
}

void WebGateway::handle(const std::shared_ptr<Pending>& entry, size_t headEnd) {
    const ByteView all(entry->buffer);
    const ByteView headBytes = all.first(headEnd);
    auto head = HTTPHead::parse(headBytes);
    const std::string remote = entry->remote;
    CanUpgrade canUpgrade = [this, &remote] { return !canUpgrade_ || canUpgrade_(remote); };
    Route r = head ? route(*head, root_, hostInfo_, canUpgrade) : Route(badRequest());

    if (auto* upgrade = std::get_if<Upgrade>(&r)) {
        Bytes leftover(all.begin() + ptrdiff_t(headEnd), all.end());
        Bytes answer = WebSocket::switchingProtocolsResponse(upgrade->key);
        if (entry->timer) entry->timer->cancel();
        pending_.erase(entry->id);
        tcp::socket socket = std::move(entry->socket);
        if (onUpgrade_) {
            onUpgrade_(std::move(socket), std::move(leftover), std::move(answer));
        } else {
            std::error_code ignored;
            socket.close(ignored);
        }
        return;
    }
    const Response& response = std::get<Response>(r);
    if (response.status >= 400) {
        logger.info("web: ", peerValue(head ? head->method() : std::string()), " ",
                    privateValue(peerValue(head ? head->target() : "")), " \u2192 ", response.status);
    }
    respond(entry, response);
}

template <typename Step> auto WebGateway::answerStep(const std::shared_ptr<Answering>& entry, Step step) {
    std::weak_ptr<WebGateway> weak = weak_from_this();
    return [weak, entry, step](const std::error_code& ec, size_t) {
        auto self = weak.lock();
        if (!self) return;
        auto it = self->answering_.find(entry->id);
        if (it == self->answering_.end() || it->second != entry) return;
        ((*self).*step)(entry, ec);
    };
}

void WebGateway::respond(const std::shared_ptr<Pending>& entry, const Response& response) {
    if (entry->timer) entry->timer->cancel();
    pending_.erase(entry->id);

    auto answer = std::make_shared<Answering>(std::move(entry->socket));
    answer->id = entry->id;
    answer->remote = entry->remote;
    answer->bytes = response.serialized();
    if (!response.headOnly) answer->file = response.file;
    answering_[answer->id] = answer;

    std::weak_ptr<WebGateway> weak = weak_from_this();
    std::weak_ptr<Answering> weakAnswer = answer;
    answer->limit = queue_.postAfter(timing_.answerLimit, [weak, weakAnswer] {
        auto self = weak.lock();
        auto a = weakAnswer.lock();
        if (self && a) self->finishAnswer(a);
    });
    asio::async_write(answer->socket, asio::buffer(answer->bytes), answerStep(answer, &WebGateway::headSent));
}

void WebGateway::headSent(const std::shared_ptr<Answering>& entry, const std::error_code& ec) {
    // The answer lingers once its send is processed, whether it went out or not.
    if (!ec && entry->file) sendFileChunk(entry);
    else answered(entry);
}

void WebGateway::chunkSent(const std::shared_ptr<Answering>& entry, const std::error_code& ec) {
    if (ec) finishAnswer(entry);
    else sendFileChunk(entry);
}

void WebGateway::lingered(const std::shared_ptr<Answering>& entry, const std::error_code& ec) {
    // The peer's end of stream or an error ends the linger at once.
    if (ec) finishAnswer(entry);
    else lingerRead(entry);
}

void WebGateway::sendFileChunk(const std::shared_ptr<Answering>& entry) {
    if (entry->fileSent >= entry->file->size) {
        entry->file.reset();
        answered(entry);
        return;
    }
    const size_t want = size_t(std::min<uint64_t>(fileChunk, entry->file->size - entry->fileSent));
    entry->bytes.resize(want);
    ssize_t n;
    do {
        n = ::pread(entry->file->fd, entry->bytes.data(), want, off_t(entry->fileSent));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        // The file shrank or cannot be read any more: the promised length cannot be kept, so the
        // peer must see the connection end short rather than a body that ends early but looks whole.
        finishAnswer(entry);
        return;
    }
    entry->bytes.resize(size_t(n));
    entry->fileSent += uint64_t(n);
    asio::async_write(entry->socket, asio::buffer(entry->bytes), answerStep(entry, &WebGateway::chunkSent));
}

void WebGateway::answered(const std::shared_ptr<Answering>& answer) {
    std::error_code ignored;
    answer->socket.shutdown(tcp::socket::shutdown_send, ignored);
    // Lingering lets the peer read the whole answer before we close: closing with its bytes
    // unread would reset the connection and could throw away the answer in flight.
    std::weak_ptr<WebGateway> weak = weak_from_this();
    std::weak_ptr<Answering> weakAnswer = answer;
    answer->linger = queue_.postAfter(timing_.linger, [weak, weakAnswer] {
        auto s = weak.lock();
        auto a = weakAnswer.lock();
        if (s && a) s->finishAnswer(a);
    });
    answer->bytes.assign(lingerChunk, 0);
    lingerRead(answer);
}

void WebGateway::lingerRead(const std::shared_ptr<Answering>& entry) {
    entry->socket.async_read_some(asio::buffer(entry->bytes), answerStep(entry, &WebGateway::lingered));
}

void WebGateway::finishAnswer(const std::shared_ptr<Answering>& entry) {
    auto it = answering_.find(entry->id);
    if (it == answering_.end() || it->second != entry) return;
    if (entry->limit) entry->limit->cancel();
    if (entry->linger) entry->linger->cancel();
    std::error_code ignored;
    entry->socket.close(ignored);
    answering_.erase(it);
}

void WebGateway::drop(const std::shared_ptr<Pending>& entry) {
    auto it = pending_.find(entry->id);
    if (it == pending_.end() || it->second != entry) return;
    if (entry->timer) entry->timer->cancel();
    std::error_code ignored;
    entry->socket.close(ignored);
    pending_.erase(it);
}

}  // namespace norvale
