#include "linux/desktop/UrlOpener.hpp"

#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "kit/Log.hpp"

extern char** environ;

namespace norvale {
namespace {
const Logger log("services");
}

bool UrlOpener::open(const std::string& url) {
    // The URL goes as one argument, never through a shell.
    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        log.error("cannot open ", url, ": no URL handler (xdg-open: ", std::strerror(rc), ")");
        return false;
    }
    std::thread([pid, url] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            log.error("cannot open ", url, ": xdg-open failed with status ",
                      WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }).detach();
    return true;
}

}  // namespace norvale
