#pragma once
// Replays an image file (PNG or JPEG) in place of the screen, at the requested rate, with a small
// dot that moves 7 pixels to the right per frame so that every frame differs.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "capture/FrameSource.hpp"
#include "capture/PixelBufferPool.hpp"
#include "kit/RepeatingTimer.hpp"
#include "kit/SerialQueue.hpp"

namespace norvale {

// All its work runs on the serial queue "app.norvale.fixture", shared by every fixture source and
// kept until the process exits: a queued reconfigure or stop holds its source, which may
// therefore be released on that queue. Only the newest request is carried out: one queued behind
// a later start, reconfigure or stop does nothing, so requests cost the queue no scaling however
// fast they come. A stop lets go of the images at once. Create with std::make_shared: the timer
// holds the source weakly.
class FixtureFrameSource final : public FrameSource, public std::enable_shared_from_this<FixtureFrameSource> {
public:
    explicit FixtureFrameSource(std::filesystem::path path);
    ~FixtureFrameSource() override;

    void start(const DisplayDescriptor& display, int width, int height, int fps) override;
    void reconfigure(int width, int height, int fps) override;
    void updateExclusions() override {}
    void stop() override;

    // Decodes an image file to premultiplied BGRA; absent when it cannot be read or decoded.
    static std::optional<PixelBufferRef> decode(const std::filesystem::path& path);
    // The dot of a frame: its diameter, and its left edge for a given tick.
    static int dotDiameter(int width);
    static int dotX(int width, long tick);

private:
    void reconfigureOnQueue(int width, int height, int fps);
    void stopOnQueue();
    void emit();

    std::filesystem::path path_;
    // Numbers each request; a queued one runs only while it is still the newest.
    std::atomic<std::uint64_t> latestRequest_{0};
    // Everything below is touched only on the queue (or in the destructor, when no work can reach it).
    RepeatingTimer timer_;
    std::optional<PixelBufferRef> base_;
    // Where each frame's copy of base_ goes: frames the pipeline has let go are drawn into again.
    std::shared_ptr<PixelBufferPool> frames_;
    int width_ = 0;
    int height_ = 0;
    long tick_ = 0;
};

}  // namespace norvale
