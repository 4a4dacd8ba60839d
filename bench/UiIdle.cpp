// What an idle window costs: every small component and style on screen, nothing pulsing, for a
// while (30 s unless NORVALE_IDLE_SECONDS says otherwise); then the same with the status dot
// pulsing, to show the measure sees animation work. Prints the process's CPU time as a share of one
// core and its resident memory. Needs a display (the script starts Xvfb).
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>

#include "ui/ComponentGallery.hpp"
#include "ui/theme/DesktopAppearance.hpp"
#include "ui/snapshots/RenderHarness.hpp"

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long rssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Runs the event loop for a while. Not QApplication::quit(): that closes every window on the way.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop for `seconds` and reports the CPU it took.
void measure(const char* label, int seconds) {
    const double before = cpuSeconds();
    runFor(seconds * 1000);
    const double used = cpuSeconds() - before;
    std::printf("%-34s %6d s %10.3f s CPU %8.3f %% of a core %8ld KiB RSS\n", label, seconds, used,
                100.0 * used / seconds, rssKiB());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    norvale::RenderHarness::application();  // the fonts
    norvale::DesktopAppearance appearance;
    const char* env = std::getenv("NORVALE_IDLE_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 30;

    norvale::test::ComponentGallery gallery(false);
    gallery.resize(760, 460);
    gallery.show();
    // Let the first paints and the window manager's configure settle before the clock starts.
    runFor(2000);

    std::printf("-- a window with every component, %s platform\n", qPrintable(QGuiApplication::platformName()));
    measure("idle, nothing pulsing", seconds);
    gallery.dot->setPulsing(true);
    measure("one status dot pulsing", std::max(1, seconds / 3));
    return 0;
}
