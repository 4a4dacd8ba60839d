#pragma once

#include "capture/JPEGEncoding.hpp"

namespace norvale {

// The TurboJPEG back-end: reads BGRA memory in place as BGRX (alpha ignored), 4:2:0 subsampling.
class ImageIOJPEGEncoder final : public JPEGEncoding {
public:
    ImageIOJPEGEncoder();
    ~ImageIOJPEGEncoder() override;
    ImageIOJPEGEncoder(const ImageIOJPEGEncoder&) = delete;
    ImageIOJPEGEncoder& operator=(const ImageIOJPEGEncoder&) = delete;

    std::string name() const override { return "ImageIO"; }
    using JPEGEncoding::encode;
    Bytes encode(const PixelView& image, double quality) override;

    // Stateless one-off encode, for callers without an encoder of their own (snapshot files).
    static Bytes jpeg(const PixelView& image, double quality);

private:
    void* handle_ = nullptr;  // tjhandle, kept across frames
    unsigned char* buffer_ = nullptr;
    unsigned long capacity_ = 0;
};

}  // namespace norvale
