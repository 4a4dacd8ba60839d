/*
 * Judges backlog events and rtt once per window and moves index by at most one step; the first
 * tick merely opens the window.
 */
#include "capture/AutoQuality.hpp"

namespace norvale {

bool AutoQuality::tick(double now) {
    if (!windowStart) {
        windowStart = now;
        return false;
    }
    if (now - *windowStart < window) return false;

    windowStart = now;
    const double r = rtt.value_or(0.0);
    const int events = backlogEvents;
    backlogEvents = 0;

    if (events >= 2 || r > congestedRTT) {
        healthyWindows = 0;
        if (index > 0) {
            --index;
            return true;
        }
        return false;
    }
    // The middle band, such as an rtt of 0.08, holds the step but restarts the healthy run.
    if (events == 1 || r >= healthyRTT) {
        healthyWindows = 0;
        return false;
    }
    ++healthyWindows;
    const int top = static_cast<int>(ladder.size()) - 1;
    if (healthyWindows >= healthyWindowsToStepUp && index < top) {
        healthyWindows = 0;
        ++index;
        return true;
    }
    return false;
}

}  // namespace norvale
