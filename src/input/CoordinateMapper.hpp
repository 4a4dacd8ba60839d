#pragma once
#include "input/SynthEvent.hpp"

namespace norvale {

struct CoordinateMapper {
    // A point from fractions of a display (0 left/top, 1 right/bottom; not finite counts as 0.5),
    // kept on the display.
    static Point globalPoint(double x, double y, const Rect& bounds);
    // Keeps a point within [minX, maxX - 1] × [minY, maxY - 1]. A side shorter than one point has
    // no such range: the point lands on its minimum.
    static Point clamped(Point point, const Rect& bounds);
};

}  // namespace norvale
