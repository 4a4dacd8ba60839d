#include "ui/shell/QtMainQueue.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QEventLoop>
#include <map>
#include <string>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "UiTest.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using test::runEventsUntil;
using namespace std::chrono_literals;

namespace {

TEST(QtMainQueueTest, RunsWorkFromAnyThreadOnTheEventLoopInOrder) {
    QtMainQueue queue;
    EXPECT_TRUE(queue.isCurrent());
    std::vector<int> order;
    std::atomic<bool> onMain{true};
    std::thread worker([&] {
        EXPECT_FALSE(queue.isCurrent());
        for (int i = 0; i < 5; ++i) {
            queue.post([&, i] {
                onMain = onMain && queue.isCurrent();
                order.push_back(i);
            });
        }
    });
    worker.join();
    EXPECT_TRUE(order.empty());  // nothing runs inline
    ASSERT_TRUE(runEventsUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(onMain);
}

TEST(QtMainQueueTest, DelayedWorkRunsNoEarlierThanAskedUnlessCancelled) {
    QtMainQueue queue;
    using Clock = std::chrono::steady_clock;
    std::map<std::string, Clock::duration> waited;
    auto track = [&](const std::string& name, Clock::time_point posted) {
        return [&, name, posted] { waited[name] = Clock::now() - posted; };
    };
    auto kept = queue.postAfter(30ms, track("kept", Clock::now()));
    auto dropped = queue.postAfter(10ms, track("dropped", Clock::now()));
    dropped->cancel();
    std::thread([&] {
        auto fromWorker = queue.postAfter(20ms, track("from worker", Clock::now()));
        auto cancelledOnWorker = queue.postAfter(5ms, track("cancelled on worker", Clock::now()));
        cancelledOnWorker->cancel();
    }).join();
    queue.post(track("now", Clock::now()));
    ASSERT_TRUE(runEventsUntil([&] { return waited.size() == 3; }));
    EXPECT_GE(waited["kept"], 30ms);
    EXPECT_GE(waited["from worker"], 20ms);
    EXPECT_TRUE(waited.count("now"));
    // Give the cancelled ones every chance to run: they never do.
    auto late = queue.postAfter(60ms, track("late", Clock::now()));
    ASSERT_TRUE(runEventsUntil([&] { return waited.count("late") == 1; }));
    EXPECT_EQ(waited.count("dropped"), 0u);
    EXPECT_EQ(waited.count("cancelled on worker"), 0u);
}

// A watched descriptor is read on the event loop whenever something comes, until the watch is
// dropped, also from within its own call; the descriptor stays the caller's, open.
TEST(QtMainQueueTest, WatchesADescriptorUntilTheWatchIsDropped) {
    QtMainQueue queue;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    int calls = 0;
    DescriptorWatchHandle watch = queue.watchReadable(fds[0], [&] {
        char byte;
        while (::read(fds[0], &byte, 1) == 1) {
        }
        if (++calls == 2) watch.reset();
    });
    for (int wanted : {1, 2, 3}) {
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
        // The third write is given a moment to be read, which it never is.
        runEventsUntil([&] { return calls >= wanted; }, wanted < 3 ? 10000 : 100);
        EXPECT_EQ(calls, std::min(wanted, 2)) << "after write " << wanted;
    }
    EXPECT_NE(::fcntl(fds[0], F_GETFD), -1);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(QtMainQueueTest, WorkNotRunWhenTheQueueGoesIsReleasedWithIt) {
    // What the work holds (windows, widgets) must go while the application is still there.
    auto held = std::make_shared<int>(0);
    {
        QtMainQueue queue;
        queue.post([held] {});
        queue.postAfter(10s, [held] {});
        std::thread([&] { queue.postAfter(10s, [held] {}); }).join();
        EXPECT_EQ(held.use_count(), 4);
    }
    EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
