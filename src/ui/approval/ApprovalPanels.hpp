#pragma once
// The floating panels through which the user lets a device in by its code: one small panel per
// pending approval, stacked down from the top-right corner of the primary screen, oldest on top;
// a stack that reaches the bottom of the screen's work area goes on in a column to its left.
// They are a projection of the list of pending approvals: sync() is handed the whole list every
// time it changes, and panels appear, stay or vanish to match. A button press goes to onDecision,
// posted to the main queue: the decision changes the model, whose new list closes the very panel
// whose click is still being handled, so it must run after that handler has returned. The panel
// stays until a later list no longer holds its request.
//
// This is the reconciliation; the windows come from an ApprovalPanelFactory (frameless Qt tool
// windows on X11), so the logic runs in tests without a screen. Main thread only. The application
// delegate creates it once and keeps it; the panels' buttons hold it weakly.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "capture/CaptureExclusions.hpp"
#include "kit/Geometry.hpp"
#include "kit/MainQueue.hpp"
#include "server/ApprovalRequest.hpp"
#include "services/SoundPlayer.hpp"

namespace norvale {

// One panel window, made on screen and fading in.
class ApprovalPanel {
public:
    virtual ~ApprovalPanel() = default;
    virtual uint32_t windowId() const = 0;
    // The panel's outer size; it keeps it for its life.
    virtual Size size() const = 0;
    virtual void moveTo(Point topLeft) = 0;
    // Unmaps it at once, no fade.
    virtual void orderOut() = 0;
};

class ApprovalPanelFactory {
public:
    virtual ~ApprovalPanelFactory() = default;
    // A new panel showing `request` with a live countdown, on screen without taking the focus and
    // fading in; its "Deny" runs `deny`, its "Allow" runs `allow`.
    virtual std::unique_ptr<ApprovalPanel> makePanel(const ApprovalRequest& request, std::function<void()> deny,
                                                     std::function<void()> allow) = 0;
    // The available geometry (without panels and docks) of the primary screen, else of the first
    // screen; nothing when there are no screens.
    virtual std::optional<Rect> availableGeometry() = 0;
};

class ApprovalPanels {
public:
    static constexpr double margin = 12;
    static constexpr double gap = 10;
    // The freedesktop sound-theme event played for each new panel.
    static constexpr const char* alertSound = "message-new-instant";

    ApprovalPanels(ApprovalPanelFactory& factory, SoundPlayer& sound, MainQueue& mainQueue,
                   CaptureExclusions& exclusions = CaptureExclusions::shared());
    // Releases the panels (their windows go with them).
    ~ApprovalPanels();
    ApprovalPanels(const ApprovalPanels&) = delete;
    ApprovalPanels& operator=(const ApprovalPanels&) = delete;

    // Reconciles the panels with the pending approvals, in the list's order.
    void sync(const std::vector<ApprovalRequest>& pending);

    // Where a button press goes, on a later turn of the main queue: the request and whether it was
    // "Allow". Unset when the turn comes, or these panels gone by then: the press does nothing.
    std::function<void(const ApprovalRequest&, bool allow)> onDecision;
    // Whether a new panel plays the alert sound; read when the panel is made.
    bool playsSound = true;

    // Request ids in stacking order, oldest first.
    const std::vector<int64_t>& order() const { return order_; }
    ApprovalPanel* panel(int64_t id) const;

private:
    std::unique_ptr<ApprovalPanel> makePanel(const ApprovalRequest& request);
    void layout();

    ApprovalPanelFactory& factory_;
    SoundPlayer& sound_;
    MainQueue& mainQueue_;
    CaptureExclusions& exclusions_;
    std::map<int64_t, std::unique_ptr<ApprovalPanel>> panels_;
    std::vector<int64_t> order_;
    // What the buttons hold weakly: gone with this object.
    std::shared_ptr<ApprovalPanels*> self_ = std::make_shared<ApprovalPanels*>(this);
};

}  // namespace norvale
