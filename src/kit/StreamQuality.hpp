#pragma once
// The fixed numbers of each stream quality preset. For `automatic` the video pipeline walks its own
// ladder; these are only the preset's starting values.
#include <string_view>

#include "kit/WireEnums.hpp"

namespace norvale {

struct StreamQualityPreset {
    std::string_view displayName;
    double jpegQuality;  // 0...1
    int longEdgeCap;     // pixels
    int fpsCap;          // frames per second
};

const StreamQualityPreset& preset(StreamQuality quality);

inline std::string_view displayName(StreamQuality q) { return preset(q).displayName; }
inline double jpegQuality(StreamQuality q) { return preset(q).jpegQuality; }
inline int longEdgeCap(StreamQuality q) { return preset(q).longEdgeCap; }
inline int fpsCap(StreamQuality q) { return preset(q).fpsCap; }

}  // namespace norvale
