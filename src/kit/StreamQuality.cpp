/*
 * Maps a stream quality to a constant preset with static storage, so the returned reference stays
 * valid.
 */
#include "kit/StreamQuality.hpp"

namespace norvale {

const StreamQualityPreset& preset(StreamQuality quality) {
    static constexpr StreamQualityPreset automatic{"Auto", 0.65, 1920, 60};
    static constexpr StreamQualityPreset high{"Sharp", 0.85, 2560, 60};
    static constexpr StreamQualityPreset balanced{"Balanced", 0.65, 1920, 60};
    static constexpr StreamQualityPreset low{"Saver", 0.45, 1280, 30};
    switch (quality) {
        case StreamQuality::high: return high;
        case StreamQuality::balanced: return balanced;
        case StreamQuality::low: return low;
        case StreamQuality::automatic: break;
    }
    // A value that matches no case also lands here and gets the automatic numbers.
    return automatic;
}

}  // namespace norvale
