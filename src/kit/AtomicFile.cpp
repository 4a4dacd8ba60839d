/*
 * Replaces a file by filling a temporary sibling through writeAll and renaming it over the target;
 * when a step after opening fails, the temporary file is removed.
 */
#include "kit/AtomicFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <random>
#include <string>
#include <unistd.h>

namespace norvale {

bool writeAll(int fd, ByteView data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool writeFileAtomically(const std::filesystem::path& path, ByteView data, mode_t mode) {
    std::random_device rd;
    // Staying in the target's directory keeps the rename within one file system, which rename
    // requires.
    std::string tmp = path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // The file ends with exactly `mode`, whatever the umask, so readers see what the caller meant.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    int saved = errno;
    // The close comes first in the expression, so the descriptor is released even when an earlier
    // step failed.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
    saved = errno ? errno : saved;
    ::unlink(tmp.c_str());
    // unlink may have changed errno.
    errno = saved;
    return false;
}

}  // namespace norvale
