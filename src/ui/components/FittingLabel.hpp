#pragma once
// One line of text that shrinks its font, down to a given fraction of its size, to fit the width it
// is given, and is cut with "…" only past that. The status hero's title uses it, so a long device
// name stays readable before it is cut.
//
// Main thread only. Owned by its parent widget. Plain text only: device names are never markup.
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>

#include "ui/theme/Theme.hpp"

namespace norvale {

class FittingLabel : public QWidget {
public:
    FittingLabel(QFont font, qreal minimumScale, QWidget* parent = nullptr);
    // Showing `text` in a theme colour.
    FittingLabel(const QString& text, QFont font, qreal minimumScale, ThemedColor color, QWidget* parent = nullptr);
    // One line of a device's or the network's text in a row: never shrinks, only cuts with "…", so it
    // can neither take a second line nor widen what holds it.
    static FittingLabel* line(const QString& text, QFont font, ThemedColor color, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    // Read at every paint, so a colour that follows the appearance stays current.
    void setColor(std::function<QColor()> color);
    // The scale of the font the text is drawn at in `width`: 1 when it fits, else smaller, never
    // below minimumScale.
    static qreal fittedScale(const QFont& font, const QString& text, qreal width, qreal minimumScale);
    qreal drawnScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font_;
    qreal minimumScale_;
    QString text_;
    std::function<QColor()> color_;
};

}  // namespace norvale
