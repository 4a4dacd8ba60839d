// Time from the injector receiving a move to another X client seeing the motion, over 1000 moves,
// beside the same path with XTest called directly (the floor the X server itself sets); and how long
// the longest text command the injector types holds the host queue.
// Needs DISPLAY (input-latency.sh starts an Xvfb for it).
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <vector>

#undef ClientMessage
#include "input/InputInjector.hpp"
#include "linux/x11/X11KeymapSource.hpp"
#include "linux/x11/XTestEventSink.hpp"

using namespace norvale;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int moves = 1000;

class MotionWatcher {
public:
    MotionWatcher() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.event_mask = PointerMotionMask | StructureNotifyMask;
        Window w = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 1000, 1000, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
        XMapRaised(display_, w);
        waitFor([](const XEvent& e) { return e.type == MapNotify; });
    }
    ~MotionWatcher() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    bool waitFor(const std::function<bool(const XEvent&)>& match) {
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent e;
                XNextEvent(display_, &e);
                if (match(e)) return true;
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            if (::poll(&fd, 1, 5000) <= 0) return false;
        }
    }
    bool motionAt(int x) {
        return waitFor([x](const XEvent& e) { return e.type == MotionNotify && e.xmotion.x_root == x; });
    }

private:
    Display* display_ = nullptr;
};

void report(benchmark::State& state, std::vector<double>& samples) {
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
}

// Times `moves` moves made by `move(x)`, each until the watcher sees the pointer at x; x alternates
// far apart so that every move is a motion. False as soon as one never arrives.
template <typename Move>
bool timeMoves(MotionWatcher& watcher, std::vector<double>& samples, Move move) {
    samples.clear();
    for (int i = 0; i < moves; ++i) {
        const int x = 100 + (i % 2) * 400 + i % 97;
        auto start = Clock::now();
        move(x);
        if (!watcher.motionAt(x)) return false;
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return true;
}

void BM_InjectorMoveToMotion(benchmark::State& state) {
    MotionWatcher watcher;
    SerialQueue host("bench.host");
    auto sink = XTestEventSink::make({}, nullptr, nullptr, &host);
    if (!watcher.ok() || !sink->isTrusted()) {
        state.SkipWithError("no X display with XTEST (run through input-latency.sh)");
        return;
    }
    auto injector = InputInjector::make(sink, nullptr, host);
    const Rect bounds{0, 0, 1000, 1000};
    std::vector<double> samples;
    for (auto _ : state) {
        if (!timeMoves(watcher, samples, [&](int x) {
                host.post([&, x] { injector->handle(ClientMessage::Move{x / 1000.0, 0.5}, bounds); });
            })) {
            state.SkipWithError("a motion never arrived");
            return;
        }
    }
    report(state, samples);
}

void BM_DirectXTestToMotion(benchmark::State& state) {
    MotionWatcher watcher;
    Display* display = XOpenDisplay(nullptr);
    if (!watcher.ok() || !display) {
        state.SkipWithError("no X display (run through input-latency.sh)");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        if (!timeMoves(watcher, samples, [&](int x) {
                XTestFakeMotionEvent(display, -1, x, 500, CurrentTime);
                XFlush(display);
            })) {
            state.SkipWithError("a motion never arrived");
            break;
        }
    }
    XCloseDisplay(display);
    if (!samples.empty()) report(state, samples);
}

// One text command of the most characters the injector types, on the desktop's own layout: prose
// with a line break every 60 characters and an accented letter in each word of five.
void BM_LongestTextCommand(benchmark::State& state) {
    SerialQueue host("bench.host");
    auto keyMap = std::make_shared<KeyNameMap>(std::make_shared<X11KeymapSource>());
    auto sink = XTestEventSink::make({}, keyMap, nullptr, &host);
    if (!sink->isTrusted()) {
        state.SkipWithError("no X display with XTEST (run through input-latency.sh)");
        return;
    }
    auto injector = InputInjector::make(sink, keyMap, host);
    std::string text;
    for (size_t i = 0; i < InputInjector::maxTextCharacters; ++i)
        text += i % 60 == 59 ? "\n" : i % 30 == 7 ? "\u00E9" : i % 6 == 5 ? " " : std::string(1, char('a' + i % 26));
    const ClientMessage command{ClientMessage::Text{text}};
    std::vector<double> samples;
    for (auto _ : state) {
        auto start = Clock::now();
        host.sync([&] { injector->handle(command, Rect{0, 0, 1000, 1000}); });
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, samples);
}

}  // namespace

BENCHMARK(BM_LongestTextCommand)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InjectorMoveToMotion)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectXTestToMotion)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
