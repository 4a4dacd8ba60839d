// Floods from 127.0.0.2 beside a real device or browser on 127.0.0.1: the real one gets in while the
// flood goes on, the flood's own connections are the ones closed, and signed-in sessions stay.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "kit/ClientHandshake.hpp"
#include "kit/Framing.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "server/WebGateway.hpp"
#include "support/CapturedLog.hpp"
#include "support/HostFixture.hpp"
#include "support/LoopbackPeer.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using test::LoopbackPeer;
namespace fs = std::filesystem;

namespace {

constexpr const char* attacker = "127.0.0.2";
constexpr const char* real = "127.0.0.1";

std::string framedHello(const std::string& id) {
    ClientHandshake hello(id, "Flood", "ios", "iPhone15,2", "1.0", EphemeralKeyPair(), NorvaleCrypto::randomBytes(32),
                          NorvaleCrypto::randomBytes(32));
    auto framed = Framing::encode(hello.helloData);
    return {framed.begin(), framed.end()};
}

bool stillReady(test::HostFixture& host, const std::string& deviceID) {
    auto sessions = host.latest().sessions;
    return std::any_of(sessions.begin(), sessions.end(), [&](const SessionSnapshot& s) {
        return s.deviceID == deviceID && s.phase == SessionSnapshot::Phase::connected;
    });
}

TEST(HostFlood, IdleConnectionsFromOneAddressNeverKeepADeviceOut) {
    test::HostFixture host;
    host.start();
    auto keptToken = host.trustDevice("kept");
    auto kept = host.signedInByToken("kept", keptToken);

    std::vector<std::unique_ptr<LoopbackPeer>> flood;
    for (int i = 0; i < 40; ++i) {
        flood.push_back(std::make_unique<LoopbackPeer>(attacker, host.port));
        ASSERT_TRUE(flood.back()->connected());
    }
    // The host keeps the flood's newest four and closed the rest.
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(flood.begin(), flood.end() - 4, [](const auto& p) { return p->closedByPeer(); });
    }));
    for (auto it = flood.end() - 4; it != flood.end(); ++it) EXPECT_FALSE((*it)->closedByPeer());

    auto token = host.trustDevice("real");
    auto device = host.signedInByToken("real", token);
    // An attacker that reopens only pushes out its own connections.
    for (int i = 0; i < 40; ++i) flood.push_back(std::make_unique<LoopbackPeer>(attacker, host.port));
    auto secondToken = host.trustDevice("second");
    auto second = host.signedInByToken("second", secondToken);
    EXPECT_TRUE(host.waitFor([&](const ServerSnapshot& s) { return s.authenticated().size() == 3; }));
    EXPECT_TRUE(stillReady(host, "kept"));
    EXPECT_TRUE(stillReady(host, "real"));
}

TEST(HostFlood, HellosThatNeverSignInLeaveTheRealDeviceAnswered) {
    test::CapturedLog log;
    test::HostFixture host;
    host.start();
    auto keptToken = host.trustDevice("kept");
    auto kept = host.signedInByToken("kept", keptToken);
    ASSERT_TRUE(host.waitFor([](const ServerSnapshot& s) { return s.authenticated().size() == 1; }));
    size_t sentBefore = 0;
    {
        std::lock_guard lock(host.mutex);
        sentBefore = host.snapshots.size();
    }

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::unique_ptr<LoopbackPeer>> held;
            for (int i = 0; i < 150 && !stop; ++i) {
                held.push_back(std::make_unique<LoopbackPeer>(attacker, host.port));
                if (held.back()->send(framedHello("flood-" + std::to_string(t) + "-" + std::to_string(i)))) ++sent;
                if (held.size() > 8) held.erase(held.begin());
            }
        });
    ASSERT_TRUE(test::waitUntil([&] { return sent > 100; }));
    for (int round = 0; round < 3; ++round) {
        auto id = "real-" + std::to_string(round);
        auto token = host.trustDevice(id);
        auto device = host.signedInByToken(id, token);
        EXPECT_TRUE(host.waitFor([&](const ServerSnapshot& s) {
            return std::any_of(s.sessions.begin(), s.sessions.end(), [&](const SessionSnapshot& x) {
                return x.deviceID == id && x.phase == SessionSnapshot::Phase::connected;
            });
        }));
    }
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_TRUE(stillReady(host, "kept"));

    // The views were sent nothing of the flood, only each real device coming and going.
    {
        std::lock_guard lock(host.mutex);
        const std::vector<ServerSnapshot> toViews(host.snapshots.begin() + long(sentBefore), host.snapshots.end());
        EXPECT_LE(toViews.size(), 2u * 3);
        const auto showsFlood = [](const ServerSnapshot& s) {
            return std::any_of(s.sessions.begin(), s.sessions.end(),
                               [](const SessionSnapshot& x) { return x.deviceID.starts_with("flood-"); });
        };
        EXPECT_EQ(std::count_if(toViews.begin(), toViews.end(), showsFlood), 0);
    }

    // Refused hellos are folded: one line in full, then a count a second.
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard l(log.m);
        return log.text.find("more handshakes refused from 127.0.0.2 in the last second") != std::string::npos;
    }));
    EXPECT_LE(log.count("too many handshakes, refused"), 1 + log.count("more handshakes refused from 127.0.0.2"));
}

