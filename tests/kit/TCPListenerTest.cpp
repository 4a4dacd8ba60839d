#include "kit/TCPListener.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/TestServers.hpp"

using namespace norvale;
using asio::ip::tcp;

namespace {

const auto loopback = asio::ip::make_address("127.0.0.1");

// What the listener reported, read and written on the queue only.
struct Reports {
    std::vector<std::pair<uint16_t, bool>> createFailures;  // port, final
    std::vector<std::pair<std::optional<uint16_t>, std::optional<uint16_t>>> readies;  // port, taken
    std::vector<std::error_code> failures;
    int accepted = 0;
};

struct ListenerTest : ::testing::Test {
    SerialQueue queue{"test.listener"};
    Reports reports;
    std::shared_ptr<TCPListener> listener;

    void start(TCPListener::Options options) {
        queue.sync([&] {
            TCPListener::Handlers handlers;
            handlers.createFailed = [this](uint16_t port, const std::error_code&, bool final) {
                reports.createFailures.emplace_back(port, final);
            };
            handlers.ready = [this](std::optional<uint16_t> port, std::optional<uint16_t> taken) {
                reports.readies.emplace_back(port, taken);
            };
            handlers.failed = [this](const std::error_code& error) { reports.failures.push_back(error); };
            handlers.accepted = [this](tcp::socket) { ++reports.accepted; };
            listener = TCPListener::make(queue, std::move(options), std::move(handlers));
            listener->start();
        });
    }
    Reports snapshot() {
        return queue.sync([&] { return reports; });
    }
    ~ListenerTest() override {
        queue.sync([&] { listener.reset(); });
    }
};

TEST_F(ListenerTest, TakenPortMovesToAnyPortOnceAndNamesTheTakenOne) {
    asio::io_context io;
    tcp::acceptor taken(io, tcp::endpoint(loopback, 0));
    const uint16_t takenPort = taken.local_endpoint().port();
    start({takenPort, true, loopback});
    ASSERT_TRUE(test::waitUntil([&] { return !snapshot().readies.empty(); }));
    auto r = snapshot();
    ASSERT_EQ(r.readies.size(), 1u);
    ASSERT_TRUE(r.readies[0].first);
    EXPECT_NE(*r.readies[0].first, takenPort);
    EXPECT_EQ(r.readies[0].second, takenPort);
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(TCPListener::fallbackText(47800, 45175), "port 47800 is in use; listening on 45175");

    tcp::socket client(io);
    client.connect(tcp::endpoint(loopback, *r.readies[0].first));
    EXPECT_TRUE(test::waitUntil([&] { return snapshot().accepted == 1; }));
}

TEST_F(ListenerTest, TakenPortWithoutFallbackRetriesUntilItIsFree) {
    asio::io_context io;
    auto taken = std::make_unique<tcp::acceptor>(io, tcp::endpoint(loopback, 0));
    const uint16_t takenPort = taken->local_endpoint().port();
    start({takenPort, false, loopback, std::chrono::milliseconds(20)});
    // Several failed attempts, each reported, and no move to another port.
    ASSERT_TRUE(test::waitUntil([&] { return snapshot().failures.size() >= 2; }));
    EXPECT_EQ(snapshot().failures[0], asio::error::address_in_use);
    EXPECT_TRUE(snapshot().readies.empty());

    taken.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !snapshot().readies.empty(); }));
    EXPECT_EQ(snapshot().readies[0].first, takenPort);
    EXPECT_EQ(snapshot().readies[0].second, std::nullopt);
}

TEST_F(ListenerTest, AddressItCannotBindGivesUpAfterOneTryOnAnyPort) {
    // 192.0.2.1 is reserved for documentation and belongs to no interface here.
    start({47881, true, asio::ip::make_address("192.0.2.1"), std::chrono::milliseconds(20)});
    auto r = snapshot();
    EXPECT_EQ(r.createFailures, (std::vector<std::pair<uint16_t, bool>>{{47881, false}, {0, true}}));
    EXPECT_TRUE(r.failures.empty());
    EXPECT_FALSE(queue.sync([&] { return listener->isListening(); }));
}

TEST_F(ListenerTest, DefaultTakesBothFamiliesAndStopEndsEverything) {
    start({0, true});
    ASSERT_TRUE(test::waitUntil([&] { return !snapshot().readies.empty(); }));
    const uint16_t port = *snapshot().readies[0].first;
    asio::io_context io;
    tcp::socket v4(io), v6(io);
    v4.connect(tcp::endpoint(loopback, port));
    v6.connect(tcp::endpoint(asio::ip::make_address("::1"), port));
    ASSERT_TRUE(test::waitUntil([&] { return snapshot().accepted == 2; }));

    queue.sync([&] { listener->stop(); });
    tcp::socket late(io);
    std::error_code ec;
    late.connect(tcp::endpoint(loopback, port), ec);
    EXPECT_EQ(ec, asio::error::connection_refused);
    EXPECT_EQ(queue.sync([&] { return listener->port(); }), std::nullopt);
}

}  // namespace
