#pragma once
// A button that reads as a link: its text alone in its font and tint, no face, underlined while the
// pointer is over it. For the small side actions of a form ("Check for Updates", "Open download
// page"); the caller connects clicked() to what it opens.
//
// Main thread only. Owned by its parent widget.
#include <QAbstractButton>

#include "ui/theme/Theme.hpp"

namespace norvale {

class LinkButton : public QAbstractButton {
public:
    LinkButton(const QString& title, const QFont& font, ThemedColor tint, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemedColor tint_;
};

}  // namespace norvale
