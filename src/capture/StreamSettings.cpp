/*
 * Turns a stream's quality setting into a JPEG quality: a fixed number per preset, or the
 * controller's current step for automatic.
 */
#include "capture/StreamSettings.hpp"

namespace norvale {

double StreamSettings::jpegQuality(const AutoQuality& autoQuality) const {
    switch (quality) {
        case StreamQuality::high: return 0.85;
        case StreamQuality::balanced: return 0.65;
        case StreamQuality::low: return 0.45;
        case StreamQuality::automatic: return autoQuality.step().quality;
    }
    return 0.65;
}

}  // namespace norvale
