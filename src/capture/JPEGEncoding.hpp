#pragma once

#include "capture/PixelView.hpp"
#include "kit/Bytes.hpp"
#include "kit/SharedBytes.hpp"

#include <string>

namespace norvale {

// One way of turning a BGRA image into JPEG bytes. Failures throw JPEGEncodeError.
class JPEGEncoding {
public:
    virtual ~JPEGEncoding() = default;
    virtual std::string name() const = 0;
    virtual Bytes encode(const PixelView& image, double quality) = 0;
    Bytes encode(const PixelBuffer& buffer, double quality) { return encode(viewOf(buffer), quality); }
    // The same JPEG for the stream, which seals it where it lies: a back-end may hand out memory of
    // its own that it reuses for a later frame once every holder has let go.
    virtual SharedBytes encodeShared(const PixelView& image, double quality) {
        return SharedBytes(encode(image, quality));
    }
    SharedBytes encodeShared(const PixelBuffer& buffer, double quality) {
        return encodeShared(viewOf(buffer), quality);
    }
};

// The software encoders' integer quality (1...100) for a 0...1 quality. A quality that is not a
// number becomes 0.05 before anything else touches it: NaN survives std::clamp and converting
// it to an integer is undefined.
int jpegQualityPercent(double quality);

// Throws imageFailed for a view with no memory, no area or rows shorter than its width.
void checkPixelView(const PixelView& image);

}  // namespace norvale
