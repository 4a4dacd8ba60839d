#include "linux/desktop/UrlOpener.hpp"

#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "kit/Log.hpp"
#include "kit/Utf8.hpp"
#include "kit/URLParts.hpp"

extern char** environ;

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
    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return fail("no URL handler (xdg-open: ", std::strerror(rc), ")");
    std::thread([pid, url, failed = std::move(failed)] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        log.error("cannot open ", logName(url), ": xdg-open failed with status ",
                  WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        if (failed) failed(url);
    }).detach();
    return true;
}

}  // namespace norvale