TEST(HostFlood, HellosGivenUpWhileTheyWaitedCostTheirAddressNothing) {
    // The address's share: one hello at once, the next after 3 s, none promised further out than 5 s.
    test::HostFixture host([](AppConfig& c) {
        c.handshakeBurst = 4;
        c.handshakeInterval = 0.75;
    });
    host.start();
    // The server's own table: the views are never shown a session that has not signed in.
    auto sessions = [&](size_t count) {
        return host.waitOnHost([count](const ServerSnapshot& s) { return s.sessions.size() == count; });
    };
    LoopbackPeer first(attacker, host.port);
    ASSERT_TRUE(first.send(framedHello("first")));
    ASSERT_TRUE(first.answered());

    // A device that keeps giving up before its turn: each try is told to wait, and leaves.
    for (int i = 0; i < 6; ++i) {
        auto quitter = std::make_unique<LoopbackPeer>(attacker, host.port);
        ASSERT_TRUE(quitter->send(framedHello("quitter-" + std::to_string(i))));
        ASSERT_TRUE(sessions(2));
        quitter.reset();
        ASSERT_TRUE(sessions(1));
    }
    // Its next try is answered after its wait, not refused.
    LoopbackPeer device(attacker, host.port);
    ASSERT_TRUE(device.send(framedHello("device")));
    EXPECT_TRUE(device.answered());
}

