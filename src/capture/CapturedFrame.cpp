/*
 * Reads the monotonic clock as one count: 2 s and 5 ns give 2000000005.
 */
#include "capture/CapturedFrame.hpp"

#include <time.h>

namespace norvale {

uint64_t monotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000'000ull + uint64_t(ts.tv_nsec);
}

}  // namespace norvale
