/*
 * Copies an update alert's style, texts and button titles into an AlertDialog's content and opens
 * it, passing the caller's callback on.
 */
#include "ui/shell/QtUpdateAlerts.hpp"

#include "ui/components/AlertDialog.hpp"

namespace norvale {

void QtUpdateAlerts::show(const UpdateAlert& alert, std::function<void(std::optional<size_t>)> closed) {
    AlertDialog::Content content;
    // Any style but warning shows as informational.
    content.style = alert.style == UpdateAlert::Style::warning ? AlertDialog::Style::warning
                                                               : AlertDialog::Style::informational;
    content.title = QString::fromStdString(alert.messageText);
    content.text = QString::fromStdString(alert.informativeText);
    for (const auto& title : alert.buttons) content.buttons.push_back(QString::fromStdString(title));
    // Without buttons, index 0 would name nothing, so the default stays unset.
    content.defaultButton = alert.buttons.empty() ? std::nullopt : std::optional<size_t>(0);
    AlertDialog::open(std::move(content), nullptr, std::move(closed));
}

}  // namespace norvale
