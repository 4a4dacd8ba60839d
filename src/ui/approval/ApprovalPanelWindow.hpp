#pragma once
// One approval panel on the desktop: a frameless tool window the size of its ApprovalView, kept
// above other windows, on every desktop, left out of the taskbar and pager, shown without being
// activated and never given the focus (so the application the user types into keeps it), fading
// in over 0.25 s. Dragging its background moves it; the next sync puts it back in the stack.
//
// Main thread. Made by QtApprovalPanelFactory for ApprovalPanels, which owns it; releasing it
// destroys the window.
#include <QPoint>
#include <QPropertyAnimation>
#include <QWidget>
#include <functional>
#include <memory>

#include "ui/approval/ApprovalPanels.hpp"

namespace norvale {

class ApprovalView;

class ApprovalPanelWindow final : public ApprovalPanel {
public:
    static constexpr int fadeInMs = 250;
    // The panel's rounded corners: translucent outside them where a compositor blends windows, cut
    // away (a window shape, without smoothing) where none does.
    static constexpr qreal cornerRadius = 12;

    ApprovalPanelWindow(const ApprovalRequest& request, std::function<void()> deny, std::function<void()> allow);
    ~ApprovalPanelWindow() override;

    uint32_t windowId() const override;
    Size size() const override;
    void moveTo(Point topLeft) override;
    void orderOut() override;

    QWidget& window();
    ApprovalView& view() { return *view_; }

private:
    class Frame;
    std::unique_ptr<Frame> window_;
    ApprovalView* view_;
    QPropertyAnimation fade_;
};

}  // namespace norvale
