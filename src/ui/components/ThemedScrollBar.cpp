/*
 * Paints a vertical scroll bar as a translucent rounded handle, with no arrows and no groove. The
 * style in use still decides where the slider lies; painting only insets that rectangle and
 * colours it. A bar placed over the content also gets a style of its own, whose reported overlap
 * lets the viewport reach under it.
 */
#include "ui/components/ThemedScrollBar.hpp"

#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOptionSlider>

#include "ui/theme/Theme.hpp"

namespace norvale {

namespace {

// The scroll area lays its viewport out under a bar that overlaps it by the bar's whole width.
class OverlayStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_ScrollView_ScrollBarOverlap) return ThemedScrollBar::width;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

ThemedScrollBar::ThemedScrollBar(Placement placement) : QScrollBar(Qt::Vertical), placement_(placement) {
    if (placement_ == Placement::overContent) {
        auto* overlay = new OverlayStyle;
        // setStyle() takes no ownership, so the parent set here is what deletes the style with the
        // bar.
        overlay->setParent(this);
        setStyle(overlay);
    }
}

void ThemedScrollBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (placement_ == Placement::beside) p.fillRect(rect(), Theme::bg());
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // A slider 10 wide leaves a handle 5 wide; half of that as the radius, 2.5, makes the ends
    // half circles.
    const QRectF handle = QRectF(slider).adjusted(2.5, 2, -2.5, -2);
    QColor handleColor = Theme::muted();
    handleColor.setAlphaF(handleColor.alphaF() * (isSliderDown() || underMouse() ? 0.7 : 0.45));
    p.setPen(Qt::NoPen);
    p.setBrush(handleColor);
    p.drawRoundedRect(handle, handle.width() / 2, handle.width() / 2);
}

}  // namespace norvale
