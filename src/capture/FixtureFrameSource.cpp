/*
 * Decodes an image once, scales it to the requested size and delivers a copy of it with a moving
 * dot on each timer tick. Public requests take a number and post to the shared queue, where a
 * request that is no longer the newest drops out. Reconfiguring prepares the scaled base image and
 * the frame pool, then starts the timer that calls emit(). Decoded images stay in a cache common
 * to all sources, while the scaled base and the pool belong to one source and go when it stops.
 */
#include "capture/FixtureFrameSource.hpp"

#include <cairo.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace norvale {

namespace {

SerialQueue& fixtureQueue() {
    // Stopped and joined at exit, before the statics its work may touch go away.
    static SerialQueue queue("app.norvale.fixture");
    return queue;
}

// Decoded images by path, shared by every fixture source for the life of the process.
std::mutex imagesLock;
std::map<std::filesystem::path, PixelBufferRef> images;

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes;
}

// Cairo reads the file itself, then the picture is repainted into a PixelBuffer, because the
// decoded pixels belong to the cairo surface destroyed at the end.
std::optional<PixelBufferRef> decodePNG(const std::filesystem::path& path) {
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    std::optional<PixelBufferRef> result;
    if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
        int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
        if (auto buffer = PixelBuffers::make(w, h)) {
            cairo_surface_t* target = cairo_image_surface_create_for_data((*buffer)->data(), CAIRO_FORMAT_ARGB32, w,
                                                                          h, int((*buffer)->bytesPerRow()));
            cairo_t* cr = cairo_create(target);
            cairo_set_source_surface(cr, png, 0, 0);
            // SOURCE replaces the target's pixels, alpha included, so whatever the new buffer held
            // does not show through transparent parts.
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
            cairo_destroy(cr);
            // Cairo may hold back drawing; the flush makes sure the pixels are in the buffer
            // before it is read directly.
            cairo_surface_flush(target);
            if (cairo_surface_status(target) == CAIRO_STATUS_SUCCESS) result = buffer;
            cairo_surface_destroy(target);
        }
    }
    // Cairo returns an error surface rather than null on failure, so it is destroyed on every
    // path.
    cairo_surface_destroy(png);
    return result;
}

std::optional<PixelBufferRef> decodeJPEG(const std::string& bytes) {
    tjhandle handle = tjInitDecompress();
    if (!handle) return std::nullopt;
    std::optional<PixelBufferRef> result;
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // The header gives the size needed to allocate the buffer before the pixels are decoded into
    // it.
    if (tjDecompressHeader3(handle, data, (unsigned long)bytes.size(), &w, &h, &subsampling, &colourspace) == 0) {
        if (auto buffer = PixelBuffers::make(w, h)) {
            // The row stride is passed explicitly because buffer rows may be longer than w * 4
            // bytes. JPEG has no transparency, so the result needs no premultiplying.
            if (tjDecompress2(handle, data, (unsigned long)bytes.size(), (*buffer)->data(), w,
                              int((*buffer)->bytesPerRow()), h, TJPF_BGRA, 0) == 0)
                result = buffer;
        }
    }
    tjDestroy(handle);
    return result;
}

// The surface borrows the buffer's memory: it must be destroyed while the buffer still exists, and
// the caller does that.
cairo_surface_t* surfaceOver(PixelBuffer& buffer) {
    return cairo_image_surface_create_for_data(buffer.data(), CAIRO_FORMAT_ARGB32, buffer.width(), buffer.height(),
                                               int(buffer.bytesPerRow()));
}

std::optional<PixelBufferRef> cachedImage(const std::filesystem::path& path) {
    // Held during decoding too, so two callers asking for the same path never decode it twice.
    std::lock_guard guard(imagesLock);
    if (auto it = images.find(path); it != images.end()) return it->second;
    auto image = FixtureFrameSource::decode(path);
    // Failures are not remembered, so a later call tries the file again.
    if (image) images.emplace(path, *image);
    return image;
}

}  // namespace

FixtureFrameSource::FixtureFrameSource(std::filesystem::path path)
    : path_(std::move(path)), timer_(fixtureQueue()) {}

FixtureFrameSource::~FixtureFrameSource() = default;

std::optional<PixelBufferRef> FixtureFrameSource::decode(const std::filesystem::path& path) {
    auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    static const char pngSignature[] = "\x89PNG\r\n\x1a\n";
    // The type is chosen by the leading bytes, not the file extension.
    if (bytes->size() >= 8 && std::memcmp(bytes->data(), pngSignature, 8) == 0) return decodePNG(path);
    if (bytes->size() >= 3 && uint8_t((*bytes)[0]) == 0xFF && uint8_t((*bytes)[1]) == 0xD8) return decodeJPEG(*bytes);
    return std::nullopt;
}

// Both branches meet at 960, where 960 / 80 is 12; a 1920 wide frame has a dot of 24.
int FixtureFrameSource::dotDiameter(int width) { return width < 960 ? 12 : width / 80; }

int FixtureFrameSource::dotX(int width, long tick) {
    // At width 1920 the left edge stays below 1896, so the dot never leaves the frame: tick 270
    // gives 1890, and tick 271 wraps to 1. The lower limit of 1 avoids a zero or negative divisor
    // when the frame is no wider than the dot.
    return int((7 * tick) % std::max<long>(width - dotDiameter(width), 1));
}

