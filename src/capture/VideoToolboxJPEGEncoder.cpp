/*
 * Encodes frames to JPEG through one hardware session at a time, made on the first frame and
 * replaced when the frame size changes or the session rejects a frame.
 */
#include "capture/VideoToolboxJPEGEncoder.hpp"

#include "capture/JPEGEncodeError.hpp"

namespace norvale {

VideoToolboxJPEGEncoder::VideoToolboxJPEGEncoder() : factory_(defaultHardwareJPEGSessionFactory()) {}

VideoToolboxJPEGEncoder::VideoToolboxJPEGEncoder(HardwareJPEGSessionFactory factory)
    : factory_(std::move(factory)) {}

// The old session and size are cleared first, so when this throws the next encode tries to make a
// session again.
void VideoToolboxJPEGEncoder::makeSession(int width, int height) {
    session_.reset();
    size_ = {};
    if (!factory_) throw JPEGEncodeError::sessionFailed(-1);
    auto session = factory_(width, height);
    if (!session) throw JPEGEncodeError::sessionFailed(0);
    session_ = std::move(session);
    size_ = {width, height};
    // Forgets the quality the old session had, so encode hands it to the new one even when
    // unchanged.
    lastQuality_ = -1;
}

Bytes VideoToolboxJPEGEncoder::encode(const PixelView& image, double quality) {
    checkPixelView(image);
    if (!session_ || size_ != Size{image.width, image.height}) makeSession(image.width, image.height);
    if (quality != lastQuality_) {
        session_->setQuality(quality);
        lastQuality_ = quality;
    }
    ++frame_;
    try {
        return session_->encode(image, frame_);
    } catch (const JPEGEncodeError& error) {
        // A rejected frame may have left the hardware in any state: start over with a new session.
        if (error.which() == JPEGEncodeError::Case::encodeFailed) {
            session_.reset();
            size_ = {};
        }
        throw;
    }
}

}  // namespace norvale
