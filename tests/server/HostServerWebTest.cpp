#include <gtest/gtest.h>

#include <sys/stat.h>

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>

#include "kit/Base64.hpp"
#include "kit/ClientHandshake.hpp"
#include "kit/NorvaleConnection.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "kit/PairURL.hpp"
#include "server/HostServer.hpp"
#include <asio/write.hpp>
#include "server/QRFiles.hpp"
#include "support/TestServers.hpp"
#include "trust/FileSecretStore.hpp"
#include "trust/JSONFileBackend.hpp"

using namespace norvale;
using namespace std::chrono_literals;
using Kind = NorvaleConnection::Event::Kind;
using asio::ip::tcp;

namespace {

const std::string qrText = "This QR code has expired or was already used. Scan the new code on your Mac.";

// A connection's events, collected across threads and awaited with a bounded timeout.
class EventLog : public std::enable_shared_from_this<EventLog> {
public:
    NorvaleConnection::EventHandler handler() {
        return [self = shared_from_this()](NorvaleConnection::Event e) {
            std::lock_guard lock(self->mutex_);
            self->events_.push_back(std::move(e));
            self->changed_.notify_all();
        };
    }
    // The next event of `kind`, skipping others; a `closed` event ends the search.
    NorvaleConnection::Event next(Kind kind, std::chrono::seconds timeout = 20s) {
        std::unique_lock lock(mutex_);
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (!changed_.wait_until(lock, deadline, [&] { return !events_.empty(); })) {
                ADD_FAILURE() << "no event in time";
                return NorvaleConnection::Event{Kind::closed, {}, {}, {}, std::nullopt};
            }
            auto e = std::move(events_.front());
            events_.pop_front();
            if (e.kind == kind || e.kind == Kind::closed) return e;
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<NorvaleConnection::Event> events_;
};

// A browser device built on the protocol library's client half.
class Device {
public:
    Device(SerialQueue& queue, uint16_t port, std::string id, bool commit = true)
        : queue_(queue),
          handshake_(std::move(id), "Test Phone", "ios", "iPhone15,2", "1.0", EphemeralKeyPair(),
                     NorvaleCrypto::randomBytes(32), NorvaleCrypto::randomBytes(32)) {
        if (!commit) {
            handshake_.hello.commit.reset();
            handshake_.helloData = NorvaleJSON::encode(handshake_.hello);
        }
        // A browser: WebSocket on "/ws" with the Origin of the page it was served from.
        connection = NorvaleConnection::connectWebSocket("127.0.0.1", port, "/ws",
                                                         "http://127.0.0.1:" + std::to_string(port), queue);
        queue.sync([&] {
            connection->setOnEvent(events->handler());
            connection->start();
        });
    }
    ~Device() {
        queue_.sync([&] { connection->close(false); });
    }

    // Sends the hello and completes the exchange; false when the host answered otherwise.
    bool hello() {
        // A browser speaks only once its upgrade has been answered.
        if (events->next(Kind::ready).kind != Kind::ready) return false;
        sendHello();
        return receiveHello();
    }
    void sendHello() { connection->sendPlain(handshake_.helloData); }
    bool receiveHello() {
        auto answer = events->next(Kind::plain);
        if (answer.kind != Kind::plain) {
            ADD_FAILURE() << "closed: " << (answer.error ? answer.error->description() : std::string("orderly"));
            return false;
        }
        keys = handshake_.complete(answer.bytes).keys;
        connection->setKeys(keys.clientToHost, keys.hostToClient);
        return true;
    }
    void send(const std::string& json) { connection->sendJSON(toBytes(json)); }
    template <typename T> void sendMessage(const T& message) { connection->send(message); }
    void authQR(ByteView secret) {
        sendMessage(AuthRequest::make(AuthMethod::qr, NorvaleCrypto::proof(secret, keys.transcriptHash,
                                                                            NorvaleRole::client),
                                      std::nullopt));
    }
    void authToken(ByteView token) {
        sendMessage(AuthRequest::make(AuthMethod::token,
                                      NorvaleCrypto::proof(token, keys.transcriptHash, NorvaleRole::client),
                                      std::nullopt));
    }
    void authCode() { sendMessage(handshake_.codeAuth()); }

