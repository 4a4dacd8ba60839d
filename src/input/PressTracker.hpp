#pragma once
// Counts quick presses of the same button at nearly the same place: 1, 2, 3, then 1 again.
#include <cstdint>
#include <optional>

#include "input/SynthEvent.hpp"

namespace norvale {

struct PressTracker {
    struct Press {
        MouseButton button = MouseButton::left;
        double at = 0;
        Point location;
        int64_t count = 0;
    };

    double interval = 0.5;  // seconds
    double slop = 5.0;      // points
    std::optional<Press> last;

    int64_t press(MouseButton button, Point location, double time);
};

}  // namespace norvale
