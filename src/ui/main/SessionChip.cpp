#include "ui/main/SessionChip.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ui/theme/Fonts.hpp"
#include "ui/theme/Symbols.hpp"
#include "ui/components/OneLine.hpp"

namespace norvale {

namespace {

constexpr qreal kPadX = 10;
constexpr qreal kPadY = 5;
constexpr qreal kSpacing = 6;
constexpr qreal kSymbolSize = 11;

QFont nameFont() { return Fonts::system(12, QFont::DemiBold); }
QFont fpsFont() { return Fonts::system(11, QFont::Medium); }

}  // namespace

SessionChip::SessionChip(const SessionSnapshot& session, QWidget* parent) : QWidget(parent), id_(session.id) {
    // A long name gives way (cut with "…") before the row pushes the hero wider than its window.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setSession(session);
}

void SessionChip::setSession(const SessionSnapshot& session) {
    const QSize before = sizeHint();
    symbol_ = Symbols::forPlatform(QString::fromStdString(session.platform));
    name_ = oneLine(session.name);
    fps_ = fpsText(session);
    setAccessibleName(fps_ ? name_ + QStringLiteral(", ") + *fps_ : name_);
    if (sizeHint() != before) updateGeometry();
    update();
}

std::optional<QString> SessionChip::fpsText(const SessionSnapshot& session) {
    if (!session.streaming || !(session.fps > 0)) return std::nullopt;
    return QString::number(static_cast<long long>(std::llround(session.fps))) + QStringLiteral(" fps");
}

QSize SessionChip::sizeHint() const {
    qreal width = kSymbolSize + kSpacing + QFontMetricsF(nameFont()).horizontalAdvance(name_);
    if (fps_) width += kSpacing + Fonts::steadyWidth(fpsFont(), *fps_);
    const qreal height = QFontMetricsF(nameFont()).height();
    return {int(std::ceil(width + 2 * kPadX)), int(std::ceil(height + 2 * kPadY))};
}

QSize SessionChip::minimumSizeHint() const {
    const QSize full = sizeHint();
    const qreal nameWidth = QFontMetricsF(nameFont()).horizontalAdvance(name_);
    const qreal ellipsis = QFontMetricsF(nameFont()).horizontalAdvance(QStringLiteral("W\u2026"));
    return {int(std::ceil(full.width() - nameWidth + std::min(nameWidth, ellipsis))), full.height()};
}

void SessionChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 51));
    p.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);

    const QColor white(Qt::white);
    qreal x = kPadX;
    Symbols::draw(p, QRectF(x, 0, kSymbolSize, bounds.height()), symbol_, kSymbolSize, white);
    x += kSymbolSize + kSpacing;

    const QFontMetricsF nameMetrics(nameFont());
    const qreal baseline = (bounds.height() - nameMetrics.height()) / 2 + nameMetrics.ascent();
    p.setFont(nameFont());
    p.setPen(white);
    // Whatever width the row could not give is taken from the name.
    const qreal spare = bounds.width() - sizeHint().width();
    const qreal nameWidth = nameMetrics.horizontalAdvance(name_) + std::min<qreal>(0, spare);
    p.drawText(QPointF(x, baseline), nameMetrics.elidedText(name_, Qt::ElideRight, nameWidth));
    x += nameWidth + kSpacing;
    if (fps_) {
        QColor dim = white;
        dim.setAlphaF(0.8);
        p.setFont(fpsFont());
        p.setPen(dim);
        p.drawText(QPointF(x, baseline), *fps_);
    }
}

}  // namespace norvale
