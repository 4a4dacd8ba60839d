#pragma once
// ApprovalPanelFactory on the Qt desktop: panels are ApprovalPanelWindows, stacked in the available
// geometry of the primary screen (the work area the window manager leaves free of panels and
// docks). Main thread; owned by the application delegate beside the ApprovalPanels it serves.
#include "ui/approval/ApprovalPanels.hpp"

namespace norvale {

class QtApprovalPanelFactory final : public ApprovalPanelFactory {
public:
    std::unique_ptr<ApprovalPanel> makePanel(const ApprovalRequest& request, std::function<void()> deny,
                                             std::function<void()> allow) override;
    std::optional<Rect> availableGeometry() override;
};

}  // namespace norvale
