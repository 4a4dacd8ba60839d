#include "input/CoordinateMapper.hpp"

#include <algorithm>
#include <cmath>

namespace norvale {
namespace {

double clampAxis(double value, double min, double max) {
    double upper = std::max(min, max - 1);
    if (!std::isfinite(value)) return min;
    return std::clamp(value, min, upper);
}

}  // namespace

// The bounds are taken as given (origin plus size), so a degenerate or negative size clamps to the origin.
Point CoordinateMapper::clamped(Point point, const Rect& bounds) {
    const Point& o = bounds.origin;
    return {clampAxis(point.x, o.x, o.x + bounds.size.width), clampAxis(point.y, o.y, o.y + bounds.size.height)};
}

Point CoordinateMapper::globalPoint(double x, double y, const Rect& bounds) {
    if (!std::isfinite(x)) x = 0.5;
    if (!std::isfinite(y)) y = 0.5;
    const Point& o = bounds.origin;
    return clamped({o.x + bounds.size.width * x, o.y + bounds.size.height * y}, bounds);
}

}  // namespace norvale