    // The next JSON message of type `t`, skipping others (host state, cursor); absent when closed.
    template <typename T> std::optional<T> expect(const std::string& t) {
        while (true) {
            auto e = events->next(Kind::json);
            if (e.kind != Kind::json) return std::nullopt;
            if (NorvaleJSON::messageType(e.bytes) == t) return NorvaleJSON::decode<T>(e.bytes);
        }
    }
    // True once the host closed the connection, whatever came before.
    bool closes() { return events->next(Kind::closed).kind == Kind::closed; }

    std::shared_ptr<EventLog> events = std::make_shared<EventLog>();
    std::shared_ptr<NorvaleConnection> connection;
    SessionKeys keys;

private:
    SerialQueue& queue_;
    ClientHandshake handshake_;
};

class HostFixture {
public:
    explicit HostFixture(const std::function<void(AppConfig&)>& configure = {}) {
        deps.config.port = 0;
        deps.config.bonjour = false;
        deps.config.web = false;
        deps.config.stateDirectory = dir.path();
        deps.config.qrFile = dir.file("qr.txt");
        if (configure) configure(deps.config);
        deps.identity = HostIdentity{"5B1E6A2C-0D7F-4E8A-9C3B-1F2E3D4C5B6A", "Test Host", "Linux", "Linux 6"};
        deps.trust = std::make_shared<TrustStore>(dir.file("devices.json"),
                                                  std::make_shared<FileSecretStore>(dir.file("secrets-devices.json")));
        deps.settings = std::make_shared<HostSettings>(std::make_shared<JSONFileBackend>(dir.file("settings.json")));
        deps.displays = std::make_shared<DisplayManager>([] {
            return std::vector<DisplayDescriptor>{{1, "Main", Rect(0, 0, 1920, 1080), 1920, 1080, true, false, false, {}},
                                                  {2, "Side", Rect(1920, 0, 1280, 800), 1280, 800, false, false, false, {}}};
        });
        deps.addresses = [] { return std::vector<std::string>{"192.0.2.7"}; };
        deps.mainQueue = main;
        deps.makePathMonitor = [](asio::io_context&) { return std::unique_ptr<PathMonitor>(); };
        main->runInBackground();
    }
    void start() {
        server = HostServer::make(deps, queue);
        server->setOnSnapshot([this](ServerSnapshot s) {
            std::lock_guard lock(mutex);
            snapshots.push_back(std::move(s));
        });
        server->setOnApprovalRequested([this](ApprovalRequest r) {
            std::lock_guard lock(mutex);
            requests.push_back(r);
        });
        server->setOnApprovalEnded([this](int64_t id) {
            std::lock_guard lock(mutex);
            ended.push_back(id);
        });
        server->start();
        ASSERT_TRUE(waitFor([](const ServerSnapshot& s) { return s.listening && s.port; }));
        port = *latest().port;
    }
    ~HostFixture() {
        if (server) {
            std::promise<void> done;
            server->stop([&] { done.set_value(); });
            done.get_future().wait_for(10s);
            queue.sync([&] { server.reset(); });
        }
        main->stop();
    }

