#pragma once

#include "capture/HardwareJPEGSession.hpp"
#include "capture/JPEGEncoding.hpp"

#include <cstdint>
#include <memory>

namespace norvale {

// The hardware back-end: one session per frame size, quality handed to it only when it changes.
class VideoToolboxJPEGEncoder final : public JPEGEncoding {
public:
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };

    VideoToolboxJPEGEncoder();  // uses the installed default factory
    explicit VideoToolboxJPEGEncoder(HardwareJPEGSessionFactory factory);

    std::string name() const override { return "VideoToolbox"; }
    using JPEGEncoding::encode;
    Bytes encode(const PixelView& image, double quality) override;

    bool hasSession() const { return session_ != nullptr; }
    Size size() const { return size_; }
    std::int64_t frame() const { return frame_; }

private:
    void makeSession(int width, int height);

    HardwareJPEGSessionFactory factory_;
    std::unique_ptr<HardwareJPEGSession> session_;
    Size size_;
    std::int64_t frame_ = 0;
    double lastQuality_ = -1;
};

}  // namespace norvale
