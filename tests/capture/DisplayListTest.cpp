/*
 * Fabricated monitor readings and display lists go through the steps that name, order and place
 * displays, and the results are compared with expected lists. Most of these steps are plain
 * functions from one list to another. The manager tests add state: a provider lambda reads a local
 * list by reference, so a test changes that list, calls reload() and checks whether the change
 * callback ran. One test sends the reload through a real queue on a background thread. The last
 * one checks window sets kept per owner, which also report real changes only.
 */
#include <gtest/gtest.h>

#include "capture/CaptureExclusions.hpp"
#include "capture/DisplayManager.hpp"
#include "capture/DisplayQuery.hpp"
#include "capture/ExtendPlacement.hpp"

namespace norvale {
namespace {

// The defaults describe a monitor with no EDID name on a connector that is not a built-in panel,
// so it ends up with a numbered name.
MonitorReading monitor(uint32_t id, int x, int y, int w, int h, bool primary = false, std::string connector = "DP-1",
                       std::optional<std::string> edid = std::nullopt) {
    return {id, x, y, w, h, primary, std::move(connector), std::move(edid)};
}

// Pixel size is copied from the bounds, so these displays have a scale of 1. The side stays unset;
// working it out is the job of withSides.
DisplayDescriptor descriptor(uint32_t id, Rect bounds, bool isMain = false, bool isExtended = false) {
    DisplayDescriptor d;
    d.id = id;
    d.name = "D" + std::to_string(id);
    d.bounds = bounds;
    d.pixelWidth = int(bounds.size.width);
    d.pixelHeight = int(bounds.size.height);
    d.isMain = isMain;
    d.isExtended = isExtended;
    return d;
}

std::vector<uint32_t> ids(const std::vector<DisplayDescriptor>& list) {
    std::vector<uint32_t> out;
    for (const auto& d : list) out.push_back(d.id);
    return out;
}

std::vector<std::string> names(const std::vector<DisplayDescriptor>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.name);
    return out;
}

TEST(DisplayQuery, OrdersNamesAndPlacesRelativeToMain) {
    // Left empty, as these cases look only at order and names.
    VirtualDisplayRegistry registry;
    struct Case {
        const char* what;
        std::vector<MonitorReading> readings;
        std::vector<uint32_t> order;
        std::vector<std::string> names;
    };
    // Numbers are given in reading order, before sorting, so in the first case main is listed
    // first yet called "Display 2". The second case needs a stable sort, since 7 and 6 share the
    // left edge 1920. In the third, monitor 2 covers the same area as monitor 1 and is dropped
    // without using up a number, so monitor 3 becomes "Display 2". In the last, an empty EDID name
    // counts as none and the LVDS connector decides.
    const std::vector<Case> cases = {
        {"main first, then by left edge",
         {monitor(1, 0, 0, 1280, 800), monitor(2, 1280, 0, 1920, 1080, true), monitor(3, 3200, 0, 800, 600)},
         {2, 1, 3},
         {"Display 2", "Display 1", "Display 3"}},
        {"equal left edges keep reading order",
         {monitor(5, 0, 0, 1920, 1080, true), monitor(7, 1920, 0, 800, 600), monitor(6, 1920, 600, 800, 600)},
         {5, 7, 6},
         {"Display 1", "Display 2", "Display 3"}},
        {"numbers count kept displays before sorting; mirrors are skipped",
         {monitor(1, 2000, 0, 800, 600), monitor(2, 2000, 0, 800, 600), monitor(3, 0, 0, 1920, 1080, true),
          monitor(4, 1920, 0, 80, 60)},
         {3, 4, 1},
         {"Display 2", "Display 3", "Display 1"}},
        {"EDID name wins, then built-in panels",
         {monitor(1, 0, 0, 1920, 1200, true, "eDP-1"), monitor(2, 1920, 0, 2560, 1440, false, "HDMI-1", "DELL U2719D"),
          monitor(3, 4480, 0, 800, 600, false, "LVDS1", "")},
         {1, 2, 3},
         {"Built-in Display", "DELL U2719D", "Built-in Display"}},
    };
    for (const auto& c : cases) {
        auto list = DisplayQuery::describe(c.readings, registry);
        EXPECT_EQ(ids(list), c.order) << c.what;
        EXPECT_EQ(names(list), c.names) << c.what;
    }
}

TEST(DisplayQuery, BoundsMainAndExtendedFlags) {
    VirtualDisplayRegistry registry;
    // Being listed here is what makes a display extended. Id 9 is also the primary monitor, which
    // shows that the two flags do not exclude each other.
    registry.insert(9);
    // Main to the right of another display: coordinates become relative to main's corner.
    auto list = DisplayQuery::describe({monitor(1, 0, 100, 1280, 800), monitor(9, 1280, 0, 1920, 1080, true)}, registry);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].bounds, Rect(0, 0, 1920, 1080));
    // Main's corner is at (1280, 0), so the monitor at (0, 100) moves to (0 - 1280, 100 - 0).
    EXPECT_EQ(list[1].bounds, Rect(-1280, 100, 1280, 800));
    EXPECT_TRUE(list[0].isMain);
    EXPECT_TRUE(list[0].isExtended);
    EXPECT_FALSE(list[1].isExtended);
    EXPECT_EQ(list[1].pixelWidth, 1280);
    EXPECT_EQ(list[1].pixelHeight, 800);

    // Without a primary monitor the one at the root origin is main, else the first.
    auto atOrigin = DisplayQuery::describe({monitor(1, 1920, 0, 800, 600), monitor(2, 0, 0, 1920, 1080)}, registry);
    // Monitor 2 is at the origin, so it becomes main and moves ahead of monitor 1 although it was
    // read second.
    EXPECT_EQ(ids(atOrigin), (std::vector<uint32_t>{2, 1}));
    EXPECT_TRUE(atOrigin[0].isMain);
    auto firstOne = DisplayQuery::describe({monitor(1, 10, 10, 800, 600), monitor(2, 900, 10, 800, 600)}, registry);
    EXPECT_TRUE(firstOne[0].isMain);
    // Neither monitor is at the origin, so the first is main and its corner (10, 10) becomes the
    // new zero point.
    EXPECT_EQ(firstOne[0].bounds, Rect(0, 0, 800, 600));

    EXPECT_TRUE(DisplayQuery::describe({}, registry).empty());
}

