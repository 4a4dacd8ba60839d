/*
 * Runs the virtual display service against an X server held by the fixture and checks the outcome
 * from outside, through a fresh display query and a separate X client connection. Calls into the
 * service are posted to a background queue while the test thread waits for their answers. Two
 * coordinate systems meet here: display bounds put the main display's corner at 0,0 and may be
 * negative, while the X client works in root pixels, which start at the left edge of the whole
 * layout.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "capture/DisplayManager.hpp"
#include "capture/VirtualDisplays.hpp"
#include "linux/x11/RandRDisplayProvider.hpp"
#include "linux/x11/RandRVirtualDisplays.hpp"
#include "linux/x11/ScreenCaptureSource.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

struct Extended : ::testing::Test {
    // Read in SetUp rather than in a constructor, so a derived fixture's override takes effect.
    virtual bool spareOutputs() const { return true; }
    XServer server{XServer::Kind::xorgDummy};
    AsioMainQueue queue;
    std::shared_ptr<RandRVirtualDisplayBackend> backend;
    std::shared_ptr<VirtualDisplays> service;
    Display* client = nullptr;

    // Blocks until the queue has run the work, which is why the task may live on this stack and be
    // posted by reference. An exception thrown by the work is rethrown here by the future. Call it
    // from the test thread: work already on the queue would be waiting for a task queued behind
    // it.
    template <typename F> auto onMain(F work) {
        std::packaged_task<std::invoke_result_t<F>()> task(std::move(work));
        auto future = task.get_future();
        queue.post([&task] { task(); });
        return future.get();
    }
    void SetUp() override {
        queue.runInBackground();
        backend = RandRVirtualDisplayBackend::make(server.display(), spareOutputs());
        service = VirtualDisplays::make(backend, queue);
        client = XOpenDisplay(server.display().c_str());
        ASSERT_NE(client, nullptr);
    }
    void TearDown() override {
        onMain([&] {
            // A handler set by a test may refer to that test's locals, which are gone by now, so
            // it is cleared before removeAll can trigger it.
            service->onRemove = nullptr;
            service->removeAll();
            service.reset();
            backend.reset();
        });
        // Stopped only after the block above, which needs a running queue to finish.
        queue.stop();
        // TearDown also runs when the assertion in SetUp fails, and the client is null then.
        if (client) XCloseDisplay(client);
    }
    // Waits for the answer outside onMain, leaving the queue free to finish the request if the
    // callback comes later. A failure is recorded and returned as 0, which callers check before
    // using the id. There is no timeout, so the callback has to arrive.
    uint32_t acquire(const ExtendRequest& r) {
        std::promise<ExtendResult> answer;
        onMain([&] { service->acquire(r, [&](ExtendResult result) { answer.set_value(result); }); });
        auto result = answer.get_future().get();
        if (auto* error = std::get_if<ExtendError>(&result)) ADD_FAILURE() << "extend failed: " << error->what();
        return std::holds_alternative<uint32_t>(result) ? std::get<uint32_t>(result) : 0;
    }
    std::vector<DisplayDescriptor> displays() {
        RandRDisplayProvider provider(server.display());
        return DisplayManager::withSides(provider.query());
    }
    // Queries the server again on each call, so the result reflects the current layout, not what
    // the service believes.
    std::optional<DisplayDescriptor> find(uint32_t id) {
        for (auto& d : displays())
            if (d.id == id) return d;
        return std::nullopt;
    }
    // Takes root pixels. The X server keeps the pointer within the area its displays cover, so
    // reading back the exact position shows that the point is really on one; a clamped pointer
    // reads back differently.
    bool pointerReaches(int x, int y) {
        Window root = DefaultRootWindow(client);
        XWarpPointer(client, None, root, 0, 0, 0, 0, x, y);
        XSync(client, False);
        Window r, child;
        int rx = -1, ry = -1, wx, wy;
        unsigned mask;
        XQueryPointer(client, root, &r, &child, &rx, &ry, &wx, &wy, &mask);
        return rx == x && ry == y;
    }
};

// The device name identifies the display's holder: asking again under the same name resizes the
// existing display, and release takes that name too.
ExtendRequest request(int64_t w, int64_t h, std::optional<ExtendSide> side, std::string device = "tablet-1") {
    return {1, std::move(device), "Tablet", w, h, false, side};
}

}  // namespace

TEST_F(Extended, RightOfTheMainDisplayAndCapturedWithItsPixels) {
    ASSERT_TRUE(service->isAvailable());
    uint32_t id = acquire(request(1280, 800, ExtendSide::right));
    ASSERT_NE(id, 0u);
    auto d = find(id);
    ASSERT_TRUE(d) << "the extended display is not in the display list";
    EXPECT_TRUE(d->isExtended);
    EXPECT_EQ(d->side, ExtendSide::right);
    // The new display is centred on the main one's height: (1080 - 800) / 2 = 140.
    EXPECT_EQ(d->bounds, Rect(1920, 140, 1280, 800));
    EXPECT_EQ(d->pixelWidth, 1280);

    // Main sits at the root origin here, so bounds are root pixels.
    EXPECT_TRUE(pointerReaches(1920 + 1279, 140 + 799));
    EXPECT_TRUE(pointerReaches(1920 + 600, 140 + 400));

    // A red window on the new display, seen through a capture of that display.
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving or framing the window, since the pixel checks below rely
    // on its exact position.
    attributes.override_redirect = True;
    attributes.background_pixel = 0xFF0000;
    Window w = XCreateWindow(client, DefaultRootWindow(client), 1920 + 100, 140 + 100, 200, 150, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(client, w);
    XSync(client, False);
    XWarpPointer(client, None, DefaultRootWindow(client), 0, 0, 0, 0, 5, 5);  // keep the cursor out of the way
    XSync(client, False);

    auto source = std::make_shared<ScreenCaptureSource>(ScreenCaptureSource::Options{server.display()});
    std::mutex m;
    std::condition_variable cv;
    bool seen = false;
    int width = 0, height = 0;
    source->setOnFrame([&](const CapturedFrame& frame) {
        const PixelBuffer& b = *frame.pixelBuffer;
        // Captured frames carry whatever alpha the server left: compare the colour only.
        auto rgb = [&](int x, int y) { return b.pixel(x, y) & 0xFFFFFFu; };
        std::lock_guard g(m);
        // In the display's own pixels the window covers x 100 to 299 and y 100 to 249. One point
        // lies inside, the other two just beyond opposite corners, so a shifted or scaled capture
        // fails. Earlier frames without the window simply don't match.
        if (rgb(150, 150) == 0xFF0000u && rgb(99, 99) != 0xFF0000u && rgb(300, 250) != 0xFF0000u) {
            seen = true;
            width = b.width();
            height = b.height();
        }
        cv.notify_all();
    });
    source->start(*d, 1280, 800, 10);
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(15), [&] { return seen; }))
            << "the window on the extended display never showed in its capture";
        EXPECT_EQ(width, 1280);
        EXPECT_EQ(height, 800);
    }
    // Stopped before the mutex, the condition variable and the flags go out of scope, because the
    // frame callback holds references to them.
    source->stop();
    source.reset();

    onMain([&] { service->release("tablet-1", 1, 0); });
    // Checked without waiting, so the release must have reached the server by the time the call
    // returns.
    EXPECT_FALSE(find(id)) << "the display stayed after its release";
    EXPECT_EQ(displays().size(), 1u);
}

TEST_F(Extended, LeftOfTheMainDisplayShiftsTheLayout) {
    uint32_t id = acquire(request(1280, 800, ExtendSide::left));
    ASSERT_NE(id, 0u);
    auto list = displays();
    auto d = find(id);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isExtended);
    EXPECT_EQ(d->side, ExtendSide::left);
    EXPECT_EQ(d->bounds, Rect(-1280, 140, 1280, 800));
    // In root pixels the main display moved right to make room, and the framebuffer grew.
    XWindowAttributes root{};
    XGetWindowAttributes(client, DefaultRootWindow(client), &root);
    EXPECT_EQ(root.width, 1280 + 1920);
    EXPECT_TRUE(pointerReaches(10, 140 + 10));
    // The main display's last pixel, now at x = 3199 in root pixels.
    EXPECT_TRUE(pointerReaches(1280 + 1919, 1079));

    onMain([&] { service->release("tablet-1", 1, 0); });
    EXPECT_FALSE(find(id));
}

TEST_F(Extended, ASizeWithoutAModeGetsItsOwn) {
    uint32_t id = acquire(request(1111, 777, ExtendSide::bottom));
    ASSERT_NE(id, 0u);
    auto d = find(id);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bounds.size, (Size{1111, 777}));
    EXPECT_EQ(d->side, ExtendSide::bottom);
    // Centred under the main display: (1920 - 1111) / 2 = 404.5, which is expected to round up to
    // 405.
    EXPECT_EQ(d->bounds.origin, (Point{405, 1080}));

    // A second device gets a second display; the first one's resize keeps it.
    uint32_t other = acquire(request(1024, 768, ExtendSide::right, "phone-2"));
    ASSERT_NE(other, 0u);
    EXPECT_NE(other, id);
    EXPECT_EQ(acquire(request(1000, 700, ExtendSide::bottom)), id);
    EXPECT_EQ(find(id)->bounds.size, (Size{1000, 700}));
    // The main display plus one for each device; the resize must not have added a fourth.
    EXPECT_EQ(displays().size(), 3u);
}

TEST_F(Extended, ADisplayTurnedOffElsewhereIsReported) {
    // Atomic because the handler may run on the queue while the test thread polls the count.
    std::atomic<int> removed{0};
    onMain([&] { service->onRemove = [&] { ++removed; }; });
    uint32_t id = acquire(request(1280, 800, ExtendSide::right));
    ASSERT_NE(id, 0u);
    // The id is an X atom, and its name is the output name that xrandr accepts.
    char* name = XGetAtomName(client, Atom(id));
    ASSERT_NE(name, nullptr);
    std::string output = name;
    XFree(name);
    // A separate process turns the output off, so the service can learn of it only from the X
    // server.
    ASSERT_EQ(server.run({"xrandr", "--output", output, "--off"}), 0);
    EXPECT_TRUE(waitUntil([&] { return removed.load() == 1; }, std::chrono::seconds(10)));
    EXPECT_FALSE(onMain([&] { return VirtualDisplayRegistry::shared().contains(id); }));
}

// Where the server offers no spare output, an outputless monitor on a larger framebuffer.
struct ExtendedMonitor : Extended {
    bool spareOutputs() const override { return false; }
};

TEST_F(ExtendedMonitor, LeftAndRightAsOutputlessMonitors) {
    ASSERT_TRUE(service->isAvailable());
    uint32_t right = acquire(request(1280, 800, ExtendSide::right));
    uint32_t left = acquire(request(1024, 768, ExtendSide::left, "phone-2"));
    ASSERT_NE(right, 0u);
    ASSERT_NE(left, 0u);
    auto r = find(right), l = find(left);
    ASSERT_TRUE(r && l);
    EXPECT_TRUE(r->isExtended && l->isExtended);
    EXPECT_EQ(r->side, ExtendSide::right);
    EXPECT_EQ(l->side, ExtendSide::left);
    // Still 1920 although the left display was added afterwards, because bounds are measured from
    // the main display.
    EXPECT_EQ(r->bounds, Rect(1920, 140, 1280, 800));
    // Centred by its own height: (1080 - 768) / 2 = 156.
    EXPECT_EQ(l->bounds, Rect(-1024, 156, 1024, 768));
    // Root pixels: the left one starts at 0, main moved to 1024, the right one at 2944.
    XWindowAttributes root{};
    XGetWindowAttributes(client, DefaultRootWindow(client), &root);
    EXPECT_EQ(root.width, 1024 + 1920 + 1280);

    onMain([&] { service->release("phone-2", 1, 0); });
    EXPECT_FALSE(find(left));
    // Removing the left display shifts the layout again, and the right one must keep its id
    // through that.
    EXPECT_TRUE(find(right));
    onMain([&] { service->release("tablet-1", 1, 0); });
    EXPECT_EQ(displays().size(), 1u);
}
