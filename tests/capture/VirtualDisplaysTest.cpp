/*
 * Takes the extended-display service through acquiring, resizing, moving, lingering and removal,
 * with a fake backend in place of the system and a queue whose clock the tests move by hand. The
 * fixture gives the service that same clock, so advancing the queue runs its timers and ages its
 * deadlines together. A test sets the fake's behaviour, starts a request, advances the queue and
 * then reads the answer along with the registry, the fake's records and the captured log lines.
 */
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "capture/FakeVirtualDisplayBackend.hpp"
#include "capture/VirtualDisplays.hpp"
#include "kit/Log.hpp"

using namespace norvale;
using namespace std::chrono_literals;

namespace {

// A main queue driven by the test: work runs only when the test advances it, on the test's thread.
class ManualMainQueue final : public MainQueue {
public:
    std::chrono::steady_clock::time_point now{};

    void post(std::function<void()> work) override { postAfter(Duration::zero(), std::move(work)); }
    // The due time is fixed from the clock at posting. The handle is shared with the queued item,
    // so cancelling it leaves the item in the queue until `advance` reaches and drops it.
    ScheduledWorkHandle postAfter(Duration delay, std::function<void()> work) override {
        auto handle = std::make_shared<ScheduledWork>();
        items_.push_back({now + delay, seq_++, handle, std::move(work)});
        return handle;
    }
    bool isCurrent() const override { return current; }
    DescriptorWatchHandle watchReadable(int, std::function<void()>) override {
        throw std::logic_error("this queue watches no descriptor");
    }

    // Runs everything due up to now + `by`, in time order, moving the clock as it goes.
    void advance(Duration by) {
        const auto end = now + by;
        for (;;) {
            // Equal due times fall back to posting order. The search starts over on every pass
            // because work can post more work: with `by` at 100 ms, an item at 50 ms that posts
            // another 50 ms later gets both run in the same call. Work that keeps reposting itself
            // with no delay would hold this loop forever.
            auto next = std::min_element(items_.begin(), items_.end(), [](auto& a, auto& b) {
                return a.due != b.due ? a.due < b.due : a.seq < b.seq;
            });
            if (next == items_.end() || next->due > end) break;
            // Taken out of the queue before it runs, since work that posts would otherwise change
            // the deque while `next` still points into it.
            auto item = std::move(*next);
            items_.erase(next);
            now = std::max(now, item.due);
            if (!item.handle->isCancelled()) item.work();
        }
        now = end;
    }
    bool current = true;

private:
    struct Item {
        std::chrono::steady_clock::time_point due;
        uint64_t seq;
        ScheduledWorkHandle handle;
        std::function<void()> work;
    };
    std::deque<Item> items_;
    uint64_t seq_ = 0;
};

struct Fixture : ::testing::Test {
    ManualMainQueue queue;
    VirtualDisplayRegistry registry;
    std::shared_ptr<FakeVirtualDisplayBackend> backend = std::make_shared<FakeVirtualDisplayBackend>();
    std::shared_ptr<VirtualDisplays> service;
    int removals = 0;
    std::vector<std::string> logs;

    void SetUp() override {
        service = VirtualDisplays::make(backend, queue, registry, [this] { return queue.now; });
        service->onRemove = [this] { ++removals; };
        setLogSink([this](LogLevel, std::string_view category, std::string_view message) {
            if (category == "extend") logs.emplace_back(message);
        });
    }
    // The sink captures this fixture, so it must be gone before the fixture is.
    void TearDown() override { setLogSink(nullptr); }

