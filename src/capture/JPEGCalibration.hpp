#pragma once

#include <array>
#include <utility>

namespace norvale {

// Maps the stream's quality scale onto the software encoders' scale, so that a preset gives about
// the same bytes per frame whichever back-end runs it.
namespace JPEGCalibration {

// (stream quality, encoder quality), ascending.
inline constexpr std::array<std::pair<double, double>, 5> points{{
    {0.45, 0.40},
    {0.55, 0.44},
    {0.65, 0.49},
    {0.75, 0.56},
    {0.85, 0.68},
}};

// Piecewise linear through the points, extended past both ends along the end segments.
double imageIOQuality(double spec);

}  // namespace JPEGCalibration
}  // namespace norvale
