/*
 * Runs a WebGateway, mostly on a loopback port, over a temporary folder and judges it by the raw
 * bytes a plain TCP client gets back. The fixture lays out the folder, starts the gateway on a
 * SerialQueue and waits until it listens; a test then sends a request, reads to the end of stream
 * and splits the bytes into a Reply. The gateway is created, queried and stopped inside
 * queue.sync, while clients block on the test's own thread. Besides routing, the tests cover time
 * limits, per-address caps, upgrades, stopping and failed binds.
 */
#include "server/WebGateway.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <asio/connect.hpp>
#include <asio/buffers_iterator.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "kit/NorvaleConnection.hpp"
#include "kit/WebSocket.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using asio::ip::tcp;
namespace fs = std::filesystem;

namespace {

// A blocking loopback client whose reads give up after a few seconds, so no test can hang.
struct Client {
    // Declared before the socket, which is built from it. It is never run, because every operation
    // on the socket is a blocking one.
    asio::io_context io;
    tcp::socket socket{io};

    explicit Client(uint16_t port) {
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        // The limit applies to each recv, not to the whole exchange: ten seconds without data make
        // recv fail, and readToEnd then returns nullopt.
        timeval tv{10, 0};
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    void send(std::string_view bytes) { asio::write(socket, asio::buffer(bytes.data(), bytes.size())); }
    // Everything until the peer's end of stream; absent when the read timed out or failed otherwise.
    std::optional<std::string> readToEnd() {
        std::string out;
        char buf[65536];
        for (;;) {
            ssize_t n = ::recv(socket.native_handle(), buf, sizeof buf, 0);
            if (n == 0) return out;
            // A reset counts as an end of stream and keeps what has arrived. TCP sends one when a
            // peer closes with unread input, as can happen when a request is refused before all of
            // it was read.
            if (n < 0) return errno == ECONNRESET ? std::optional<std::string>(out) : std::nullopt;
            out.append(buf, size_t(n));
        }
    }
};

// A status of 0 means that no complete head was found. The headers keep their order and spelling,
// so two replies can be compared field by field.
struct Reply {
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Returns the first match and compares the case exactly, so a test must spell a name just as
    // the gateway sends it.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [n, v] : headers)
            if (n == name) return v;
        return std::nullopt;
    }
};

// Splits at the first blank line and takes the rest as the body without looking at Content-Length,
// so the caller must pass everything up to the end of stream. Text without a blank line gives a
// default Reply. Each header line is expected to contain a colon followed by a space.
Reply parseReply(const std::string& raw) {
    Reply r;
    size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return r;
    std::string head = raw.substr(0, end);
    r.body = raw.substr(end + 4);
    size_t lineEnd = head.find("\r\n");
    std::string status = head.substr(0, lineEnd);
    // "HTTP/1.1 200 OK"
    r.status = std::stoi(status.substr(9, 3));
    // Offset 13 lies just past the three-digit code and its space, so the example line gives "OK"
    // and a reason of several words is kept whole.
    r.reason = status.substr(13);
    // lineEnd stands at the break before the next header. The head was cut ahead of its blank
    // line, so the last header has no break after it: find returns npos, the rest of the text is
    // taken and the loop ends.
    while (lineEnd != std::string::npos) {
        size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        size_t colon = line.find(": ");
        r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    return r;
}

// The stream is a temporary, so the file is flushed and closed before the function returns and a
// request sent afterwards sees the full content.
void writeFile(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Gives each test its own folder, queue and gateway. The gateway pointer stays null until a test
// makes one, and port is valid only once the gateway has been seen listening. dir comes first
// because root is built from its path.
class GatewayTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path root = fs::path(dir.path()) / "web";
    SerialQueue queue{"test.web"};
    std::shared_ptr<WebGateway> gateway;
    // Atomic because the test thread sets it while the gateway's canUpgrade callback reads it.
    std::atomic<bool> allowUpgrade{true};
    uint16_t port = 0;

    const WebGateway::HostInfo info{1, "6F1C2D3E-0000-4000-8000-000000000001", "Studio", "Linux PC", "1.2.3", "/ws"};

    // Lays out files to be served next to entries that must be refused. outside.txt sits beside
    // the web folder, so a path that climbs out of the root would reach a file that really exists.
    void SetUp() override {
        writeFile(root / "index.html", "<p>hello</p>");
        writeFile(root / "assets" / "app.js", "let a = 1;");
        writeFile(root / "Style.CSS", "p{}");
        writeFile(root / ".hidden", "secret");
        writeFile(root / "sub" / "page.html", "<p>sub</p>");
        writeFile(fs::path(dir.path()) / "outside.txt", "outside");
        // The target is relative to the link's own folder, so it resolves to the existing
        // outside.txt. A 404 for link.txt therefore shows a refusal and not a dangling link.
        fs::create_symlink("../outside.txt", root / "link.txt");
        // Opening a FIFO for reading normally blocks until a writer appears, so a gateway that
        // opened it like an ordinary file would stall here.
        ASSERT_EQ(::mkfifo((root / "pipe.txt").c_str(), 0600), 0);
        // Sparse, so it costs no disk: one byte over the 32 MiB cap.
        { std::ofstream(root / "big.bin"); }
        fs::resize_file(root / "big.bin", WebRoutes::maxFileBytes + 1);
    }
    // Stops and releases the gateway on its queue, before the fixture's members are destroyed. The
    // canUpgrade callback holds this fixture's pointer, so the gateway must not go on serving
    // after that.
    void TearDown() override {
        if (gateway) queue.sync([&] { gateway->stop(); gateway.reset(); });
    }

    // Asks for port 0, which lets the system pick a free one, so tests do not collide. The real
    // port is read only after listening turns true, since the optional is dereferenced without a
    // check.
    void startGateway(WebGateway::Timing timing = {}) {
        queue.sync([&] {
            gateway = WebGateway::make(queue, root, info, timing, asio::ip::make_address("127.0.0.1"));
            gateway->setCanUpgrade([this](const std::string&) { return allowUpgrade.load(); });
            gateway->start(0);
        });
        ASSERT_TRUE(test::waitUntil([&] { return queue.sync([&] { return gateway->state().listening; }); }));
        port = queue.sync([&] { return *gateway->state().port; });
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port); }

    // Sends the bytes as they are and reads until the gateway ends the stream, so it suits only
    // requests whose connection gets closed. A timeout fails the test and gives a Reply with
    // status 0.
    Reply get(const std::string& request) {
        Client c(port);
        c.send(request);
        auto raw = c.readToEnd();
        EXPECT_TRUE(raw) << "no end of stream for " << request;
        return parseReply(raw.value_or(""));
    }
    // Always writes a Host field of its own, so an extra that holds another Host produces a
    // duplicate. The last line break ends the head; extra must therefore close each of its lines
    // itself.
    Reply get(const std::string& method, const std::string& target, const std::string& extra = "") {
        return get(method + " " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n");
    }
    size_t pending() { return queue.sync([&] { return gateway->pendingCount(); }); }
    size_t answering() { return queue.sync([&] { return gateway->answeringCount(); }); }
};

// Holds every upgrade field but Origin, so a test can append a matching or a foreign one.
const std::string kUpgrade =
    "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

TEST_F(GatewayTest, RoutesAnswerWithTheirStatusHeadersAndBodies) {
    startGateway();
    const std::string notFound = "Not found.\n";
    struct Case {
        std::string method, target, extra;
        int status;
        std::string body;  // checked when not empty
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // Each row changes one thing. /connect/sub/%2E%2E/index.html would resolve to a file inside
    // the root and still gets 404, so dot segments are refused, not resolved. The lower-case get
    // shows that methods are case-sensitive. The upgrade row with neither version nor key gets
    // 426, so the version is checked before the key.
    const std::vector<Case> cases = {
        {"GET", "/", "", 302, "", {{"Location", "/connect/"}}},
        {"GET", "/connect?from=qr", "", 302, "", {{"Location", "/connect/"}}},
        {"GET", "/connect/", "", 200, "<p>hello</p>",
         {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-cache"},
          {"X-Content-Type-Options", "nosniff"}}},
        {"GET", "/connect/assets/app.js?v=2", "", 200, "let a = 1;",
         {{"Content-Type", "text/javascript; charset=utf-8"},
          {"Cache-Control", "public, max-age=31536000, immutable"}}},
        {"GET", "/connect/Style.CSS", "", 200, "p{}", {{"Content-Type", "text/css; charset=utf-8"}}},
        {"GET", "/connect/sub/page.html", "", 200, "<p>sub</p>", {}},
        {"GET", "/connect/host.json?t=1", "", 200,
         R"({"app":"1.2.3","id":"6F1C2D3E-0000-4000-8000-000000000001","model":"Linux PC","name":"Studio","v":1,"ws":"/ws"})",
         {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}},
        {"GET", "/connect/..", "", 404, notFound, {{"Content-Type", "text/plain; charset=utf-8"}}},
        {"GET", "/connect/%2e%2e/outside.txt", "", 404, notFound, {}},
        {"GET", "/connect/sub/%2E%2E/index.html", "", 404, notFound, {}},
        {"GET", "/connect/.hidden", "", 404, notFound, {}},
        {"GET", "/connect/sub", "", 404, notFound, {}},
        {"GET", "/connect/sub/", "", 404, notFound, {}},
        {"GET", "/connect//index.html", "", 404, notFound, {}},
        {"GET", "/connect/pipe.txt", "", 404, notFound, {}},
        {"GET", "/connect/big.bin", "", 404, notFound, {}},
        {"GET", "/connect/link.txt", "", 404, notFound, {}},
        {"GET", "/connect/a%5Cb", "", 404, notFound, {}},
        {"GET", "/connect/missing.html", "", 404, notFound, {}},
        {"GET", "/elsewhere", "", 404, notFound, {}},
        {"POST", "/", "", 405, "Only GET and HEAD.\n", {{"Allow", "GET, HEAD"}}},
        {"get", "/", "", 405, "Only GET and HEAD.\n", {}},
        {"GET", "/", "Host: 127.0.0.1\r\n", 400, "Bad request.\n", {}},
        {"GET", "/", "Origin: http://a\r\nOrigin: http://b\r\n", 400, "Bad request.\n", {}},
        {"GET", "/ws", "", 426, "This is a WebSocket endpoint.\n", {{"Upgrade", "websocket"}}},
        {"GET", "/ws", "Upgrade: websocket\r\nConnection: keep-alive\r\n", 400, "Bad WebSocket upgrade.\n", {}},
        {"GET", "/ws", "Upgrade: websocket\r\nConnection: Upgrade\r\n", 426, "Unsupported WebSocket version.\n",
         {{"Sec-WebSocket-Version", "13"}}},
        {"GET", "/ws",
         "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: short\r\n", 400,
         "Bad WebSocket key.\n", {}},
        {"GET", "/ws", kUpgrade + "Origin: http://evil.example\r\n", 403, "Cross-site WebSocket refused.\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target + " " + c.extra);
        Reply r = get(c.method, c.target, c.extra);
        EXPECT_EQ(r.status, c.status);
        if (!c.body.empty()) {
            EXPECT_EQ(r.body, c.body);
        }
        // header returns an optional, so a missing field differs from any expected value and fails
        // here too.
        for (const auto& [name, value] : c.headers) EXPECT_EQ(r.header(name), value) << name;
        EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
        EXPECT_EQ(r.header("Connection"), "close");
        if (c.status == 302) {
            EXPECT_TRUE(r.body.empty());
        }
    }
}

TEST_F(GatewayTest, RequestLinesThatAreNotHTTP1AreBadRequests) {
    startGateway();
    // In turn: a version other than HTTP/1, no version at all, and a target without its leading
    // slash. The rest of each request is valid, so only the first line can cause the 400.
    for (const std::string line : {"GET / HTTP/2", "GET /", "GET connect/ HTTP/1.1"}) {
        SCOPED_TRACE(line);
        Reply r = get(line + "\r\nHost: " + host() + "\r\n\r\n");
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, "Bad request.\n");
    }
}

TEST_F(GatewayTest, HostFieldDecidesWhoIsServed) {
    startGateway();
    const std::string refusal =
        "Open Ombrelune by your computer\u2019s IP address, as shown in the app on your computer.\n";
    struct Case {
        std::string hostLine;
        int status;
    };
    // IP addresses, localhost in any case and names under .local pass, with or without a numeric
    // port, and so does a request with no Host. A bare .local, a port that is not a number and
    // text after the bracket are refused with 403. Two Host fields give 400 even though they
    // agree.
    for (const auto& c : std::vector<Case>{{"Host: 192.168.1.20:47880\r\n", 302},
                                           {"Host: LOCALHOST\r\n", 302},
                                           {"Host: studio.local.:47880\r\n", 302},
                                           {"Host: [::1]:47880\r\n", 302},
                                           {"", 302},
                                           {"Host: example.com\r\n", 403},
                                           {"Host: .local\r\n", 403},
                                           {"Host: 10.0.0.1:http\r\n", 403},
                                           {"Host: [::1]x\r\n", 403},
                                           {"Host: 127.0.0.1\r\nHost: 127.0.0.1\r\n", 400}}) {
        SCOPED_TRACE(c.hostLine);
        Reply r = get("GET / HTTP/1.1\r\n" + c.hostLine + "\r\n");
        EXPECT_EQ(r.status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(r.body, refusal);
        }
    }
}

TEST_F(GatewayTest, HeadGetsTheHeadOfGetWithoutTheBody) {
    startGateway();
    for (const std::string target : {"/connect/", "/connect/host.json", "/connect/missing"}) {
        SCOPED_TRACE(target);
        Reply full = get("GET", target);
        Reply head = get("HEAD", target);
        EXPECT_EQ(head.status, full.status);
        // Compares names, values and order, so HEAD must announce the same Content-Length as GET
        // although it sends no body.
        EXPECT_EQ(head.headers, full.headers);
        EXPECT_TRUE(head.body.empty());
        EXPECT_EQ(head.header("Content-Length"), std::to_string(full.body.size()));
    }
    // Every upgrade field is present, so the method alone makes this a bad request.
    Reply upgradeByHead = get("HEAD", "/ws", kUpgrade);
    EXPECT_EQ(upgradeByHead.status, 400);
    EXPECT_TRUE(upgradeByHead.body.empty());
}

TEST_F(GatewayTest, WithoutAClientFolderTheClientPathsSayItIsMissing) {
    // Passes nullopt as the root, which startGateway cannot do. host.json is still answered below,
    // since it is built from info and needs no folder.
    queue.sync([&] {
        gateway = WebGateway::make(queue, std::nullopt, info, {}, asio::ip::make_address("127.0.0.1"));
        gateway->start(0);
    });
    ASSERT_TRUE(test::waitUntil([&] { return queue.sync([&] { return gateway->state().listening; }); }));
    port = queue.sync([&] { return *gateway->state().port; });
    Reply r = get("GET", "/connect/");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "The browser client isn\u2019t part of this build.\n");
    EXPECT_EQ(get("GET", "/connect/host.json").status, 200);
}

TEST_F(GatewayTest, OversizedHeadIsAnswered431) {
    startGateway();
    Client c(port);
    // The head never gets its blank line, so the answer must come from the size limit and not from
    // a finished request.
    c.send("GET / HTTP/1.1\r\nHost: " + host() + "\r\nX-Filler: " + std::string(20000, 'a'));
    auto raw = c.readToEnd();
    ASSERT_TRUE(raw);
    Reply r = parseReply(*raw);
    EXPECT_EQ(r.status, 431);
    EXPECT_EQ(r.reason, "Request Header Fields Too Large");
    EXPECT_EQ(r.body, "Request too large.\n");
}

TEST_F(GatewayTest, IncompleteHeadIsDroppedWithoutAnswerWhenItsTimeRunsOut) {
    // The client sends nothing more after its unfinished Host line, so the short head timeout is
    // what ends the connection, well within the client's own read limit.
    startGateway({.headTimeout = std::chrono::milliseconds(100)});
    Client c(port);
    c.send("GET / HTTP/1.1\r\nHost: ");
    auto raw = c.readToEnd();
    ASSERT_TRUE(raw) << "the gateway never dropped the connection";
    EXPECT_EQ(*raw, "");
    EXPECT_EQ(pending(), 0u);
}

TEST_F(GatewayTest, ANinthSilentConnectionFromOneAddressClosesItsOldest) {
    // A head timeout far beyond the client's read limit: only making room ends the oldest.
    startGateway({.headTimeout = std::chrono::minutes(10)});
    std::vector<std::unique_ptr<Client>> silent;
    for (size_t i = 0; i < WebGateway::maxPendingPerAddress; ++i) silent.push_back(std::make_unique<Client>(port));
    // Waits until all of them are counted, so that the next connection is certain to be the one
    // over the cap.
    ASSERT_TRUE(test::waitUntil([&] { return pending() == WebGateway::maxPendingPerAddress; }));

    Client extra(port);
    auto raw = silent.front()->readToEnd();
    ASSERT_TRUE(raw) << "the oldest silent connection was kept";
    EXPECT_EQ(*raw, "");
    ASSERT_TRUE(test::waitUntil([&] { return pending() == WebGateway::maxPendingPerAddress; }));
    // A request that arrives whole is answered, whoever it pushes out.
    EXPECT_EQ(get("GET", "/").status, 302);
}

TEST_F(GatewayTest, AnswersHeldByOneAddressAreCappedToo) {
    // Clients that read their answer but never close keep the gateway lingering on them.
    startGateway({.answerLimit = std::chrono::minutes(10), .linger = std::chrono::minutes(10)});
    std::vector<std::unique_ptr<Client>> readers;
    // Runs to the cap inclusive, which makes one client more than may stay open. Each answer is
    // read before the next client connects, so their order of age is fixed.
    for (size_t i = 0; i <= WebGateway::maxOpenPerAddress; ++i) {
        readers.push_back(std::make_unique<Client>(port));
        readers.back()->send("GET / HTTP/1.1\r\n\r\n");
        auto raw = readers.back()->readToEnd();  // the gateway ends its side after the answer
        ASSERT_TRUE(raw);
        ASSERT_EQ(parseReply(*raw).status, 302);
    }
    // The last one was answered; the oldest made way for it.
    EXPECT_EQ(answering(), WebGateway::maxOpenPerAddress);

    // A peer's end of stream ends its linger at once and frees its place.
    readers.back()->socket.shutdown(tcp::socket::shutdown_send);
    ASSERT_TRUE(test::waitUntil([&] { return answering() == WebGateway::maxOpenPerAddress - 1; }));
}

TEST_F(GatewayTest, RefusedUpgradeWhenTheHostIsFull) {
    startGateway();
    allowUpgrade = false;
    // The Origin matches the Host, so the request passes the cross-site check and is turned away
    // only because canUpgrade returns false.
    Reply r = get("GET", "/ws", kUpgrade + "Origin: http://" + host() + "\r\n");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.reason, "Service Unavailable");
    EXPECT_EQ(r.body, "Too many connections.\n");
}

// Follows an upgrade from the request to the first message. The gateway passes on the socket, the
// bytes it read past the head and the handshake answer; the adopted connection must then deliver
// the frame that came with the request.
TEST_F(GatewayTest, UpgradeHandsOverSocketAndTheBytesBehindTheHead) {
    startGateway();
    std::mutex lock;
    std::vector<NorvaleConnection::Event> events;
    std::shared_ptr<NorvaleConnection> adopted;
    queue.sync([&] {
        gateway->setOnUpgrade([&](tcp::socket socket, Bytes leftover, Bytes answer) {
            adopted = NorvaleConnection::adoptingWebSocket(std::move(socket), std::move(leftover), queue,
                                                           std::move(answer));
            // Events are added on one thread and searched on another, hence the lock. The handler
            // is set before start so that no early event is lost.
            adopted->setOnEvent([&](NorvaleConnection::Event e) {
                std::lock_guard g(lock);
                events.push_back(std::move(e));
            });
            adopted->start();
        });
    });

    const std::string key = WebSocket::makeKey();
    // The zero byte would cut the payload short if it were treated as a C string anywhere along
    // the way.
    const Bytes payload = {'h', 'i', 0, 1, 2};
    // Carries a mask because the WebSocket protocol requires one on frames from client to server.
    const Bytes frame = WebSocket::encodeFrame(WebSocket::Opcode::binary, payload, true, WebSocket::makeMask());
    std::string request = "GET /ws?x=1 HTTP/1.1\r\nHost: " + host() +
                          "\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
                          "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " + key +
                          "\r\nOrigin: http://" + host() + "\r\n\r\n";
    request.append(frame.begin(), frame.end());  // in the same write as the head

    Client c(port);
    c.send(request);
    asio::streambuf answer;
    asio::read_until(c.socket, answer, "\r\n\r\n");
    std::string text(asio::buffers_begin(answer.data()), asio::buffers_end(answer.data()));
    // read_until may take in more than the delimiter, so only the text up to and including the
    // blank line is parsed.
    auto head = HTTPHead::parse(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.find("\r\n\r\n") + 4));
    ASSERT_TRUE(head);
    EXPECT_TRUE(WebSocket::isValidUpgradeResponse(*head, key));

    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard g(lock);
        for (const auto& e : events)
            if (e.kind == NorvaleConnection::Event::Kind::plain) return true;
        return false;
    }));
    {
        std::lock_guard g(lock);
        auto it = std::find_if(events.begin(), events.end(),
                               [](const auto& e) { return e.kind == NorvaleConnection::Event::Kind::plain; });
        EXPECT_EQ(it->bytes, payload);
    }
    EXPECT_EQ(pending(), 0u);
    // The event handler refers to lock and events, which are locals of this test, so the
    // connection is closed and released on the queue before they go out of scope.
    queue.sync([&] { adopted->close(false); adopted.reset(); });
}