    static ExtendRequest request(int64_t session, std::string device, int64_t w, int64_t h, bool hiDPI = false,
                                 std::optional<ExtendSide> side = std::nullopt) {
        return {session, std::move(device), "Tablet", w, h, hiDPI, side};
    }
    // Acquires; the answer lands in the returned holder whenever it comes.
    std::shared_ptr<std::optional<ExtendResult>> start(const ExtendRequest& r) {
        auto holder = std::make_shared<std::optional<ExtendResult>>();
        // The callback shares ownership of the holder, so it can answer during the call or long
        // after `start` has returned. An empty holder means no answer yet.
        service->acquire(r, [holder](ExtendResult answer) { *holder = std::move(answer); });
        return holder;
    }
    // Acquires and lets the main queue run for `wait`.
    std::optional<ExtendResult> acquire(const ExtendRequest& r, MainQueue::Duration wait = 0ms) {
        auto holder = start(r);
        queue.advance(wait);
        return *holder;
    }
    // Records a failure and returns 0 when there is no id, so calling it and ignoring the result
    // still checks that the request succeeded.
    static uint32_t idOf(const std::optional<ExtendResult>& r) {
        EXPECT_TRUE(r && std::holds_alternative<uint32_t>(*r));
        return r && std::holds_alternative<uint32_t>(*r) ? std::get<uint32_t>(*r) : 0;
    }
    static std::string failureOf(const std::optional<ExtendResult>& r) {
        EXPECT_TRUE(r && std::holds_alternative<ExtendError>(*r));
        return r && std::holds_alternative<ExtendError>(*r) ? std::get<ExtendError>(*r).message() : "";
    }
    bool logged(const std::string& part) const {
        for (const auto& l : logs)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

TEST_F(Fixture, CreatesSelectsModeAndRegisters) {
    uint32_t id = idOf(acquire(request(1, "Dev-1", 1280, 800, true)));
    EXPECT_TRUE(registry.contains(id));
    const auto& made = backend->made.at(0);
    // Both limits come from the longer edge in pixels: 1280 × 2 = 2560. The height limit is
    // therefore not 800 × 2 = 1600.
    EXPECT_EQ(made.descriptor.maxPixelsWide, 2560);
    EXPECT_EQ(made.descriptor.maxPixelsHigh, 2560);
    // The millimetres agree with the real pixel size at 220 pixels per inch: 2560 / 220 × 25.4 =
    // 295.56 and 1600 / 220 × 25.4 = 184.73.
    EXPECT_NEAR(made.descriptor.sizeInMillimeters.width, 295.56, 0.01);
    EXPECT_NEAR(made.descriptor.sizeInMillimeters.height, 184.73, 0.01);
    EXPECT_EQ(made.descriptor.vendorID, 0x3A91u);
    EXPECT_EQ(made.descriptor.productID, 23829u);
    EXPECT_EQ(made.descriptor.serialNumber, VirtualDisplays::serial("dev-1"));
    EXPECT_EQ(made.applied.at(0), (VirtualDisplaySettings{true, {{1280, 800, 60}}}));
    EXPECT_EQ(service->entry("DEV-1")->generation, 0);
    EXPECT_TRUE(logged("created for Tablet: 1280x800@2x"));
}

// The serial is the 32-bit FNV-1a hash of the device name with letter case ignored, and a hash of
// 0 is replaced by 1.
TEST_F(Fixture, SerialNumbers) {
    EXPECT_EQ(VirtualDisplays::serial(""), 2166136261u);
    EXPECT_EQ(VirtualDisplays::serial("a"), 0xe40c292cu);
    EXPECT_EQ(VirtualDisplays::serial("ABC"), VirtualDisplays::serial("abc"));
    // Four bytes whose FNV-1a hash is 0.
    EXPECT_EQ(VirtualDisplays::serial(std::string("\xcc\x24\x31\xc4", 4)), 1u);
}

TEST_F(Fixture, ReuseResizeAndRecreateFollowTheLatestRequest) {
    uint32_t first = idOf(acquire(request(1, "dev", 1280, 800)));
    // Smaller: reused and resized.
    EXPECT_EQ(idOf(acquire(request(1, "DEV", 1024, 768))), first);
    EXPECT_TRUE(logged("1024x768 (resized)"));
    // Reusing the display for a changed request raises its generation, which is how an older,
    // still pending selection comes to be overtaken.
    EXPECT_EQ(service->entry("dev")->generation, 1);
    EXPECT_EQ(backend->made.size(), 1u);
    // 1280 again needs more than the 1024 of the latest request: a new display.
    uint32_t second = idOf(acquire(request(1, "dev", 1280, 800)));
    EXPECT_NE(second, first);
    EXPECT_FALSE(registry.contains(first));
    EXPECT_FALSE(backend->find(first)->alive);
    EXPECT_EQ(service->entry("dev")->generation, 0);
    EXPECT_EQ(removals, 1);
    // hiDPI 1024x768 needs 2048 pixels against 1280: replaced.
    uint32_t third = idOf(acquire(request(1, "dev", 1024, 768, true)));
    EXPECT_NE(third, second);
    // Same request again: reused, nothing resized or moved, complete at once.
    auto again = acquire(request(1, "dev", 1024, 768, true));
    EXPECT_EQ(idOf(again), third);
    EXPECT_EQ(backend->find(third)->applied.size(), 1u);
    EXPECT_EQ(backend->made.size(), 3u);
}

TEST_F(Fixture, MovingPlacesAgain) {
    uint32_t id = idOf(acquire(request(1, "dev", 1280, 800, false, ExtendSide::right)));
    EXPECT_EQ(backend->displays.at(id).origin, (Point{1512, 91}));
    idOf(acquire(request(1, "dev", 1280, 800, false, ExtendSide::left)));
    EXPECT_TRUE(logged("1280x800 (moving), left"));
    // x is minus the display's own width, so its right edge meets x = 0.
    EXPECT_EQ(backend->displays.at(id).origin, (Point{-1280, 91}));
    // The same side again: already there, no configuration.
    size_t moves = backend->moves.size();
    idOf(acquire(request(1, "dev", 1280, 800, false, ExtendSide::left)));
    EXPECT_EQ(backend->moves.size(), moves);
    EXPECT_TRUE(logged("is already left of display 1"));
}

TEST_F(Fixture, PlacementPutsBackWhatTheSystemShifted) {
    backend->displays[2] = Rect(1512, 0, 1920, 1080);
    // This fake system shifts the third display right when the new one appears.
    backend->modeDelay = 1;
    service->acquire(request(1, "dev", 1280, 800, false, ExtendSide::right), [](ExtendResult) {});
    // 1512 + 1280 = 2792, a shift by the new display's width. The service can put display 2 back
    // only if it noted the origin before this point, so this line must follow `acquire`.
    backend->displays[2].origin = {2792, 0};
    queue.advance(100ms);
    ASSERT_FALSE(backend->moves.empty());
    EXPECT_EQ(backend->moves.back().at(2), (Point{1512, 0}));
    // Display 100 is the new one. It goes to the right of display 2 as put back: 1512 + 1920 =
    // 3432.
    EXPECT_EQ(backend->moves.back().at(100), (Point{3432, 91}));
    EXPECT_TRUE(logged("; put back display(s) the system had moved: 2"));
}

TEST_F(Fixture, ModeSelectionPollsThenKeepsTheSystemsMode) {
    backend->modeDelay = 5;
    auto offered = start(request(1, "dev", 1280, 800));
    queue.advance(400ms);
    EXPECT_FALSE(*offered);
    queue.advance(100ms);
    ASSERT_TRUE(*offered);
    uint32_t id = idOf(*offered);
    EXPECT_EQ(backend->displays.at(id).size, (Size{1280, 800}));

    // A mode that is never offered ends the wait between 1.9 s and 2.1 s. That counts as success:
    // the display stays at 640x480 and its id is returned.
    backend->modeDelay = -1;
    auto never = start(request(2, "other", 1024, 768));
    queue.advance(1900ms);
    EXPECT_FALSE(*never);
    queue.advance(200ms);
    uint32_t other = idOf(*never);
    EXPECT_TRUE(logged("never offered 1024x768; keeping its own mode"));
    EXPECT_EQ(backend->displays.at(other).size, (Size{640, 480}));
}

TEST_F(Fixture, SupersededSelectionFailsAndTheNewOneWins) {
    backend->modeDelay = 3;
    auto first = start(request(1, "dev", 1280, 800));
    auto second = start(request(1, "dev", 1024, 768));  // reuse: the generation moves on
    queue.advance(1s);
    // The overtaken request gets the removal message even though its display lives on and serves
    // the second one.
    EXPECT_EQ(failureOf(*first), "The extended display was removed.");
    EXPECT_EQ(idOf(*second), backend->made.at(0).id);
}

TEST_F(Fixture, Failures) {
    backend->available = false;
    auto r = acquire(request(1, "dev", 1280, 800));
    ASSERT_TRUE(r && std::holds_alternative<ExtendError>(*r));
    EXPECT_EQ(std::get<ExtendError>(*r).kind(), ExtendError::Kind::unsupported);

    auto fresh = VirtualDisplays::make(std::make_shared<FakeVirtualDisplayBackend>(), queue, registry,
                                       [this] { return queue.now; });
    EXPECT_TRUE(fresh->isAvailable());
    service = fresh;
    backend = std::make_shared<FakeVirtualDisplayBackend>();
    service = VirtualDisplays::make(backend, queue, registry, [this] { return queue.now; });
    backend->failCreate = true;
    EXPECT_EQ(failureOf(acquire(request(1, "dev", 1280, 800))), "The system didn’t create the extended display.");
    backend->failCreate = false;
    backend->refuseSettings = true;
    EXPECT_EQ(failureOf(acquire(request(1, "dev", 1280, 800))), "The system didn’t accept the extended display’s size.");
    // The display existed before its settings were refused, so the failure has to tear it down as
    // well as leave no entry.
    EXPECT_FALSE(backend->made.back().alive);
    EXPECT_EQ(service->entry("dev"), nullptr);
    backend->refuseSettings = false;
    idOf(acquire(request(1, "dev", 1280, 800)));
    backend->refuseSettings = true;
    EXPECT_EQ(failureOf(acquire(request(1, "dev", 1024, 768))), "The extended display couldn’t be resized.");
    // A failed resize keeps the entry, which already holds the new request.
    EXPECT_EQ(service->entry("dev")->request.width, 1024);
}

TEST_F(Fixture, LingerReconnectAndRelease) {
    uint32_t id = idOf(acquire(request(1, "dev", 1280, 800)));
    // An older session of the device gives nothing up.
    service->release("dev", 7, 0);
    EXPECT_TRUE(registry.contains(id));

    service->release("DEV", 1, 30);
    EXPECT_TRUE(logged("kept for 30 s in case Tablet reconnects"));
    queue.advance(29s);
    EXPECT_TRUE(registry.contains(id));
    // The device's next session takes the display over within the 30 s.
    EXPECT_EQ(idOf(acquire(request(2, "dev", 1280, 800))), id);
    // Well past the first 30 s deadline, which shows that the takeover called off the pending
    // removal.
    queue.advance(60s);
    EXPECT_TRUE(registry.contains(id));
    EXPECT_EQ(removals, 0);
    // The old session's late release no longer counts.
    service->release("dev", 1, 0);
    EXPECT_TRUE(registry.contains(id));

    service->release("dev", 2, 30);
    queue.advance(30s);
    EXPECT_FALSE(registry.contains(id));
    EXPECT_FALSE(backend->find(id)->alive);
    EXPECT_EQ(removals, 1);
    EXPECT_TRUE(logged("extended display " + std::to_string(id) + " removed"));
}

TEST_F(Fixture, LingeringReleaseAbortsAPendingSelection) {
    backend->modeDelay = 5;
    auto pending = start(request(1, "dev", 1280, 800));
    service->release("dev", 1, 30);
    // Long enough for the selection to have finished at about 500 ms, yet short of the 30 s
    // linger, so the entry is still there.
    queue.advance(1s);
    EXPECT_EQ(failureOf(*pending), "The extended display was removed.");
    EXPECT_NE(service->entry("dev"), nullptr);
}

TEST_F(Fixture, TerminationAndRemoveAll) {
    uint32_t a = idOf(acquire(request(1, "a", 1280, 800)));
    uint32_t b = idOf(acquire(request(2, "b", 1280, 800)));
    uint32_t c = idOf(acquire(request(3, "c", 1280, 800)));
    backend->terminate(b);
    EXPECT_TRUE(registry.contains(b));  // handled on the main queue
    queue.advance(0ms);
    EXPECT_FALSE(registry.contains(b));
    EXPECT_EQ(service->entry("b"), nullptr);
    EXPECT_EQ(removals, 1);
    // Removal takes effect inside the call, without advancing the queue. One termination plus two
    // displays here makes 3.
    service->removeAll();
    EXPECT_FALSE(registry.contains(a));
    EXPECT_FALSE(registry.contains(c));
    EXPECT_EQ(removals, 3);
}

// An abandon counts only while its request is the display's latest. The second request is smaller,
// so it reuses the display and `id` stays valid for both checks.
TEST_F(Fixture, AbandonRemovesOnlyTheDisplayOfThatRequest) {
    auto asked = request(1, "dev", 1280, 800);
    uint32_t id = idOf(acquire(asked));
    auto replaced = request(1, "dev", 1024, 768);
    idOf(acquire(replaced));
    service->abandon(asked);  // an older answer: the display now serves the newer request
    EXPECT_TRUE(registry.contains(id));
    service->abandon(replaced);
    EXPECT_FALSE(registry.contains(id));
    EXPECT_EQ(removals, 1);
}

TEST_F(Fixture, OnlyFromTheMainQueue) {
    queue.current = false;
    EXPECT_THROW(service->acquire(request(1, "dev", 1280, 800), [](ExtendResult) {}), std::logic_error);
    EXPECT_THROW(service->release("dev", 1, 0), std::logic_error);
}
