#pragma once
// What the application delegate asks of the views, by name: the approval panels, the edge glow and
// the windows. The desktop implements it with Qt windows; the delegate, below the views, only ever
// calls these operations, so its start-up and quit logic run in tests without a toolkit.
//
// Main queue only. Owned by the program's entry, which keeps it for the life of the process.
#include <functional>
#include <vector>

#include "server/ApprovalRequest.hpp"

namespace norvale {

class DesktopViews {
public:
    virtual ~DesktopViews() = default;

    // Shows one approval panel per pending request and drops the others.
    virtual void syncApprovals(const std::vector<ApprovalRequest>& pending) = 0;
    // Where the panels' "Allow" and "Deny" go.
    virtual void onApprovalDecision(std::function<void(const ApprovalRequest&, bool allow)> decide) = 0;
    virtual void setGlowVisible(bool visible) = 0;

    virtual void showMain() = 0;
    virtual void showSupport() = 0;
    virtual void showOnboarding(std::function<void()> onFinish) = 0;
    // Closes the onboarding window and forgets it.
    virtual void closeOnboarding() = 0;
};

}  // namespace norvale
