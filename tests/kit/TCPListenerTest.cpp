#include "kit/TCPListener.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "support/CapturedLog.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using asio::ip::tcp;

namespace {
std::atomic<bool> starving{false};
}  // namespace

// The undefined-behaviour sanitizer checks a virtual call on a type it has not cached yet by asking
// the kernel, through a pipe, whether the object is readable. In a process without a free
// descriptor that question fails and every such call would be reported as a bad object. While the
// test starves this process on purpose the check is skipped; at any other time it runs as usual.
extern "C" {
using TypeCacheMissHandler = void (*)(void*, void*, void*);
void __ubsan_handle_dynamic_type_cache_miss_abort(void* data, void* pointer, void* hash) {
    static auto checked =
        reinterpret_cast<TypeCacheMissHandler>(::dlsym(RTLD_NEXT, "__ubsan_handle_dynamic_type_cache_miss_abort"));
    if (!starving && checked) checked(data, pointer, hash);
}
}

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

// Takes every descriptor this process may still open, under a lowered limit, until release().
struct DescriptorFamine {
    rlimit saved{};
    std::vector<int> held;
    DescriptorFamine() {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        rlimit lowered = saved;
        lowered.rlim_cur = rlim_t(highest) + 16;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        starving = true;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
        EXPECT_EQ(errno, EMFILE);
    }
    void release() {
        for (int fd : held) ::close(fd);
        held.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved);
        starving = false;
    }
    ~DescriptorFamine() { release(); }
};

TEST_F(ListenerTest, OutOfDescriptorsPausesAcceptingOnTheSamePortAndResumes) {
    test::CapturedLog log;
    start({0, true, loopback});
    ASSERT_TRUE(test::waitUntil([&] { return !snapshot().readies.empty(); }));
    const uint16_t port = *snapshot().readies[0].first;
    asio::io_context io;
    tcp::socket waiting(io);
    waiting.open(tcp::v4());  // its descriptor is taken before the famine
    DescriptorFamine famine;
    waiting.connect(tcp::endpoint(loopback, port));
    ASSERT_TRUE(test::waitUntil([&] { return log.count("accepting again shortly") == 1; }));
    EXPECT_EQ(snapshot().accepted, 0);
    famine.release();

    // The connection that waited in the backlog is taken, then new ones, on the same socket.
    ASSERT_TRUE(test::waitUntil([&] { return snapshot().accepted == 1; }));
    tcp::socket later(io);
    later.connect(tcp::endpoint(loopback, port));
    ASSERT_TRUE(test::waitUntil([&] { return snapshot().accepted == 2; }));
    auto r = snapshot();
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(r.readies.size(), 1u);
    EXPECT_EQ(log.count("accepting again shortly"), 1u);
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
