/*
 * Keeps the current overlays as one set and replaces it whole: showing the glow or a settled
 * screen change makes a new set, while hiding moves the set to a fading list that a delayed task
 * empties. Both paths end by handing the current window ids to the capture exclusions. Callbacks
 * reach the controller through a weak token, so they do nothing once it is gone.
 */
#include "ui/glow/GlowController.hpp"

#include <algorithm>

#include "kit/Log.hpp"

namespace norvale {

namespace {
const Logger log("app");
const std::string glowGroup = "glow";

// The cast is needed because a duration in doubles does not convert to the clock's whole ticks by
// itself.
std::chrono::steady_clock::duration seconds(double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}
}  // namespace

GlowController::GlowController(GlowSurfaces& surfaces, MainQueue& mainQueue, CaptureExclusions& exclusions)
    : surfaces_(surfaces), mainQueue_(mainQueue), exclusions_(exclusions) {
    std::weak_ptr<GlowController*> weak = self_;
    surfaces_.watchScreens([weak] {
        if (auto self = weak.lock()) (*self)->screensChanged();
    });
}

GlowController::~GlowController() {
    if (pendingRebuild_) pendingRebuild_->cancel();
    for (auto& window : windows_) window->orderOut();
    for (auto& window : fading_) window->orderOut();
}

void GlowController::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (visible) {
        rebuild();
        return;
    }
    if (pendingRebuild_) pendingRebuild_->cancel();
    std::vector<std::weak_ptr<GlowWindow>> fading;
    for (auto& window : windows_) {
        window->fadeOut(fadeOutSeconds);
        // The weak copy has to be taken before the next line moves the pointer out and leaves it
        // null.
        fading.push_back(window);
        fading_.push_back(std::move(window));
    }
    windows_.clear();
    registerWindows();
    // Ordered out once faded, even if the glow is shown again meanwhile (it gets new windows).
    std::weak_ptr<GlowController*> weak = self_;
    mainQueue_.postAfter(seconds(fadeOutSeconds), [weak, fading = std::move(fading)] {
        auto self = weak.lock();
        if (!self) return;
        auto& owned = (*self)->fading_;
        // Only the windows of this hide are dropped. Hidden at 0 s, shown at 0.1 s and hidden
        // again at 0.2 s, the first task runs at 0.45 s and leaves the second set to fade until
        // 0.65 s.
        for (const auto& faded : fading) {
            auto window = faded.lock();
            if (!window) continue;
            window->orderOut();
            if (auto it = std::find(owned.begin(), owned.end(), window); it != owned.end()) owned.erase(it);
        }
    });
}

void GlowController::rebuild() {
    for (auto& window : windows_) window->orderOut();
    windows_.clear();
    if (auto reason = surfaces_.unavailableReason()) {
        // Told once per stretch of unavailability; the flag is reset as soon as overlays can be
        // made again.
        if (!toldUnavailable_) log.notice("edge glow not shown: ", *reason);
        toldUnavailable_ = true;
    } else {
        toldUnavailable_ = false;
        windows_ = surfaces_.makeWindows(fadeInSeconds);
    }
    registerWindows();
}

void GlowController::screensChanged() {
    if (!visible_) return;
    // Each signal restarts the wait: signals at 0, 100 and 200 ms give one rebuild, at 450 ms.
    if (pendingRebuild_) pendingRebuild_->cancel();
    std::weak_ptr<GlowController*> weak = self_;
    pendingRebuild_ = mainQueue_.postAfter(screenChangeDelay, [weak] {
        auto self = weak.lock();
        if (self && (*self)->visible_) (*self)->rebuild();
    });
}

void GlowController::registerWindows() {
    std::set<uint32_t> ids;
    for (auto& window : windows_) ids.insert(window->windowId());
    exclusions_.set(ids, glowGroup);
}

}  // namespace norvale
