#pragma once
// Shows the edge glow around every screen while a device is in control, and fades it away after.
// This is the state machine: hidden, shown (one overlay per screen, fading in, then breathing),
// fading out (already counted as hidden). The overlays come from GlowSurfaces (translucent Qt
// windows on X11), so the logic runs in tests without a screen.
//
// Main thread only. The application's views create it once and keep it until the application
// ends. It owns every overlay it made, the fading ones too: its end closes them all at once, and
// the screen watcher and the delayed work hold it and them weakly.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureExclusions.hpp"
#include "kit/MainQueue.hpp"

namespace norvale {

// One overlay on one screen, made mapped and fading in.
class GlowWindow {
public:
    virtual ~GlowWindow() = default;
    virtual uint32_t windowId() const = 0;
    // Starts fading to transparent over `seconds`; the window stays mapped until orderOut().
    virtual void fadeOut(double seconds) = 0;
    // Unmaps it at once.
    virtual void orderOut() = 0;
};

class GlowSurfaces {
public:
    virtual ~GlowSurfaces() = default;
    // Why no overlay can be shown on this desktop now (no compositing manager), else nothing.
    virtual std::optional<std::string> unavailableReason() = 0;
    // One overlay per screen, in the system's screen order, each fading in over `fadeInSeconds`.
    virtual std::vector<std::shared_ptr<GlowWindow>> makeWindows(double fadeInSeconds) = 0;
    // Calls `changed` on the main thread whenever a screen is added, removed, moved or resized.
    virtual void watchScreens(std::function<void()> changed) = 0;
};

class GlowController {
public:
    static constexpr double fadeInSeconds = 0.6;
    static constexpr double fadeOutSeconds = 0.45;
    // A change of screens often comes as several signals in a row: rebuild once they settle.
    static constexpr std::chrono::milliseconds screenChangeDelay{250};

    GlowController(GlowSurfaces& surfaces, MainQueue& mainQueue,
                   CaptureExclusions& exclusions = CaptureExclusions::shared());
    ~GlowController();
    GlowController(const GlowController&) = delete;
    GlowController& operator=(const GlowController&) = delete;

    void setVisible(bool visible);
    bool visible() const { return visible_; }
    // The overlays shown now; empty while hidden and while fading out.
    const std::vector<std::shared_ptr<GlowWindow>>& windows() const { return windows_; }

private:
    void rebuild();
    void screensChanged();
    void registerWindows();

    GlowSurfaces& surfaces_;
    MainQueue& mainQueue_;
    CaptureExclusions& exclusions_;
    std::vector<std::shared_ptr<GlowWindow>> windows_;
    // Hidden but still fading out, until their fade has had its time.
    std::vector<std::shared_ptr<GlowWindow>> fading_;
    bool visible_ = false;
    bool toldUnavailable_ = false;
    ScheduledWorkHandle pendingRebuild_;
    // What the handlers hold weakly: gone with the controller.
    std::shared_ptr<GlowController*> self_ = std::make_shared<GlowController*>(this);
};

}  // namespace norvale
