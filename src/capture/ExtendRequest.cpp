/*
 * Enlarges a size by one common factor, which keeps its proportions up to rounding: 400 x 300
 * doubles to 800 x 600.
 */
#include "capture/ExtendRequest.hpp"

#include <algorithm>
#include <cmath>

namespace norvale {

std::pair<int64_t, int64_t> ExtendRequest::retinaSize(double width, double height) {
    const double shorter = std::min(width, height), longer = std::max(width, height);
    double s = 525.0 / shorter;
    if (longer <= 800) s = std::max(800.0 / longer, 525.0 / shorter);
    if (!(s > 1)) return {int64_t(width), int64_t(height)};
    // The tiny subtraction stops floating-point excess from pushing an exact result up a whole
    // point.
    return {int64_t(std::ceil(width * s - 0.000001)), int64_t(std::ceil(height * s - 0.000001))};
}

}  // namespace norvale
