#pragma once
// The screen capture's frames, in X shared memory: each image the X server writes a capture into
// is itself the pixel buffer of the frame that leaves the source, so a full-size frame reaches the
// encoder without being copied. An image is handed out again only once every holder of its frame
// has let go; while all are held the pool grows, up to its limit.
//
// Used on the capture thread, which owns the X connection; frames may be let go on any thread.
// Destroying the pool detaches every image from the X server at once, but an image still held
// by a frame stays mapped until that frame lets go, so nobody ever reads unmapped memory.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/PixelBuffers.hpp"

namespace norvale {

class ShmImagePool {
public:
    // Images of `width` x `height` pixels of the default screen's visual; at most `limit` of them.
    ShmImagePool(Display* display, int width, int height, int limit);
    ~ShmImagePool();
    ShmImagePool(const ShmImagePool&) = delete;
    ShmImagePool& operator=(const ShmImagePool&) = delete;

    struct Image {
        XImage* image = nullptr;               // what XShmGetImage writes into
        std::shared_ptr<PixelBuffer> pixels;   // the same memory, as the frame's buffer
    };

    // An image no frame holds any more, made when all are held and the limit allows; absent when
    // every image is held at the limit, or when shared memory fails (see error()).
    std::optional<Image> take();

    int width() const { return width_; }
    int height() const { return height_; }
    // Images made so far.
    int size() const { return int(slots_.size()); }
    // Why the last take() could not make an image; empty when it did not try or did not fail.
    const std::string& error() const { return error_; }

private:
    struct Slot;
    std::unique_ptr<Slot> makeSlot();

    Display* display_;
    int width_;
    int height_;
    int limit_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::string error_;
};

}  // namespace norvale