void FixtureFrameSource::start(const DisplayDescriptor&, int width, int height, int fps) {
    reconfigure(width, height, fps);
}

void FixtureFrameSource::reconfigure(int width, int height, int fps) {
    // Holds the source until it has run.
    auto self = shared_from_this();
    // Numbered at the time of the call, not when the work runs, so a newer call outdates work
    // still waiting in the queue.
    const auto request = ++latestRequest_;
    fixtureQueue().post([self, request, width, height, fps] {
        if (request == self->latestRequest_) self->reconfigureOnQueue(width, height, fps);
    });
}

void FixtureFrameSource::stop() {
    auto self = shared_from_this();
    const auto request = ++latestRequest_;
    // Takes part in the same numbering: a stop followed at once by a start is skipped, and the
    // start finds the old images still usable.
    fixtureQueue().post([self, request] {
        if (request == self->latestRequest_) self->stopOnQueue();
    });
}

void FixtureFrameSource::stopOnQueue() {
    // The timer goes first, so that no further frames are asked for once the images are released.
    timer_.stop();
    // A restart makes them again; a stopped source holds no frame memory.
    base_.reset();
    frames_.reset();
    width_ = 0;
    height_ = 0;
}

void FixtureFrameSource::reconfigureOnQueue(int width, int height, int fps) {
    // A change of rate alone keeps the scaled image and only restarts the timer. A missing base,
    // as after a stop or a failed load, forces the work even at the same size.
    if (width != width_ || height != height_ || !base_) {
        width_ = width;
        height_ = height;
        auto image = cachedImage(path_);
        if (!image) return;
        base_.reset();
        frames_ = PixelBufferPool::make(width, height);
        if (auto buffer = PixelBuffers::make(width, height)) {
            cairo_surface_t* target = surfaceOver(**buffer);
            // The cast is needed only because cairo takes a writable pointer; the cached image is
            // used as a source and is not drawn into.
            cairo_surface_t* source = surfaceOver(const_cast<PixelBuffer&>(**image));
            if (cairo_surface_status(target) == CAIRO_STATUS_SUCCESS &&
                cairo_surface_status(source) == CAIRO_STATUS_SUCCESS) {
                cairo_t* cr = cairo_create(target);
                // Stretched to fill whatever the aspect ratio.
                cairo_scale(cr, double(width) / (*image)->width(), double(height) / (*image)->height());
                // Set after the scaling, since cairo fixes the source to the coordinates in force
                // at this call. An 800 x 600 image for a 1600 x 900 frame is stretched 2 times
                // across and 1.5 times down.
                cairo_set_source_surface(cr, source, 0, 0);
                cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
                // Repeats the edge pixels beyond the image, so the filter does not blend the
                // borders with transparency.
                cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
                cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                cairo_paint(cr);
                cairo_destroy(cr);
                cairo_surface_flush(target);
                // Set only once the painting is done; if a surface could not be made, base_ stays
                // empty and emit() delivers nothing.
                base_ = buffer;
            }
            cairo_surface_destroy(source);
            cairo_surface_destroy(target);
        }
    }
    // At 30 fps this is about 33.3 ms; a rate of zero or less is treated as 1 rather than dividing
    // by it.
    auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)) /
                    std::max(fps, 1);
    // A strong reference would form a cycle, as the source owns the timer that holds this
    // callback, and the source would never be freed.
    std::weak_ptr<FixtureFrameSource> weak = weak_from_this();
    timer_.start(std::chrono::steady_clock::duration::zero(), interval, [weak] {
        if (auto self = weak.lock()) self->emit();
    });
}

void FixtureFrameSource::emit() {
    if (!base_ || !frames_) return;
    auto frame = frames_->take();
    // With no frame to draw into, this tick is skipped and the dot does not advance.
    if (!frame) return;
    const PixelBuffer& base = **base_;
    PixelBuffer& out = *frame;
    // The two buffers may have different strides; the shorter one keeps the copy inside both rows.
    size_t rowBytes = std::min(base.bytesPerRow(), out.bytesPerRow());
    // Copying the full image also wipes the dot left in a reused frame.
    for (int y = 0; y < height_; ++y) std::memcpy(out.row(y), base.row(y), rowBytes);

    cairo_surface_t* surface = surfaceOver(out);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        // The count is not reset by a stop or a new size, so the dot carries on from the same
        // tick.
        ++tick_;
        // In a 1920 x 1080 frame the dot is 24 across, its top is at 1080 - 48 = 1032 and its
        // lower edge at 1056.
        int d = dotDiameter(width_);
        int x = dotX(width_, tick_);
        // The dot's lower edge lies d pixels above the image's bottom edge.
        double top = height_ - 2.0 * d;
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgba(cr, 1.0, 0.36, 0.18, 1);
        cairo_arc(cr, x + d / 2.0, top + d / 2.0, d / 2.0, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    // Destroyed before the frame is handed on, because the surface points into its memory.
    cairo_surface_destroy(surface);
    uint64_t now = monotonicNanos();
    deliver(CapturedFrame{std::move(frame), now, now});
}

}  // namespace norvale
