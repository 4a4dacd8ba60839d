/*
 * Turns an alert into a non-blocking message box and reports the chosen button's index through the
 * callback once the box finishes. The box deletes itself on closing, so nothing here keeps it.
 */
#include "ui/QtUpdateAlerts.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace norvale {

void QtUpdateAlerts::show(const UpdateAlert& alert, std::function<void(std::optional<size_t>)> closed) {
    auto* box = new QMessageBox(alert.style == UpdateAlert::Style::warning ? QMessageBox::Warning
                                                                            : QMessageBox::Information,
                                QStringLiteral("Ombrelune"), QString::fromStdString(alert.messageText));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QString::fromStdString(alert.informativeText));
    auto buttons = std::make_shared<std::vector<QAbstractButton*>>();
    for (const auto& title : alert.buttons)
        buttons->push_back(box->addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
    // The cast holds because addButton() with a text and a role creates a QPushButton.
    if (!buttons->empty()) box->setDefaultButton(static_cast<QPushButton*>(buttons->front()));
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, closed] {
        // Clicking the second of two buttons gives 1. It stays empty when the box finishes without
        // a click on a listed button.
        std::optional<size_t> chosen;
        for (size_t i = 0; i < buttons->size(); ++i)
            if ((*buttons)[i] == box->clickedButton()) chosen = i;
        if (closed) closed(chosen);
    });
    box->open();
    box->raise();
    box->activateWindow();
}

}  // namespace norvale
