/*
 * Changes the layout of a throwaway X server with xrandr and checks that the display list follows,
 * both when queried once and when a watcher reports changes. The longer test keeps one server and
 * one manager throughout, so each step starts from the layout the previous one left. xrandr
 * returning does not mean the manager has heard of the change, so each step first waits for a
 * matching report and only then compares names, bounds and ids.
 */
#include <gtest/gtest.h>

#include <future>

#include "capture/DisplayManager.hpp"
#include "linux/x11/RandRDisplayProvider.hpp"
#include "support/TestServers.hpp"

namespace norvale {
namespace {

using test::XServer;

// Adds a mode for `output` and turns it on right of `rightOf`.
void turnOn(const XServer& server, const std::string& output, const std::string& mode, const std::string& modeline,
            const std::string& rightOf) {
    // The mode line is split at spaces because each timing value must reach xrandr as its own
    // argument. The mode has to exist and be attached to the output before the output can be
    // switched to it.
    std::vector<std::string> newmode = {"xrandr", "--newmode", mode};
    std::istringstream words(modeline);
    for (std::string w; words >> w;) newmode.push_back(w);
    server.run(newmode);  // fails harmlessly when the mode exists already
    ASSERT_EQ(server.run({"xrandr", "--addmode", output, mode}), 0);
    ASSERT_EQ(server.run({"xrandr", "--output", output, "--mode", mode, "--right-of", rightOf}), 0);
}

const char* mode1280 = "83.50 1280 1352 1480 1680 800 803 809 831 -hsync +vsync";
const char* mode1024 = "63.50 1024 1072 1176 1328 768 771 775 798 -hsync +vsync";

struct Expected {
    std::string name;
    Rect bounds;
    bool isMain;
};

void expectList(const std::vector<DisplayDescriptor>& list, const std::vector<Expected>& expected) {
    // Stops here on a size mismatch, so the loop cannot index past the shorter list. It leaves
    // only this function; the calling test carries on.
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, expected[i].name) << i;
        EXPECT_EQ(list[i].bounds, expected[i].bounds) << i << ": " << list[i].bounds.origin.x << ","
                                                      << list[i].bounds.origin.y << " " << list[i].bounds.size.width
                                                      << "x" << list[i].bounds.size.height;
        EXPECT_EQ(list[i].isMain, expected[i].isMain) << i;
        EXPECT_EQ(list[i].pixelWidth, int(expected[i].bounds.size.width)) << i;
        EXPECT_FALSE(list[i].isVirtual || list[i].isExtended || list[i].side) << i;
    }
}

TEST(RandRDisplayList, XvfbHasOneMainDisplay) {
    XServer server(XServer::Kind::xvfb, 1280, 800);
    RandRDisplayProvider provider(server.display());
    expectList(provider.query(), {{"Display 1", Rect(0, 0, 1280, 800), true}});
}

TEST(RandRDisplayList, DisplaysTurnedOnAndOffWithXrandr) {
    XServer server(XServer::Kind::xorgDummy);
    auto provider = std::make_shared<RandRDisplayProvider>(server.display());
    auto manager = std::make_shared<DisplayManager>([provider] { return provider->query(); });
    expectList(manager->displays(), {{"Display 1", Rect(0, 0, 1920, 1080), true}});
    const uint32_t firstId = manager->displays()[0].id;

    AsioMainQueue queue;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<DisplayDescriptor>> told;
    // Set before observing starts, so that no report is missed. The callback and the waits below
    // share told, hence the lock.
    manager->setOnChange([&](const std::vector<DisplayDescriptor>& list) {
        std::lock_guard guard(lock);
        told.push_back(list);
        changed.notify_all();
    });
    manager->startObserving(std::make_unique<RandRWatcher>(server.display()), queue);
    queue.runInBackground();
    // Waits for onChange to report a list of `count` displays.
    auto waitForCount = [&](size_t count) {
        std::unique_lock guard(lock);
        // Only the newest report counts, and one that came before the wait began satisfies it at
        // once.
        return changed.wait_for(guard, std::chrono::seconds(10),
                                [&] { return !told.empty() && told.back().size() == count; });
    };

    turnOn(server, "DUMMY1", "1280x800_60", mode1280, "DUMMY0");
    ASSERT_TRUE(waitForCount(2));
    expectList(manager->displays(), {{"Display 1", Rect(0, 0, 1920, 1080), true},
                                     {"Display 2", Rect(1920, 0, 1280, 800), false}});

    turnOn(server, "DUMMY2", "1024x768_60", mode1024, "DUMMY1");
    ASSERT_TRUE(waitForCount(3));
    auto three = manager->displays();
    // Each display starts where its left neighbour ends: 1920 + 1280 = 3200.
    expectList(three, {{"Display 1", Rect(0, 0, 1920, 1080), true},
                       {"Display 2", Rect(1920, 0, 1280, 800), false},
                       {"Display 3", Rect(3200, 0, 1024, 768), false}});
    EXPECT_EQ(three[0].id, firstId);

    // Making DUMMY1 primary moves the origin to its corner and puts it first; the server now lists
    // it first too, so the numbers in the names follow.
    ASSERT_EQ(server.run({"xrandr", "--output", "DUMMY1", "--primary"}), 0);
    {
        std::unique_lock guard(lock);
        // The count stays at three, so waitForCount(3) would return at once on the old list; the
        // new first id marks the change.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10),
                                     [&] { return !told.empty() && told.back()[0].id == three[1].id; }));
    }
    // Every x drops by DUMMY1's old 1920: 0 becomes -1920, 1920 becomes 0 and 3200 becomes 1280.
    expectList(manager->displays(), {{"Display 1", Rect(0, 0, 1280, 800), true},
                                     {"Display 2", Rect(-1920, 0, 1920, 1080), false},
                                     {"Display 3", Rect(1280, 0, 1024, 768), false}});

    ASSERT_EQ(server.run({"xrandr", "--output", "DUMMY2", "--off"}), 0);
    ASSERT_TRUE(waitForCount(2));
    auto two = manager->displays();
    EXPECT_EQ(two[0].id, three[1].id);  // ids outlive layout changes
    EXPECT_EQ(two[1].id, firstId);
    // Declared before the queue and the locals its callback captures, the manager would otherwise
    // be released after them.
    manager.reset();
    queue.stop();
}

}  // namespace
}  // namespace norvale
