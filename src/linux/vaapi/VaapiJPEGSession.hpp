#pragma once

#include "capture/HardwareJPEGSession.hpp"

#include <memory>

namespace norvale::vaapi {

// A JPEG encoding session on the GPU through VA-API on a DRM render node. Creation throws
// JPEGEncodeError::sessionFailed when there is no render node, no driver, or no baseline JPEG
// encode entry point; install it with setDefaultHardwareJPEGSessionFactory(makeJPEGSession).
class VaapiJPEGSession final : public HardwareJPEGSession {
public:
    VaapiJPEGSession(int width, int height);
    ~VaapiJPEGSession() override;
    VaapiJPEGSession(const VaapiJPEGSession&) = delete;
    VaapiJPEGSession& operator=(const VaapiJPEGSession&) = delete;

    void setQuality(double quality) override;
    Bytes encode(const PixelView& image, std::int64_t frame) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::unique_ptr<HardwareJPEGSession> makeJPEGSession(int width, int height);

}  // namespace norvale::vaapi
