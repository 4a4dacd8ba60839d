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

Point CoordinateMapper::clamped(Point point, const Rect& bounds) {
    return {clampAxis(point.x, bounds.minX(), bounds.maxX()), clampAxis(point.y, bounds.minY(), bounds.maxY())};
}

Point CoordinateMapper::globalPoint(double x, double y, const Rect& bounds) {
    if (!std::isfinite(x)) x = 0.5;
    if (!std::isfinite(y)) y = 0.5;
    return clamped({bounds.minX() + bounds.width * x, bounds.minY() + bounds.height * y}, bounds);
}

}  // namespace norvale
