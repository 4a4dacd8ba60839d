#pragma once
// Screen capture of one display on X11. A thread of its own with its own X connection looks the
// display up among the RandR monitors, reads that rectangle of the root window through MIT-SHM
// into a shared-memory image that no earlier frame still holds (ShmImagePool), draws the XFixes
// cursor into it and hands that very image to onFrame, at most `fps` times a second; only when a
// smaller size is asked for is it scaled with libyuv into a buffer of the scaler's own pool, which
// is bounded like the images. The alpha byte is whatever the server left there: consumers read
// BGRX. When XDamage reports no change inside the rectangle and the cursor neither moved nor
// changed there, no frame is made.
//
// Each start and stop advances a generation; work started for an older generation gives up.
// Windows cannot be left out of a root-window capture: every frame paints over the windows
// registered under "approval" (ExcludedWindowMask), and updateExclusions() asks for a fresh frame.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "capture/FrameSource.hpp"

namespace norvale {

class ScreenCaptureSource final : public FrameSource {
public:
    struct Options {
        std::string displayName;  // empty: $DISPLAY
        int lookups = 15;
        std::chrono::milliseconds lookupInterval{200};
    };

    ScreenCaptureSource();
    explicit ScreenCaptureSource(Options options);
    // Stops and joins the capture thread. Never let the last reference go inside onFrame.
    ~ScreenCaptureSource() override;

    void start(const DisplayDescriptor& display, int width, int height, int fps) override;
    void reconfigure(int width, int height, int fps) override;
    void updateExclusions() override;
    void stop() override;

    // Frame times at which nothing had changed, so no frame was made (a diagnostic).
    uint64_t unchangedTicks() const { return unchangedTicks_.load(); }

    // Shared-memory images at most, and scaled frames at most: a frame still held elsewhere keeps
    // its buffer, and once all are held the capture waits for one to come back instead of taking
    // more memory.
    static constexpr int poolSize = 6;

    struct Config {
        int width = 0;
        int height = 0;
        int fps = 0;
    };

private:
    struct Job {
        long generation;
        DisplayDescriptor display;
        Config config;
    };
    class Session;
    friend class Session;

    void run();
    bool isCurrent(long generation);
    // Waits up to `timeout` (or until `deadline`); false when the generation moved on meanwhile.
    bool waitWhileCurrent(long generation, std::chrono::steady_clock::time_point deadline);

    Options options_;
    std::mutex lock_;
    std::condition_variable wake_;
    long generation_ = 0;
    // Present while a capture runs for the current generation; what it captures with.
    std::optional<Config> streamConfig_;
    bool streamConfigChanged_ = false;
    std::optional<Job> job_;
    bool quit_ = false;
    std::atomic<uint64_t> unchangedTicks_{0};
    std::atomic<bool> exclusionsChanged_{false};
    std::thread thread_;
};

}  // namespace norvale
