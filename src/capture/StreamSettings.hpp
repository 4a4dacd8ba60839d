#pragma once

#include "capture/AutoQuality.hpp"
#include "kit/WireEnums.hpp"

namespace norvale {

// What a device asked of its stream. The pipeline starts with balanced, 30 fps, no size limit.
struct StreamSettings {
    StreamQuality quality = StreamQuality::balanced;
    int fps = 30;   // already passed through FrameSizing::fps
    int maxW = 0;   // 0 = no limit
    int maxH = 0;   // 0 = no limit

    // The JPEG quality on the stream's scale: the preset's, or the controller's step for auto.
    double jpegQuality(const AutoQuality& autoQuality) const;

    bool operator==(const StreamSettings&) const = default;
};

}  // namespace norvale
