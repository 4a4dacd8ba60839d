#pragma once
// The application's three buttons, each painted from its style and nothing else:
// - primary: the main action of a view; white semibold text on Theme.gradient, radius 14, a signal-
//   coloured shadow; darker and 97 % as large while pressed; 45 % opaque and shadowless when disabled;
// - secondary: every other action; text in its tint on Theme.surface2 with a Theme.line hairline;
//   paler and 97 % as large while pressed; 50 % opaque when disabled;
// - icon: a symbol in its tint centred in a size × size square, with a Theme.surface2 circle behind it
//   while hovered or held; clicks count only inside the circle; no disabled look.
// A text button can carry a symbol before its text, in the label's colour, and can be marked busy:
// a small spinner in the label's colour turns before the text, in the symbol's place.
// Press changes follow Theme.spring; the icon button's highlight switches at once.
//
// Main thread only. Owned by its parent widget.
#include <QVariantAnimation>
#include <variant>

#include "ui/components/HoverButton.hpp"
#include "ui/theme/Theme.hpp"

namespace norvale {

class Overhang;

struct PrimaryButtonStyle {
    bool large = false;
};

struct SecondaryButtonStyle {
    bool large = false;
    ThemedColor tint = ThemeColor::text;
};

struct IconButtonStyle {
    qreal size = 28;
    ThemedColor tint = ThemeColor::muted;
};

using ButtonStyle = std::variant<PrimaryButtonStyle, SecondaryButtonStyle, IconButtonStyle>;

class Button : public HoverButton {
public:
    // A text button (primary or secondary style).
    Button(const QString& title, ButtonStyle style, QWidget* parent = nullptr);
    // An icon button showing `symbol` at `symbolSize` points.
    static Button* icon(const QString& symbol, IconButtonStyle style, qreal symbolSize = 13, QWidget* parent = nullptr);

    const ButtonStyle& buttonStyle() const { return style_; }
    // The shape that takes clicks and carries the face, in the button's coordinates at rest.
    QPainterPath hitShape() const;
    // 0 at rest, 1 fully pressed; between while the spring runs.
    qreal pressAmount() const { return press_; }
    // A text button's symbol before its label (a name Symbols knows); empty for none.
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    // Shows or hides the spinner before the label; the button widens to hold it.
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void animatePress(bool down);
    void paintText(QPainter& painter);
    void paintIcon(QPainter& painter);
    qreal leadingWidth() const;
    QFont labelFont() const;
    QPainterPath scaledShape() const;
    std::vector<Shadow> shadows() const;

    ButtonStyle style_;
    QString symbol_;
    qreal symbolSize_ = 13;
    qreal press_ = 0;
    QVariantAnimation pressAnimation_;
    bool busy_ = false;
    qreal busyPhase_ = 0;
    QVariantAnimation busyTurn_;
    Overhang* shadow_ = nullptr;
};

}  // namespace norvale
