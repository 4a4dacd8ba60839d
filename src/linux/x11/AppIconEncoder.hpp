#pragma once
// Application icons for the devices: any icon image scaled to 64 x 64 RGBA and encoded as PNG.
#include <cstdint>
#include <optional>
#include <vector>

#include "kit/Bytes.hpp"

namespace norvale {

// Pixels as X11 window icons carry them: 0xAARRGGBB, not premultiplied, rows top to bottom.
struct ArgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

class AppIconEncoder {
public:
    static constexpr int size = 64;
    // PNG bytes of the image scaled to 64 x 64; absent for an empty or inconsistent image.
    static std::optional<Bytes> png64(const ArgbImage& image);
    // The image scaled to width x height: area averaging when shrinking, bilinear when growing,
    // both over premultiplied colour so transparent pixels do not bleed their colour.
    static ArgbImage scaled(const ArgbImage& image, int width, int height);
};

}  // namespace norvale
