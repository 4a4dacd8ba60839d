// The norvale executable: the desktop application on an X display, the host without views where
// there is none.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <variant>

#include "app/DescriptorLimit.hpp"
#include "app/HeadlessHost.hpp"
#include "app/SingleInstance.hpp"
#include "app/StartupChecks.hpp"
#include "app/StopSignals.hpp"
#include "linux/journal/JournalLogSink.hpp"
#include "linux/x11/X11Display.hpp"
#include "linux/x11/X11ErrorTrap.hpp"
#include "main/DesktopEntry.hpp"
#include "main/SnapshotEntry.hpp"
#include "trust/StateFolderLock.hpp"
#include "trust/StateLocation.hpp"

int main(int argc, char** argv) {
    // Before anything opens a descriptor: the libraries below make theirs at start and cannot do
    // without them.
    const rlim_t descriptors = norvale::DescriptorLimit::raise();
    // Before any thread exists, so that every thread inherits the mask: SIGTERM and SIGINT then wait
    // for the main queue to read them, even when they arrive while the host is still starting.
    norvale::StopSignals::blockInEveryThread();

    norvale::JournalLogSink::install();
    norvale::AppConfig config = norvale::AppConfig::parseOrExit(argc, argv);
    if (norvale::AppConfig::isRunningTests()) return 0;
    if (auto problem = norvale::DescriptorLimit::problem(descriptors)) {
        std::fprintf(stderr, "norvale: %s\n", problem->c_str());
        return 2;
    }
    // Images of every screen instead of a host: no file checks, no folder lock, no services, no tray.
    if (config.snapshotDirectory) return norvale::renderViewSnapshots(config);
    if (auto problem = norvale::StartupChecks::problem(config)) {
        std::fprintf(stderr, "norvale: %s\n", problem->c_str());
        return 2;
    }
    // Before anything reads, tidies or writes the folder: a second host would take other ports,
    // write over the first one's pairing links and remove its half-written state files.
    auto folder = norvale::StateLocation::directoryFor(config.stateDirectory);
    auto locked = norvale::StateFolderLock::acquire(folder);
    if (auto* held = std::get_if<norvale::StateFolderLock::Held>(&locked)) {
        // A desktop application holding the folder shows its main window instead of a second host.
        using Answer = norvale::SingleInstance::Answer;
        auto socket = norvale::SingleInstance::socketPath(folder);
        const auto answer = socket ? norvale::SingleInstance::askToShow(*socket) : Answer::nobodyListens;
        const int error = errno;
        if (answer == Answer::shown) return 0;
        if (answer == Answer::cannotAsk) {
            std::fprintf(stderr, "norvale: %s; this launch could not ask it to show its window (%s)\n",
                         held->message().c_str(), std::strerror(error));
            return 1;
        }
        if (answer == Answer::noAnswer) {
            // It is there but busy, or short of descriptors for a moment: it has not gone anywhere.
            std::fprintf(stderr, "norvale: %s, and does not answer now; try again in a moment\n",
                         held->message().c_str());
            return 1;
        }
        std::fprintf(stderr, "norvale: %s\n", held->message().c_str());
        return 1;
    }
    if (auto* failed = std::get_if<norvale::StateFolderLock::Failed>(&locked)) {
        std::fprintf(stderr, "norvale: %s\n", failed->message().c_str());
        return 1;
    }
    norvale::AppConfig::setCurrent(config);
    norvale::installX11ErrorHandler();
    if (norvale::x11DisplayOpens())
        return norvale::runDesktopApplication(norvale::AppConfig::current(), folder, argc, argv);
    return norvale::HeadlessHost::run(norvale::AppConfig::current());
}
