#include "app/DescriptorLimit.hpp"

#include "kit/Subprocess.hpp"

namespace norvale::DescriptorLimit {

rlim_t raise() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return RLIM_INFINITY;
    Subprocess::keepDescriptorLimit(limit.rlim_cur);
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised{limit.rlim_max, limit.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.rlim_cur = limit.rlim_max;
    }
    return limit.rlim_cur;
}

std::optional<std::string> problem(rlim_t limit) {
    if (limit >= floor) return std::nullopt;
    const std::string needed = std::to_string(floor);
    // raise() left the soft limit as high as the hard one, which only root can raise: `ulimit -n` in
    // the user's shell cannot help, but a shell that did not lower its hard limit can.
    return "at most " + std::to_string(limit) + " files may be open at once and the host needs " + needed +
           ": start it where the hard limit (ulimit -Hn) is at least " + needed +
           ", such as a new login session; only root can raise it (a nofile line in /etc/security/limits.conf, "
           "or LimitNOFILE= for a service)";
}

}  // namespace norvale::DescriptorLimit
