// Screen capture alone, against the X server named by $DISPLAY, at the size of its screen:
// - ScreenCapture: frames out of ScreenCaptureSource (MIT-SHM read, cursor, conversion into a
//   pooled BGRA buffer, optional libyuv scaling), with a one-pixel change per frame so that
//   damage tracking never skips one;
// - XShmGetImage: the bare MIT-SHM read of the same rectangle, the baseline.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "linux/x11/RandRDisplayProvider.hpp"
#include "linux/x11/ScreenCaptureSource.hpp"

namespace {

using namespace norvale;

// Times two ways of reading the X screen, each run on X connections of its own. `main` opens the
// display just long enough to learn the size of screen 0, then registers three runs that carry
// that size by value. `shmBaseline` reads on the calling thread, one read per pass.
// `screenCapture` paints a pixel and sleeps until the source's callback has counted one more
// frame, so a pass spans the way from a change to its delivered frame.
struct ScreenSize {
    int width = 0;
    int height = 0;
};

void shmBaseline(benchmark::State& state, ScreenSize screen) {
    Display* display = XOpenDisplay(nullptr);
    XShmSegmentInfo info{};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, 0), unsigned(DefaultDepth(display, 0)), ZPixmap,
                                    nullptr, &info, unsigned(screen.width), unsigned(screen.height));
    // Sized by the image's own row stride, which may include padding: at 1920x1080 with 4 bytes
    // per pixel, 7680 x 1080 = 8,294,400 bytes.
    info.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(screen.height), IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    XShmAttach(display, &info);
    XSync(display, False);
    // The sync above lets the server attach by id before the segment is marked for removal; the
    // kernel then frees it at the last detach, even if this process dies early.
    shmctl(info.shmid, IPC_RMID, nullptr);
    for (auto _ : state) {
        XShmGetImage(display, DefaultRootWindow(display), image, 0, 0, AllPlanes);
        benchmark::DoNotOptimize(image->data[0]);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    XShmDetach(display, &info);
    XSync(display, False);
    shmdt(info.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    XCloseDisplay(display);
}

void screenCapture(benchmark::State& state, ScreenSize screen, int outWidth, int outHeight) {
    RandRDisplayProvider provider;
    auto displays = provider.query();
    if (displays.empty()) {
        state.SkipWithError("no display");
        return;
    }
    Display* painter = XOpenDisplay(nullptr);
    GC gc = XCreateGC(painter, DefaultRootWindow(painter), 0, nullptr);

    struct Counter {
        std::mutex lock;
        std::condition_variable changed;
        uint64_t frames = 0;
    };
    // The callback holds a reference of its own, so the counter lives as long as either side needs
    // it. Frames are counted while this thread sleeps in `waitFor`, hence the lock.
    auto counter = std::make_shared<Counter>();
    auto source = std::make_shared<ScreenCaptureSource>();
    source->setOnFrame([counter](const CapturedFrame&) {
        std::lock_guard guard(counter->lock);
        ++counter->frames;
        counter->changed.notify_all();
    });
    source->start(displays.front(), outWidth, outHeight, 1000);
    auto waitFor = [&](uint64_t n) {
        std::unique_lock guard(counter->lock);
        return counter->changed.wait_for(guard, std::chrono::seconds(10), [&] { return counter->frames >= n; });
    };
    // Taking the first frame before the loop keeps the source's start-up out of the timing. The
    // passes then wait for running totals of 2, 3, 4 and so on.
    if (!waitFor(1)) {
        state.SkipWithError("no first frame");
        return;
    }
    uint64_t target = 1;
    unsigned long colour = 0;
    for (auto _ : state) {
        XSetForeground(painter, gc, colour++ & 0xFFFFFF);
        XFillRectangle(painter, DefaultRootWindow(painter), gc, screen.width / 2, screen.height / 2, 1, 1);
        // Without the flush the paint could stay in Xlib's buffer while this thread sleeps, and
        // the wait would run into its ten seconds.
        XFlush(painter);
        if (!waitFor(++target)) {
            state.SkipWithError("frames stopped");
            break;
        }
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    source->stop();
    source.reset();
    XFreeGC(painter, gc);
    XCloseDisplay(painter);
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the X display (set DISPLAY)\n");
        return 1;
    }
    ScreenSize screen{DisplayWidth(display, 0), DisplayHeight(display, 0)};
    XCloseDisplay(display);
    std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
    benchmark::RegisterBenchmark(("XShmGetImage/" + size).c_str(), shmBaseline, screen)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    // Real time is what counts here: the calling thread mostly sleeps in `waitFor`, so a rate over
    // its CPU time would come out far too high.
    benchmark::RegisterBenchmark(("ScreenCapture/" + size).c_str(), screenCapture, screen, screen.width,
                                 screen.height)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("ScreenCapture/" + size + "->1280x720").c_str(), screenCapture, screen, 1280, 720)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
