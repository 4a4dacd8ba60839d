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
    return "at most " + std::to_string(limit) + " files may be open at once and the host needs " + needed +
           ": raise the limit (ulimit -n " + needed + ") and start again";
}

}  // namespace norvale::DescriptorLimit