TEST_F(GatewayTest, StopClosesWhatIsPendingAndReportsNotListening) {
    std::vector<WebGateway::State> states;
    queue.sync([&] {
        gateway = WebGateway::make(queue, root, info, {}, asio::ip::make_address("127.0.0.1"));
        // Set before start so that the first change is recorded. states is filled and later read
        // on the queue, so it needs no lock.
        gateway->setOnStateChange([&](const WebGateway::State& s) { states.push_back(s); });
        gateway->start(0);
    });
    ASSERT_TRUE(test::waitUntil([&] { return queue.sync([&] { return gateway->state().listening; }); }));
    port = queue.sync([&] { return *gateway->state().port; });
    Client c(port);
    // Without this wait, stop could run before the gateway had accepted the client, and nothing
    // pending would be there to close.
    ASSERT_TRUE(test::waitUntil([&] { return pending() == 1; }));

    queue.sync([&] { gateway->stop(); });
    auto raw = c.readToEnd();
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, "");
    // Exactly two reports are expected: listening with the port, then the default state. The
    // callback is removed at the end because TearDown stops the gateway again when states no
    // longer exists.
    queue.sync([&] {
        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states[0], (WebGateway::State{true, port, std::nullopt}));
        EXPECT_EQ(states[1], WebGateway::State{});
        gateway->setOnStateChange(nullptr);
    });
}

