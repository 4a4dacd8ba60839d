#pragma once

#include "capture/JPEGEncoding.hpp"

#include <memory>

namespace norvale {

// The libjpeg back-end: BGRA rows go in as JCS_EXT_BGRX, library defaults otherwise (4:2:0).
// A libjpeg error unwinds through its own jump buffer and surfaces as imageFailed, so the facade
// can fall back for that one frame. Used from one thread at a time (its encode job); the bytes it
// hands out may be let go on any thread.
class CoreImageJPEGEncoder final : public JPEGEncoding {
public:
    CoreImageJPEGEncoder();
    ~CoreImageJPEGEncoder() override;
    CoreImageJPEGEncoder(const CoreImageJPEGEncoder&) = delete;
    CoreImageJPEGEncoder& operator=(const CoreImageJPEGEncoder&) = delete;

    std::string name() const override { return "CoreImage"; }
    using JPEGEncoding::encode;
    using JPEGEncoding::encodeShared;
    // A copy of what encodeShared writes, for callers that keep the bytes.
    Bytes encode(const PixelView& image, double quality) override;
    // Written into a buffer of the encoder's own, reused once every holder has let go.
    SharedBytes encodeShared(const PixelView& image, double quality) override;

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace norvale
