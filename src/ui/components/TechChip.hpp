#pragma once
// A technical value (an address, a port, a code) on one line at 11.5 pt medium, monospaced when
// asked, on a rounded (radius 10) Theme.surface2 chip. The user can select and copy it; a value too
// long for the chip is cut where the padding starts rather than wrapped. A chip that carries a
// sentence rather than a value can be made to wrap instead.
//
// Main thread only. Owned by its parent widget.
#include <QWidget>

namespace norvale {

class ThemedLabel;

class TechChip : public QWidget {
public:
    TechChip(const QString& text, bool monospaced, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);

    // A sentence (why there is no address to show) is read rather than copied: it wraps onto as many
    // lines as the chip's width asks instead of being cut.
    void setWraps(bool wraps);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ThemedLabel* label_;
};

}  // namespace norvale