// Builds a 128-byte EDID block that is blank except for its header, then writes one text
// descriptor into a copy for each check. Only a descriptor with tag 0xFC gives a name.
TEST(DisplayQuery, EdidMonitorName) {
    Bytes edid(128, 0);
    const uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    auto withDescriptor = [&](size_t offset, uint8_t tag, std::string text) {
        Bytes e = edid;
        e[offset + 3] = tag;
        // The text field always takes 13 bytes. "LG ULTRAFINE" plus its newline fills it exactly;
        // shorter texts are padded with spaces.
        text.resize(13, ' ');
        std::copy(text.begin(), text.end(), e.begin() + long(offset) + 5);
        return e;
    };
    EXPECT_EQ(DisplayQuery::edidMonitorName(withDescriptor(72, 0xFC, "LG ULTRAFINE\n")), "LG ULTRAFINE");
    // There is no newline here, so the eight padding spaces have to be trimmed from the end. The
    // descriptor also sits at another offset, so more than one position must be searched.
    EXPECT_EQ(DisplayQuery::edidMonitorName(withDescriptor(108, 0xFC, "Panel")), "Panel");
    EXPECT_EQ(DisplayQuery::edidMonitorName(withDescriptor(72, 0xFF, "SERIAL123\n")), std::nullopt);
    // A name that is blank after trimming is reported as no name, not as an empty string.
    EXPECT_EQ(DisplayQuery::edidMonitorName(withDescriptor(72, 0xFC, "\n")), std::nullopt);
    Bytes badHeader = withDescriptor(72, 0xFC, "Name\n");
    // The descriptor is still valid, so the damaged header alone must cause the rejection.
    badHeader[0] = 1;
    EXPECT_EQ(DisplayQuery::edidMonitorName(badHeader), std::nullopt);
    EXPECT_EQ(DisplayQuery::edidMonitorName(ByteView(edid).first(100)), std::nullopt);
}

