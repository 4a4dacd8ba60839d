/*
 * Compares a press with the one stored just before it, so the time and distance limits apply
 * between neighbouring presses, not from the first.
 */
#include "input/PressTracker.hpp"

#include <cmath>

namespace norvale {

int64_t PressTracker::press(MouseButton button, Point location, double time) {
    int64_t count = 1;
    if (last && last->button == button && time - last->at <= interval &&
        std::hypot(location.x - last->location.x, location.y - last->location.y) <= slop)
        count = last->count < 3 ? last->count + 1 : 1;
    last = Press{button, time, location, count};
    return count;
}

}  // namespace norvale
