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
// A row short of room cuts a name no shorter than this, about a dozen letters: shorter, it would
// no longer tell the devices apart, and the chip goes down a line instead.
constexpr qreal kShortestCut = 80;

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
    return {int(std::ceil(full.width() - nameWidth + std::min(nameWidth, kShortestCut))), full.height()};
}

void SessionChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 51));
    p.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);

    const QColor white(Qt::white);
    const QFontMetricsF nameMetrics(nameFont());
    // Whatever width the row could not give is taken from the name, cut with "…"; what the cut
    // leaves over is shared by both ends, so the frame rate follows the name closely.
    const qreal nameRoom =
        nameMetrics.horizontalAdvance(name_) + std::min<qreal>(0, bounds.width() - sizeHint().width());
    const QString name = nameMetrics.elidedText(name_, Qt::ElideRight, nameRoom);
    const qreal nameWidth = name == name_ ? nameRoom : nameMetrics.horizontalAdvance(name);
    qreal x = kPadX + (nameRoom - nameWidth) / 2;
    Symbols::draw(p, QRectF(x, 0, kSymbolSize, bounds.height()), symbol_, kSymbolSize, white);
    x += kSymbolSize + kSpacing;

    const qreal baseline = (bounds.height() - nameMetrics.height()) / 2 + nameMetrics.ascent();
    p.setFont(nameFont());
    p.setPen(white);
    p.drawText(QPointF(x, baseline), name);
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