TEST(HostFlood, HellosFromFiftyAddressesLeaveAPairedDeviceAndANewOneTheirTurns) {
    test::HostFixture host;
    host.start();
    // The paired device signed in from its address before the crowd came.
    auto token = host.trustDevice("paired");
    host.signedInByToken("paired", token).reset();

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::unique_ptr<LoopbackPeer>> held;
            // Bounded in count as well as in time.
            for (int i = 0; i < 2000 && !stop; ++i) {
                auto source = "127.0.0." + std::to_string(10 + (t + 8 * i) % 50);
                held.push_back(std::make_unique<LoopbackPeer>(source.c_str(), host.port));
                if (held.back()->send(framedHello("crowd-" + std::to_string(t) + "-" + std::to_string(i)))) ++sent;
                if (held.size() > 8) held.erase(held.begin());
                // Far more than the host's rate of handshakes, yet few enough that this build keeps
                // up with the connections: a backlog of them would only slow everyone alike.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    // Well past the host's burst: every hello now would find the shared bucket empty.
    ASSERT_TRUE(test::waitUntil([&] { return sent > 200; }));

    // Each is answered "auth_ok".
    for (int round = 0; round < 3; ++round) host.signedInByToken("paired", token).reset();
    // A new device on an address the host never saw pairs by the QR code.
    test::Device newcomer(host.client, host.port, "newcomer", "127.0.0.200");
    ASSERT_TRUE(newcomer.hello());
    newcomer.authQR(host.qrSecret());
    EXPECT_TRUE(newcomer.expect<AuthOK>("auth_ok"));

    stop = true;
    for (auto& t : threads) t.join();
}

class GatewayFlood : public ::testing::Test {
protected:
    static constexpr size_t bigSize = 20 * 1024 * 1024;
    test::TempDir dir;
    fs::path root = fs::path(dir.path()) / "web";
    std::string big;
    SerialQueue queue{"test.web"};
    std::shared_ptr<WebGateway> gateway;
    uint16_t port = 0;

    void SetUp() override {
        fs::create_directories(root);
        std::ofstream(root / "index.html") << "<p>hello</p>";
        std::mt19937 random(7);
        big.resize(bigSize);
        for (auto& c : big) c = char(random());
        std::ofstream(root / "big.bin", std::ios::binary) << big;
        queue.sync([&] {
            WebGateway::HostInfo info{1, "id", "Studio", "Linux PC", "1.2.3", "/ws"};
            gateway = WebGateway::make(queue, root, info, {.headTimeout = std::chrono::minutes(10)},
                                       asio::ip::make_address("127.0.0.1"));
            gateway->start(0);
        });
        ASSERT_TRUE(test::waitUntil([&] { return queue.sync([&] { return gateway->state().listening; }); }));
        port = queue.sync([&] { return *gateway->state().port; });
    }
    void TearDown() override {
        queue.sync([&] {
            gateway->stop();
            gateway.reset();
        });
    }

    std::string request(const std::string& path) const {
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    }
    // The page, fetched by a browser on the real device's address.
    bool pageAnswers() {
        LoopbackPeer browser(real, port);
        if (!browser.send(request("/connect/"))) return false;
        auto raw = browser.readToEnd();
        return raw && raw->starts_with("HTTP/1.1 200 OK\r\n") && raw->ends_with("<p>hello</p>");
    }
    static size_t residentBytes() {
        std::ifstream statm("/proc/self/statm");
        size_t pages = 0, resident = 0;
        statm >> pages >> resident;
        return resident * size_t(::sysconf(_SC_PAGESIZE));
    }
};

TEST_F(GatewayFlood, SlowHeadsFromOneAddressLeaveThePageAnswered) {
    std::vector<std::unique_ptr<LoopbackPeer>> flood;
    for (int i = 0; i < 100; ++i) {
        flood.push_back(std::make_unique<LoopbackPeer>(attacker, port));
        ASSERT_TRUE(flood.back()->send("G"));
    }
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(flood.begin(), flood.end() - WebGateway::maxPendingPerAddress,
                           [](const auto& p) { return p->closedByPeer(); });
    }));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pageAnswers()) << i;
    EXPECT_EQ(queue.sync([&] { return gateway->pendingCount(); }), WebGateway::maxPendingPerAddress);
    for (auto it = flood.end() - WebGateway::maxPendingPerAddress; it != flood.end(); ++it)
        EXPECT_FALSE((*it)->closedByPeer());
}

TEST_F(GatewayFlood, LargeFilesGoOutInChunksToReadersThatNeverRead) {
    const size_t before = residentBytes();
    // A reader of our own that takes its time, then the flood that never reads.
    LoopbackPeer slow(real, port, 4096);
    ASSERT_TRUE(slow.send(request("/connect/big.bin")));
    std::vector<std::unique_ptr<LoopbackPeer>> flood;
    for (int i = 0; i < 70; ++i) {
        flood.push_back(std::make_unique<LoopbackPeer>(attacker, port, 4096));
        ASSERT_TRUE(flood.back()->send(request("/connect/big.bin")));
    }
    ASSERT_TRUE(test::waitUntil(
        [&] { return queue.sync([&] { return gateway->answeringCount(); }) == 1 + WebGateway::maxOpenPerAddress; }));
    EXPECT_TRUE(pageAnswers());
    // Whole files for 33 answers would be 660 MB; chunks are a few megabytes.
    EXPECT_LT(residentBytes(), before + 64 * 1024 * 1024);
    // The flood's oldest made way: its answer ends short.
    auto cut = flood.front()->readToEnd();
    ASSERT_TRUE(cut);
    EXPECT_LT(cut->size(), bigSize);

    auto raw = slow.readToEnd();
    ASSERT_TRUE(raw);
    auto end = raw->find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(raw->substr(0, end).find("Content-Length: " + std::to_string(bigSize)), std::string::npos);
    EXPECT_TRUE(raw->compare(end + 4, std::string::npos, big) == 0) << "the file arrived damaged";
}

}  // namespace