// The side with the largest gap between display and reference wins, and an overlap counts as a
// negative gap. For the display at (-1050, -850) the left and top gaps are both 50, and left wins
// the tie. For the one at (100, 800) the bottom gap is 0 while left is -300, right -900 and top
// -1000. The identical squares tie at -800 on all four sides, so left wins again.
TEST(ExtendPlacement, SideOfReference) {
    const Rect ref(0, 0, 1000, 800);
    struct Case {
        Rect display;
        Rect reference;
        ExtendSide side;
    };
    const Case cases[] = {
        {Rect(-1100, 0, 1000, 800), ref, ExtendSide::left},
        {Rect(1000, 0, 500, 800), ref, ExtendSide::right},
        {Rect(-1050, -850, 1000, 800), ref, ExtendSide::left},  // equal gaps: left before top
        {ref, ref, ExtendSide::top},                             // wider than tall: -800 beats -1000
        {Rect(0, 0, 800, 800), Rect(0, 0, 800, 800), ExtendSide::left},
        {Rect(100, 800, 200, 200), ref, ExtendSide::bottom},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtendPlacement::side(c.display, c.reference), c.side) << c.display.origin.x << "," << c.display.origin.y;
}

TEST(DisplayManager, WithSides) {
    struct Case {
        const char* what;
        std::vector<DisplayDescriptor> list;
        std::vector<std::optional<ExtendSide>> sides;
    };
    // Only extended displays get a side, measured against main or, if the extended display is main
    // itself or there is no main, against the first other display. In the second case that is
    // display 1, whose top edge at 800 touches the bottom of display 2, hence top. Measured
    // against display 3 at -5000 the answer would have been right.
    const std::vector<Case> cases = {
        {"extended right of main; others get none",
         {descriptor(1, Rect(0, 0, 1920, 1080), true), descriptor(2, Rect(1920, 0, 1280, 800), false, true),
          descriptor(3, Rect(-800, 0, 800, 600))},
         {std::nullopt, ExtendSide::right, std::nullopt}},
        {"extended made main: relative to the first other display",
         {descriptor(2, Rect(0, 0, 1280, 800), true, true), descriptor(1, Rect(0, 800, 1920, 1080)),
          descriptor(3, Rect(-5000, 0, 100, 100))},
         {ExtendSide::top, std::nullopt, std::nullopt}},
        {"no main: the first other display",
         {descriptor(1, Rect(0, 0, 100, 100)), descriptor(2, Rect(-200, 0, 100, 100), false, true)},
         {std::nullopt, ExtendSide::left}},
        {"alone: no side", {descriptor(2, Rect(0, 0, 100, 100), true, true)}, {std::nullopt}},
    };
    for (const auto& c : cases) {
        auto in = c.list;
        in[0].side = ExtendSide::bottom;  // a stale side is not kept
        auto out = DisplayManager::withSides(in);
        ASSERT_EQ(out.size(), c.sides.size()) << c.what;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].side, c.sides[i]) << c.what << " #" << i;
            // Starts from the untouched case and takes over only the side, so any other field that
            // changed, or any reordering, makes the comparison fail.
            auto expected = c.list[i];
            expected.side = out[i].side;
            EXPECT_EQ(out[i], expected) << c.what << " keeps fields and order";
        }
    }
    EXPECT_TRUE(DisplayManager::withSides({}).empty());
}

TEST(DisplayManager, MainDisplayAndReload) {
    std::vector<DisplayDescriptor> reading;
    // The lambda captures the list by reference, so each reload() sees whatever the test has put
    // there since.
    auto manager = std::make_shared<DisplayManager>([&] { return reading; });
    EXPECT_FALSE(manager->main());
    EXPECT_TRUE(manager->displays().empty());

    reading = {descriptor(1, Rect(0, 0, 10, 10)), descriptor(2, Rect(10, 0, 10, 10))};
    std::vector<std::vector<DisplayDescriptor>> told;
    manager->reload();  // no callback set yet: stored silently
    EXPECT_EQ(manager->main()->id, 1u);  // no main display: the first one
    manager->setOnChange([&](const std::vector<DisplayDescriptor>& list) {
        told.push_back(list);
        EXPECT_EQ(manager->displays(), list);  // the callback may take the lock again
    });
    // The list equals the stored one, so nobody is told. Setting the callback did not replay the
    // stored list either.
    manager->reload();
    EXPECT_TRUE(told.empty());

    reading[1].isMain = true;
    manager->reload();
    ASSERT_EQ(told.size(), 1u);
    // The main flag outranks position: display 2 is second in the list.
    EXPECT_EQ(manager->main()->id, 2u);
    EXPECT_EQ(manager->display(1)->name, "D1");
    EXPECT_FALSE(manager->display(3));

    std::swap(reading[0], reading[1]);  // same displays, another order: a change
    manager->reload();
    EXPECT_EQ(told.size(), 2u);
    // The comparison therefore has to use the list after sides are worked out; comparing raw
    // readings would report a change here.
    reading[0].side = ExtendSide::left;  // withSides clears sides of displays that are not extended
    manager->reload();
    EXPECT_EQ(told.size(), 2u);
}

