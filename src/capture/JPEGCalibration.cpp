/*
 * Finds the segment around the input and interpolates on it: 0.60 lies halfway between 0.55 and
 * 0.65 and gives 0.44 + 0.05 * 0.5 = 0.465.
 */
#include "capture/JPEGCalibration.hpp"

namespace norvale::JPEGCalibration {

double imageIOQuality(double spec) {
    std::size_t k = 1;
    if (spec > points.front().first) {
        while (k < points.size() - 1 && spec > points[k].first) ++k;
    }
    const auto [s0, q0] = points[k - 1];
    const auto [s1, q1] = points[k];
    return q0 + (q1 - q0) * (spec - s0) / (s1 - s0);
}

}  // namespace norvale::JPEGCalibration
