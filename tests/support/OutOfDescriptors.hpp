#pragma once
// While it lives, this process has no file descriptor left: every open, socket or pipe fails with
// EMFILE, as when a flood of connections has taken them all. The soft limit is lowered first so that
// filling it takes a few hundred descriptors, not a million; both are put back at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

namespace norvale::test {

class OutOfDescriptors {
public:
    OutOfDescriptors() {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) throw std::runtime_error("getrlimit");
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 512);
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) throw std::runtime_error("setrlimit");
        const int base = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (base < 0) throw std::runtime_error("/dev/null");
        held_.push_back(base);
        for (;;) {
            int fd = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) break;
            held_.push_back(fd);
        }
        if (errno != EMFILE) throw std::runtime_error("descriptors did not run out");
    }
    ~OutOfDescriptors() {
        for (int fd : held_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    OutOfDescriptors(const OutOfDescriptors&) = delete;
    OutOfDescriptors& operator=(const OutOfDescriptors&) = delete;

private:
    rlimit saved_{};
    std::vector<int> held_;
};

}  // namespace norvale::test
