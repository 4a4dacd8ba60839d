// The edge glow's cost to the host: one screen's glow shown and breathing for 30 s on the X server
// named by $DISPLAY (glow.sh starts Xvfb at 1920x1080 with picom), reporting the CPU the whole
// host process used per second of wall time while it breathes, the window-opacity steps it sent,
// the one-time CPU of showing it (window, painted cache, fade-in), and, when GLOW_COMPOSITOR_PID
// names the compositor, the compositor's CPU over the same 30 s beside it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "ui/glow/GlowController.hpp"
#include "ui/glow/GlowOverlayWindow.hpp"
#include "ui/glow/QtGlowSurfaces.hpp"
#include "ui/shell/QtMainQueue.hpp"

using namespace norvale;

namespace {

constexpr int seconds = 30;

// Runs the event loop, sleeping between events as the host's main thread does.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// User plus system time of another process, from /proc; negative when it cannot be read.
double otherCpuSeconds(const char* pid) {
    if (!pid) return -1;
    std::ifstream stat(std::string("/proc/") + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void GlowBreathing(benchmark::State& state) {
    QtMainQueue queue;
    QtGlowSurfaces surfaces;
    CaptureExclusions exclusions;
    GlowController glow(surfaces, queue, exclusions);
    const char* compositor = std::getenv("GLOW_COMPOSITOR_PID");
    // picom may still be starting: wait for it to own its selection.
    QElapsedTimer waited;
    waited.start();
    while (surfaces.unavailableReason() && waited.elapsed() < 10000) usleep(50000);
    for (auto _ : state) {
        const double before = processCpuSeconds();
        glow.setVisible(true);
        const double made = processCpuSeconds() - before;
        if (glow.windows().empty()) {
            state.SkipWithError("no glow window: is a compositing manager running?");
            return;
        }
        auto* window = static_cast<GlowOverlayWindow*>(glow.windows()[0].get());
        // Showing costs once (the window, the glow painted into its cache, the fade-in): measured
        // apart from the breathing that follows.
        const double shown0 = processCpuSeconds();
        runFor(1000);
        state.counters["show_cpu_ms"] = 1000 * (made + processCpuSeconds() - shown0);
        const double cpu0 = processCpuSeconds(), other0 = otherCpuSeconds(compositor);
        QElapsedTimer wall;
        wall.start();
        // The opacity steps are counted by a watcher that looks as often as the glow ticks.
        int steps = 0;
        double last = window->opacity();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (window->opacity() != last) ++steps;
            last = window->opacity();
        });
        watch.start(1000 / GlowOverlayWindow::ticksPerSecond);
        runFor(seconds * 1000);
        watch.stop();
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        state.counters["host_cpu_%"] = 100 * (processCpuSeconds() - cpu0) / elapsed;
        state.counters["opacity_steps/s"] = steps / elapsed;
        const double other1 = otherCpuSeconds(compositor);
        if (other0 >= 0 && other1 >= 0) state.counters["picom_cpu_%"] = 100 * (other1 - other0) / elapsed;
        glow.setVisible(false);
        runFor(1000);  // the fade-out ends and the window is ordered out and released
    }
}
BENCHMARK(GlowBreathing)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