    ServerSnapshot latest() {
        std::lock_guard lock(mutex);
        return snapshots.empty() ? ServerSnapshot{} : snapshots.back();
    }
    bool waitFor(const std::function<bool(const ServerSnapshot&)>& condition) {
        return test::waitUntil([&] { return condition(latest()); }, 10000ms);
    }
    std::string qrLink() {
        std::ifstream in(*deps.config.qrFile);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    Bytes qrSecret() { return PairURL::parse(qrLink()).value().secret; }

    // A device known to the trust store with a token of our choosing.
    Bytes trustDevice(const std::string& id) {
        Bytes token = NorvaleCrypto::randomBytes(32);
        deps.trust->add(TrustedDevice{id, "Known", "ios", "iPhone", {}, {}, "qr"}, token);
        return token;
    }
    std::unique_ptr<Device> signedInByToken(const std::string& id, ByteView token) {
        auto device = std::make_unique<Device>(client, port, id);
        EXPECT_TRUE(device->hello());
        device->authToken(token);
        EXPECT_TRUE(device->expect<AuthOK>("auth_ok"));
        return device;
    }

    test::TempDir dir;
    SerialQueue queue{"app.norvale.host"};
    SerialQueue client{"test.client"};
    std::shared_ptr<AsioMainQueue> main = std::make_shared<AsioMainQueue>();
    HostServerDependencies deps;
    std::shared_ptr<HostServer> server;
    uint16_t port = 0;
    std::mutex mutex;
    std::vector<ServerSnapshot> snapshots;
    std::vector<ApprovalRequest> requests;
    std::vector<int64_t> ended;
};

TEST(HostServerWeb, BrowserSignsInByQROverTheGatewayAndIsClosedWhenBrowsersAreTurnedOff) {
    HostFixture host([](AppConfig& c) {
        c.web = true;
        c.webPort = 0;
    });
    host.start();
    ASSERT_TRUE(host.waitFor([](const ServerSnapshot& s) { return s.webListening && s.webPort; }));
    const uint16_t webPort = *host.latest().webPort;
    EXPECT_FALSE(host.latest().webError);

    auto browser = std::make_unique<Device>(host.client, webPort, "browser-1");
    ASSERT_TRUE(browser->hello());
    browser->authQR(host.qrSecret());
    ASSERT_TRUE(browser->expect<AuthOK>("auth_ok"));
    EXPECT_TRUE(host.deps.trust->device("browser-1"));

    host.deps.settings->setAllowBrowser(false);
    host.server->updateWebAccess();
    auto notice = browser->expect<Notice>("notice");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->code, "browser_off");
    EXPECT_EQ(notice->msg, "Browser connections were turned off on this Mac.");
    auto bye = browser->expect<Bye>("bye");
    ASSERT_TRUE(bye);
    EXPECT_FALSE(bye->reason);
    EXPECT_TRUE(browser->closes());
    EXPECT_TRUE(host.waitFor([](const ServerSnapshot& s) { return !s.webListening && !s.webPort; }));
}

TEST(HostServerWeb, UpgradeIsRefusedWith503WhenSixteenSessionsAreLive) {
    HostFixture host([](AppConfig& c) {
        c.web = true;
        c.webPort = 0;
    });
    host.start();
    ASSERT_TRUE(host.waitFor([](const ServerSnapshot& s) { return s.webListening && s.webPort; }));
    const uint16_t webPort = *host.latest().webPort;

    asio::io_context io;
    std::vector<tcp::socket> apps;
    for (size_t i = 0; i < HostServer::maxLiveSessions; ++i) {
        apps.emplace_back(io);
        apps.back().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), host.port));
    }
    ASSERT_TRUE(host.waitFor([](const ServerSnapshot& s) { return s.sessions.size() == HostServer::maxLiveSessions; }));

    tcp::socket web(io);
    web.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), webPort));
    const std::string hostField = "127.0.0.1:" + std::to_string(webPort);
    const std::string request = "GET /ws HTTP/1.1\r\nHost: " + hostField +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: http://" + hostField + "\r\n\r\n";
    asio::write(web, asio::buffer(request));
    std::string answer;
    std::error_code ec;
    asio::read(web, asio::dynamic_buffer(answer), ec);  // to the end of stream: one answer, then closed
    EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\n\r\nToo many connections.\n"), std::string::npos) << answer;
}

}  // namespace
