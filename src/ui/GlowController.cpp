/*
 * Shows glow windows from a surface provider, fades them out when hidden and rebuilds them after
 * the screens change. Showing rebuilds at once, while a screen change waits for screenChangeDelay
 * and starts the wait anew on each further change, so a burst ends in one rebuild. Whenever
 * windows_ changes, registerWindows passes the current ids to the capture exclusions.
 */
#include "ui/GlowController.hpp"

#include "kit/Log.hpp"

namespace norvale {

namespace {
const Logger log("app");
const std::string glowGroup = "glow";

std::chrono::steady_clock::duration seconds(double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}
}  // namespace

GlowController::GlowController(GlowSurfaces& surfaces, MainQueue& mainQueue, CaptureExclusions& exclusions)
    : surfaces_(surfaces), mainQueue_(mainQueue), exclusions_(exclusions) {
    // The callbacks given away may outlive the controller. They hold self_ weakly and do nothing
    // once it has expired.
    std::weak_ptr<GlowController*> weak = self_;
    surfaces_.watchScreens([weak] {
        if (auto self = weak.lock()) (*self)->screensChanged();
    });
}

void GlowController::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (visible) {
        rebuild();
        return;
    }
    if (pendingRebuild_) pendingRebuild_->cancel();
    auto fading = std::move(windows_);
    // A moved-from vector has no promised content, and registerWindows reads it next.
    windows_.clear();
    registerWindows();
    for (auto& window : fading) window->fadeOut(fadeOutSeconds);
    // The fading windows keep themselves alive until they are ordered out, even if the glow is
    // shown again meanwhile (it gets new windows) or the controller is gone.
    mainQueue_.postAfter(seconds(fadeOutSeconds), [fading] {
        for (auto& window : fading) window->orderOut();
    });
}

void GlowController::rebuild() {
    for (auto& window : windows_) window->orderOut();
    windows_.clear();
    if (auto reason = surfaces_.unavailableReason()) {
        // Logged once per spell of unavailability: the flag is cleared only when windows can be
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
