#pragma once
// Settings and wire values give times as seconds in a double; clocks want their own duration.
// Pure; any thread.
#include <chrono>

namespace norvale {

template <typename Duration = std::chrono::steady_clock::duration> Duration fromSeconds(double value) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
}

}  // namespace norvale
