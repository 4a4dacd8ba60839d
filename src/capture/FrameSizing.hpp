#pragma once

#include "kit/WireEnums.hpp"

namespace norvale {

namespace FrameSizing {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The frame rate to stream at: the request (30 when not positive), held under the preset's cap
// and the host's maximum, and never below 1.
int fps(int requested, StreamQuality quality, int hostMax);

}  // namespace FrameSizing
}  // namespace norvale