TEST(DisplayManager, DebugDisplayAlwaysLast) {
    // Wraps one provider in another, and the inner list is read when the wrapper is called. The
    // extra display is added even if the inner list is empty, as the last check shows.
    auto provider = DisplayManager::withDebugDisplay(
        [] { return std::vector<DisplayDescriptor>{descriptor(1, Rect(0, 0, 1920, 1080), true)}; });
    auto list = provider();
    ASSERT_EQ(list.size(), 2u);
    const auto& debug = list.back();
    EXPECT_EQ(debug.id, 0x3A910002u);
    EXPECT_EQ(debug.name, "Virtual Display (debug)");
    // The right edge is at -1920 + 1920 = 0, so the display touches main's left edge, and it sits
    // 200 higher.
    EXPECT_EQ(debug.bounds, Rect(-1920, -200, 1920, 1080));
    EXPECT_EQ(debug.pixelWidth, 1920);
    EXPECT_EQ(debug.pixelHeight, 1080);
    EXPECT_TRUE(debug.isVirtual);
    EXPECT_FALSE(debug.isMain || debug.isExtended || debug.side);
    EXPECT_EQ(DisplayManager::withDebugDisplay([] { return std::vector<DisplayDescriptor>{}; })().size(), 1u);
}

TEST(DisplayManager, WatcherPostsReloadsToTheMainQueue) {
    // Hands the callback out through a pointer to a variable of the test, so calling that variable
    // plays the part of a system notification. The callback is not kept in the watcher because the
    // test calls it again after the manager, which was given the watcher, is gone.
    struct ManualWatcher : DisplayChangeWatcher {
        std::function<void()>* hook;
        explicit ManualWatcher(std::function<void()>* h) : hook(h) {}
        void start(std::function<void()> onChange) override { *hook = std::move(onChange); }
    };
    AsioMainQueue queue;
    std::function<void()> fire;
    std::vector<DisplayDescriptor> reading;
    // Atomic because the queue's thread increments it while the test thread reads it. Provider
    // calls made on the test thread are not counted.
    std::atomic<int> reloadsOnQueue{0};
    auto manager = std::make_shared<DisplayManager>([&] {
        if (queue.isCurrent()) ++reloadsOnQueue;
        return reading;
    });
    std::promise<std::vector<DisplayDescriptor>> changed;
    // A promise can be set only once; a second change report would make set_value throw.
    manager->setOnChange([&](const std::vector<DisplayDescriptor>& list) { changed.set_value(list); });
    manager->startObserving(std::make_unique<ManualWatcher>(&fire), queue);
    // Changed without a lock, which works because the queue does not start running until after
    // fire() below.
    reading = {descriptor(4, Rect(0, 0, 10, 10), true)};
    fire();
    queue.runInBackground();
    auto future = changed.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(ids(future.get()), std::vector<uint32_t>{4});
    EXPECT_EQ(reloadsOnQueue.load(), 1);

    // A change reported after the manager is gone does nothing.
    manager.reset();
    std::promise<void> drained;
    fire();
    // Posted after the late change, so its arrival shows that the queue is still running normally.
    queue.post([&] { drained.set_value(); });
    EXPECT_EQ(drained.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    queue.stop();
}

// Each owner name has its own set, and windowIDs() returns the union. Listing the same ids in
// another order is no change, nor is an empty set for an owner that had none. Window 2 belongs to
// both owners, so clearing "approval" removes only window 1 and leaves 2 and 3.
TEST(CaptureExclusions, CallsOnChangeOnlyForRealChanges) {
    CaptureExclusions exclusions;
    int calls = 0;
    exclusions.setOnChange([&] {
        ++calls;
        exclusions.windowIDs();  // called outside the lock
    });
    exclusions.set({1, 2}, "approval");
    exclusions.set({2, 3}, "glow");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(exclusions.windowIDs(), (std::set<uint32_t>{1, 2, 3}));
    exclusions.set({2, 1}, "approval");
    exclusions.set({}, "other");
    EXPECT_EQ(calls, 2);
    exclusions.set({}, "approval");
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(exclusions.windowIDs(), (std::set<uint32_t>{2, 3}));
}

}  // namespace
}  // namespace norvale
