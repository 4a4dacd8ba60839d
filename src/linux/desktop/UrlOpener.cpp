/*
 * Starts xdg-open as a child process and leaves a detached thread to wait for its exit. `open`
 * returns true once the child is started, so a later failure shows only in the log and through
 * `failed`.
 */
#include "linux/desktop/UrlOpener.hpp"

#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#include <thread>

#include "kit/Log.hpp"
#include "kit/Subprocess.hpp"
#include "kit/Utf8.hpp"
#include "kit/URLParts.hpp"

namespace norvale {
namespace {
const Logger log("services");
constexpr size_t kLoggedChars = 120;
}  // namespace

std::string UrlOpener::logName(const std::string& url) {
    std::string shown = utf8::shortened(url, kLoggedChars);
    return shown == url ? url : shown + " (" + std::to_string(url.size()) + " bytes)";
}

bool UrlOpener::open(const std::string& url, Failed failed) {
    const auto fail = [&](auto&&... why) {
        log.error("cannot open ", logName(url), ": ", why...);
        if (failed) failed(url);
        return false;
    };
    if (url.size() > URLParts::maxLinkBytes)
        return fail("longer than ", URLParts::maxLinkBytes, " bytes");
    // The URL goes as one argument, never through a shell.
    const pid_t pid = Subprocess::start("xdg-open", {url}, Subprocess::Streams::shared);
    if (pid < 0) return fail("no URL handler (xdg-open: ", std::strerror(errno), ")");
    // `failed` is moved into the thread, so the `fail` lambda, which holds it by reference, must
    // not be called past this point.
    std::thread([pid, url, failed = std::move(failed)] {
        int status = 0;
        // Waiting also reaps the child; a wait interrupted by a signal is repeated.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        // -1 stands for a child that did not exit by itself, such as one killed by a signal.
        log.error("cannot open ", logName(url), ": xdg-open failed with status ",
                  WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        if (failed) failed(url);
    }).detach();
    return true;
}

}  // namespace norvale
