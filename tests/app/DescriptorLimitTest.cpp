// The host raises its own limit on open files and blocks its stop signals; the programs it starts
// (a link's handler, a program a device's command runs) start as the user would have started them.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "app/DescriptorLimit.hpp"
#include "app/StopSignals.hpp"
#include "input/SystemCommandRunner.hpp"
#include "linux/desktop/UrlOpener.hpp"
#include "support/HostProcess.hpp"
#include "support/TestServers.hpp"

using namespace norvale;

TEST(DescriptorLimit, ProgramsTheHostStartsGetTheLimitAndSignalsItWasStartedWith) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_GT(saved.rlim_max, rlim_t(300)) << "the test needs a hard limit above 300";
    sigset_t savedMask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &savedMask);
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";

    // As main() starts: a low soft limit handed on by the session, raised; the stop signals blocked;
    // and a socket of the kind the network library opens without close-on-exec.
    rlimit low = saved;
    low.rlim_cur = 300;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_EQ(DescriptorLimit::raise(), saved.rlim_max);
    StopSignals::blockInEveryThread();
    const int hostSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(hostSocket, 3);

    test::TempDir dir;
    // What a program sees of its start, written where the test reads it.
    const auto report = [&](const std::string& to) {
        return "exec > " + to + "; ulimit -Sn; ulimit -Hn; grep '^SigBlk' /proc/$$/status; " +
               "if [ -e /proc/$$/fd/" + std::to_string(hostSocket) + " ]; then echo 'host socket'; fi; echo end";
    };
    // The desktop's link handler, found on the PATH as on a desktop.
    {
        std::ofstream(dir.file("xdg-open")) << "#!/bin/sh\n" << report(dir.file("link")) << "\n";
        ::chmod(dir.file("xdg-open").c_str(), 0755);
    }
    setenv("PATH", (dir.path() + ":" + savedPath).c_str(), 1);
    const struct {
        const char* what;
        std::function<void()> start;
        std::string written;
    } cases[] = {
        {"a link's handler", [] { UrlOpener::open("https://norvale.app/help"); }, dir.file("link")},
        {"a device's command",
         [&] { ProcessCommandRunner().run(SynthEvent::Run{"/bin/sh", {"-c", report(dir.file("command"))}}); },
         dir.file("command")},
    };
    const std::string expected = "300\n" + std::to_string(saved.rlim_max) + "\nSigBlk:\t0000000000000000\nend\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.start();
        std::string seen;
        EXPECT_TRUE(test::waitUntil([&] {
            seen = test::readFile(c.written);
            return seen.ends_with("end\n");
        }));
        EXPECT_EQ(seen, expected);
    }

    setenv("PATH", savedPath.c_str(), 1);
    ::close(hostSocket);
    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}
