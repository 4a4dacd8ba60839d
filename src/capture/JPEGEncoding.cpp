/*
 * Holds the argument handling shared by encoders: scaling a quality to an integer percentage and
 * refusing unusable views before a codec reads their memory.
 */
#include "capture/JPEGEncoding.hpp"

#include "capture/JPEGEncodeError.hpp"

#include <algorithm>
#include <cmath>

namespace norvale {

int jpegQualityPercent(double quality) {
    if (std::isnan(quality)) quality = 0.05;
    const double clamped = std::clamp(quality, 0.0, 1.0);
    // The lower bound catches small qualities: 0.004 rounds to 0 and becomes 1.
    return std::clamp(static_cast<int>(std::lround(clamped * 100.0)), 1, 100);
}

void checkPixelView(const PixelView& image) {
    if (image.data == nullptr || image.width <= 0 || image.height <= 0 ||
        image.bytesPerRow < static_cast<std::size_t>(image.width) * 4) {
        throw JPEGEncodeError::imageFailed();
    }
}

}  // namespace norvale
