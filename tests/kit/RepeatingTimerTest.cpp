/*
 * Checks that a RepeatingTimer can be stopped, restarted and destroyed by code on its own queue,
 * even from inside a tick. Once a timer is started, the tests touch it and the variables its ticks
 * write on that queue only, so no lock is needed. The test thread learns the outcome by polling
 * through the queue.
 */
#include "kit/RepeatingTimer.hpp"

#include <gtest/gtest.h>

#include <future>

#include "kit/MainQueue.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace std::chrono_literals;

namespace {

// Counts ticks until the third, which stops the timer from inside its own tick; a marker queued
// well after the next tick would have been due shows that none came.
template <typename Queue, typename OnQueue> void stopsFromItsOwnTick(Queue& queue, OnQueue onQueue) {
    std::unique_ptr<RepeatingTimer> timer;
    int ticks = 0;
    onQueue([&] {
        timer = std::make_unique<RepeatingTimer>(queue);
        timer->start(0ms, 2ms, [&] {
            if (++ticks == 3) timer->stop();
        });
    });
    ASSERT_TRUE(test::waitUntil([&] { return onQueue([&] { return ticks == 3 && !timer->isRunning(); }); }));
    std::promise<int> later;
    // 30 ms covers about fifteen periods of 2 ms, so a timer still running would have pushed the
    // count past 3.
    onQueue([&] { queue.postAfter(30ms, [&] { later.set_value(ticks); }); });
    EXPECT_EQ(later.get_future().get(), 3);
    onQueue([&] { timer.reset(); });
}

TEST(RepeatingTimer, RepeatsUntilStoppedOnEitherKindOfQueue) {
    SerialQueue serial("test.timer");
    stopsFromItsOwnTick(serial, [&](auto work) { return serial.sync(work); });

    AsioMainQueue main;
    main.runInBackground();
    stopsFromItsOwnTick(main, [&](auto work) {
        using R = decltype(work());
        // Gives this queue a blocking call like sync. It must come from another thread: on the
        // queue itself, get() would block the thread that has to run the task.
        std::packaged_task<R()> task(work);
        auto result = task.get_future();
        main.post([&] { task(); });
        return result.get();
    });
    main.stop();
}

TEST(RepeatingTimer, RestartDropsTheOldScheduleEvenWhenItIsDue) {
    SerialQueue queue("test.timer");
    std::unique_ptr<RepeatingTimer> timer;
    std::vector<char> seen;
    queue.sync([&] {
        timer = std::make_unique<RepeatingTimer>(queue);
        timer->start(0ms, 1h, [&] { seen.push_back('a'); });
        // Both starts share one block on the queue, so the first schedule is already due but
        // cannot tick before it is replaced.
        timer->start(0ms, 1h, [&] { seen.push_back('b'); });
    });
    ASSERT_TRUE(test::waitUntil([&] { return queue.sync([&] { return !seen.empty(); }); }));
    std::promise<void> drained;
    // Runs behind whatever is already queued, so a leftover 'a' tick would be seen by the check
    // below.
    queue.post([&] { drained.set_value(); });
    drained.get_future().get();
    queue.sync([&] {
        EXPECT_EQ(seen, std::vector<char>{'b'});
        timer.reset();
    });
}

TEST(RepeatingTimer, OwnerMayDestroyItInsideATick) {
    SerialQueue queue("test.timer");
    auto timer = std::make_unique<RepeatingTimer>(queue);
    bool ticked = false;
    queue.sync([&] {
        timer->start(0ms, 1ms, [&] {
            ticked = true;
            timer.reset();
        });
    });
    ASSERT_TRUE(test::waitUntil([&] { return queue.sync([&] { return ticked && !timer; }); }));
}

}  // namespace
