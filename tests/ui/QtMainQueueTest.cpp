#include "ui/QtMainQueue.hpp"

#include <QEventLoop>
#include <algorithm>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "UiTest.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until `done` holds or a generous limit passes.
bool runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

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
    ASSERT_TRUE(runUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(onMain);
}

TEST(QtMainQueueTest, DelayedWorkRunsLaterUnlessCancelled) {
    QtMainQueue queue;
    std::vector<std::string> ran;
    auto kept = queue.postAfter(30ms, [&] { ran.push_back("kept"); });
    auto dropped = queue.postAfter(10ms, [&] { ran.push_back("dropped"); });
    dropped->cancel();
    std::thread([&] { queue.postAfter(5ms, [&] { ran.push_back("from worker"); }); }).join();
    queue.post([&] { ran.push_back("now"); });
    ASSERT_TRUE(runUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran.front(), "now");
    EXPECT_EQ(ran.back(), "kept");
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "dropped"), 0);
}

}  // namespace
