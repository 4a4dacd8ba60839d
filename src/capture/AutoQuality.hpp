#pragma once

#include <array>
#include <optional>

namespace norvale {

// Automatic quality: walks a fixed ladder of JPEG quality and long-edge size, one step down per
// congested evaluation window and one step up after a run of healthy windows.
struct AutoQuality {
    struct Step {
        double quality;
        int longEdgeCap;
    };

    static constexpr std::array<Step, 7> ladder{{
        {0.45, 1280},
        {0.55, 1280},
        {0.55, 1600},
        {0.65, 1600},
        {0.65, 1920},
        {0.72, 1920},
        {0.80, 1920},
    }};

    int index = 4;
    std::optional<double> rtt;  // smoothed round-trip time in seconds
    int backlogEvents = 0;
    std::optional<double> windowStart;
    int healthyWindows = 0;
    double congestedRTT = 0.12;
    double healthyRTT = 0.06;
    double window = 1.0;
    int healthyWindowsToStepUp = 3;

    // Evaluates the window once it has run its length; true when `index` changed.
    bool tick(double now);

    const Step& step() const { return ladder.at(static_cast<std::size_t>(index)); }

    bool operator==(const AutoQuality&) const = default;
};

}  // namespace norvale
