/*
 * Runs the host on one Asio loop that also reads the stop signals from a descriptor, so the signal
 * handler never overlaps with the runtime's start. The first signal asks the runtime to stop, the
 * runtime's completion stops the loop, and only then does run() return.
 */
#include "app/HeadlessHost.hpp"

#include <sys/signalfd.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/read.hpp>
#include <cstring>

#include "app/HostRuntime.hpp"
#include "app/LinuxHostPlatform.hpp"
#include "app/StopSignals.hpp"
#include "kit/Log.hpp"
#include "kit/MainQueue.hpp"

namespace norvale {

namespace {
const Logger log("app");
}

int HeadlessHost::run(AppConfig config) {
    auto mainQueue = std::make_shared<AsioMainQueue>();
    int fd = StopSignals::openDescriptor();
    if (fd < 0) {
        log.error("cannot watch for SIGTERM: ", std::strerror(errno));
        return 1;
    }
    asio::posix::stream_descriptor signalStream(mainQueue->context(), fd);

    // The same model and in-use behaviour as with views, so that a run without them behaves alike.
    auto platform = std::make_shared<LinuxHostPlatform>(std::string(), LaunchAtLogin::hostOf(config));
    auto runtime = HostRuntime::make(mainQueue, platform);

    bool stopping = false;
    signalfd_siginfo info{};
    std::function<void()> waitForSignal;
    // The handlers refer to run()'s locals, which works because they are called only while the
    // loop below is running.
    waitForSignal = [&] {
        asio::async_read(signalStream, asio::buffer(&info, sizeof info), [&](std::error_code error, std::size_t) {
            if (error) return;
            if (!stopping) {
                stopping = true;
                log.info("stopping on signal ", info.ssi_signo);
                runtime->stop([mainQueue] { mainQueue->stop(); });
            }
            // Reading goes on during the stop, so a second signal is consumed without calling
            // stop() again.
            waitForSignal();
        });
    };
    waitForSignal();

    mainQueue->post([&] { runtime->start(config); });
    mainQueue->run();
    signalStream.close();
    return 0;
}

}  // namespace norvale
