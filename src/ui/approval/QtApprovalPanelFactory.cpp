/*
 * Creates approval panels as windows and reports the screen area they may occupy. The area is read
 * afresh on each call, so nothing here is cached between calls.
 */
#include "ui/approval/QtApprovalPanelFactory.hpp"

#include <QGuiApplication>
#include <QScreen>

#include "ui/approval/ApprovalPanelWindow.hpp"

namespace norvale {

std::unique_ptr<ApprovalPanel> QtApprovalPanelFactory::makePanel(const ApprovalRequest& request,
                                                                 std::function<void()> deny,
                                                                 std::function<void()> allow) {
    return std::make_unique<ApprovalPanelWindow>(request, std::move(deny), std::move(allow));
}

std::optional<Rect> QtApprovalPanelFactory::availableGeometry() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the first listed one serves; with no screen at all the caller gets
    // nullopt, not an empty rectangle.
    if (!screen && !QGuiApplication::screens().isEmpty()) screen = QGuiApplication::screens().first();
    if (!screen) return std::nullopt;
    const QRect area = screen->availableGeometry();
    return Rect(area.x(), area.y(), area.width(), area.height());
}

}  // namespace norvale