TEST_F(GatewayTest, TakenPortFallsBackToAnyPort) {
    asio::io_context io;
    // The acceptor binds and listens on construction and lives until the test ends, so its port is
    // really in use when the gateway asks for it.
    tcp::acceptor taken(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const uint16_t takenPort = taken.local_endpoint().port();
    queue.sync([&] {
        gateway = WebGateway::make(queue, root, info, {}, asio::ip::make_address("127.0.0.1"));
        gateway->start(takenPort);
    });
    ASSERT_TRUE(test::waitUntil([&] { return queue.sync([&] { return gateway->state().listening; }); }));
    auto state = queue.sync([&] { return gateway->state(); });
    EXPECT_NE(state.port, takenPort);
    EXPECT_FALSE(state.error);
}

TEST_F(GatewayTest, ListenerThatCannotBeMadeReportsWhy) {
    // 192.0.2.1 is reserved for documentation and belongs to no interface here, so bind fails.
    std::optional<WebGateway::State> reported;
    queue.sync([&] {
        gateway = WebGateway::make(queue, root, info, {}, asio::ip::make_address("192.0.2.1"));
        gateway->setOnStateChange([&](const WebGateway::State& s) { reported = s; });
        gateway->start(47880);
    });
    // There is no waiting here: the failure must have been reported by the time start has returned
    // and this next task runs.
    auto state = queue.sync([&] { return reported; });
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->listening);
    ASSERT_TRUE(state->error);
    // rfind with position 0 matches only at the start, so the message must begin with this text,
    // while the system's reason after it is left open.
    EXPECT_EQ(state->error->rfind("Couldn\u2019t start the browser server: ", 0), 0u) << *state->error;
    queue.sync([&] { gateway->setOnStateChange(nullptr); });
}

// From bin/norvale the lookup leads to share/norvale/web one level up. Neither bin nor the
// executable is ever created, so the result depends only on whether the web folder exists. The
// expected path is made canonical because the temporary folder may itself lie behind a symlink.
TEST(WebGatewayChecks, BundledClientIsFoundBesideTheExecutable) {
    test::TempDir dir;
    const fs::path exe = fs::path(dir.path()) / "bin" / "norvale";
    EXPECT_FALSE(WebGateway::bundledRoot(exe));
    fs::create_directories(fs::path(dir.path()) / "share" / "norvale" / "web");
    EXPECT_EQ(WebGateway::bundledRoot(exe), fs::canonical(fs::path(dir.path()) / "share" / "norvale" / "web"));
}

}  // namespace
