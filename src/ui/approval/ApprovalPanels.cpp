/*
 * Matches the set of panels to a list of pending requests. sync() closes panels whose id has gone,
 * makes panels for new ids, places them all and then publishes their window ids as capture
 * exclusions. panels_ owns the windows while order_ holds their stacking order, and both must list
 * the same ids. Decisions travel back through the main queue, guarded by a weak pointer.
 */
#include "ui/approval/ApprovalPanels.hpp"

#include <algorithm>
#include <set>

namespace norvale {

ApprovalPanels::ApprovalPanels(ApprovalPanelFactory& factory, SoundPlayer& sound, MainQueue& mainQueue,
                               CaptureExclusions& exclusions)
    : factory_(factory), sound_(sound), mainQueue_(mainQueue), exclusions_(exclusions) {}

ApprovalPanels::~ApprovalPanels() = default;

ApprovalPanel* ApprovalPanels::panel(int64_t id) const {
    // Uses find() because operator[] would insert a null panel for an unknown id.
    auto it = panels_.find(id);
    return it == panels_.end() ? nullptr : it->second.get();
}

void ApprovalPanels::sync(const std::vector<ApprovalRequest>& pending) {
    std::set<int64_t> ids;
    for (const auto& request : pending) ids.insert(request.id);

    for (auto it = panels_.begin(); it != panels_.end();) {
        if (ids.count(it->first)) {
            ++it;
            continue;
        }
        it->second->orderOut();
        it = panels_.erase(it);
    }
    std::erase_if(order_, [&](int64_t id) { return !ids.count(id); });

    for (const auto& request : pending) {
        // An id that already has a panel keeps it as first made, and a repeated id in the list
        // gets no second one.
        if (panels_.count(request.id)) continue;
        panels_[request.id] = makePanel(request);
        order_.push_back(request.id);
        if (playsSound) sound_.play(alertSound);
    }
    layout();

    std::set<uint32_t> windows;
    // Collected after removals and additions, so the set passed on names just the current windows.
    for (const auto& [id, panel] : panels_) windows.insert(panel->windowId());
    exclusions_.set(windows, "approval");
}

std::unique_ptr<ApprovalPanel> ApprovalPanels::makePanel(const ApprovalRequest& request) {
    std::weak_ptr<ApprovalPanels*> weak = self_;
    MainQueue* mainQueue = &mainQueue_;
    auto decide = [weak, mainQueue, request](bool allow) {
        // Checked twice: here before the raw queue pointer is used, and again when the posted task
        // runs, since the panels may go in between.
        if (!weak.lock()) return;
        mainQueue->post([weak, request, allow] {
            auto self = weak.lock();
            if (self && (*self)->onDecision) (*self)->onDecision(request, allow);
        });
    };
    return factory_.makePanel(
        request, [decide] { decide(false); }, [decide] { decide(true); });
}

void ApprovalPanels::layout() {
    auto area = factory_.availableGeometry();
    // With no screen the panels stay where they are.
    if (!area) return;
    const double top = area->minY() + margin;
    const double bottom = area->maxY() - margin;
    double right = area->maxX() - margin;  // of the column being filled
    double columnWidth = 0;
    double y = top;
    for (int64_t id : order_) {
        ApprovalPanel* p = panel(id);
        if (!p) continue;
        Size size = p->size();
        // A panel that would run past the bottom starts a new column to the left; its buttons must
        // stay where they can be clicked. When even the columns run out, the stack starts over on
        // top of the first column.
        if (y > top && y + size.height > bottom) {
            // With a work area 1000 by 600 at the origin and panels of 300 by 200, tops fall at
            // 12, 222 and 432. The third would end at 632, past 588, so it starts a column whose
            // right edge is 988 - 310 = 678. The test on y > top keeps a panel taller than the
            // screen from skipping an empty column.
            right -= columnWidth + gap;
            columnWidth = 0;
            y = top;
            if (right - size.width < area->minX() + margin) right = area->maxX() - margin;
        }
        p->moveTo({right - size.width, y});
        y += size.height + gap;
        columnWidth = std::max(columnWidth, size.width);
    }
}

}  // namespace norvale
