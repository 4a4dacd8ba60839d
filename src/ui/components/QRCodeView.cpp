/*
 * Draws QR codes through a static painter that also serves callers without a view. That painter
 * asks the shared cache for the matrix, lets QRCodeLayout place the pieces, then lays down card,
 * modules, finder patterns and glyph in that order. The widget's paintEvent wraps it in a picture
 * kept under a key of everything that affects the result, so setters only store values and call
 * update().
 */
#include "ui/components/QRCodeView.hpp"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/components/AppGlyph.hpp"
#include "ui/components/QRCodeLayout.hpp"
#include "ui/theme/Theme.hpp"

namespace norvale {

namespace {

// Used when there is no matrix: without a module size the layout's own card radius cannot be
// derived.
constexpr double kBlankCardRadius = 12;

QPainterPath roundedSquare(double x, double y, double side, double radius) {
    return Theme::roundedRect(QRectF(x, y, side, side), radius);
}

// The origin (x0, y0) is the corner of the first module, already past the quiet zone. The
// painter's brush must hold the ink on entry.
void paintModules(QPainter& p, const QRMatrix& matrix, const QRCodeLayout& l, double x0, double y0) {
    const double m = l.module;
    const double inset = 0.04 * m;
    // One module's shape, flattened once at the painter's scale and moved from module to module:
    // the curves of a thousand rounded squares are otherwise flattened again at every draw.
    const qreal scale = p.device()->devicePixelRatioF() * std::sqrt(std::abs(p.worldTransform().determinant()));
    // With m = 10 the shape is 9.2 wide with corner radius 3.4, inset by 0.4, which leaves a gap
    // of 0.8 between neighbours.
    const QPainterPath shape = roundedSquare(inset, inset, m - 2 * inset, 0.34 * m);
    // Flattening happens at device scale and is then scaled back, so the polygon's corners have
    // enough points for the real pixels.
    const QPolygonF module = QTransform::fromScale(1 / scale, 1 / scale)
                                 .map(QTransform::fromScale(scale, scale).map(shape).toFillPolygon());
    p.setPen(Qt::NoPen);
    for (int r = 0; r < matrix.size; ++r)
        for (int c = 0; c < matrix.size; ++c)
            if (matrix.dark(r, c) && l.drawsModule(r, c)) p.drawPolygon(module.translated(x0 + c * m, y0 + r * m));
}

void paintFinders(QPainter& p, const QRCodeLayout& l, double x0, double y0) {
    const double m = l.module;
    const int far = l.size - QRCodeLayout::finderModules;
    // For a symbol of 21 modules far is 14, giving corners (0, 0), (0, 14) and (14, 0). These must
    // match QRCodeLayout::inFinder, which keeps paintModules out of the same squares.
    for (auto [row, column] : {std::pair{0, 0}, std::pair{0, far}, std::pair{far, 0}}) {
        const double x = x0 + column * m;
        const double y = y0 + row * m;
        QPainterPath ring = roundedSquare(x, y, 7 * m, 2.1 * m);
        ring.addPath(roundedSquare(x + m, y + m, 5 * m, 1.3 * m));
        // The odd-even rule makes the inner 5-module square a hole in the outer 7, leaving a ring
        // one module thick around the 3-module centre.
        ring.setFillRule(Qt::OddEvenFill);
        p.fillPath(ring, p.brush());
        QPainterPath centre = roundedSquare(x + 2 * m, y + 2 * m, 3 * m, 0.9 * m);
        centre.setFillRule(Qt::WindingFill);
        p.fillPath(centre, p.brush());
    }
}

}  // namespace

QRCodeView::QRCodeView(std::string text, bool showsLogo, QColor ink, QColor paper, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), showsLogo_(showsLogo), ink_(ink), paper_(paper) {
    setAccessibleName(QStringLiteral("Pairing QR code"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void QRCodeView::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    update();
}

void QRCodeView::setShowsLogo(bool showsLogo) {
    if (showsLogo == showsLogo_) return;
    showsLogo_ = showsLogo;
    update();
}

void QRCodeView::setColors(QColor ink, QColor paper) {
    // No comparison is needed here: the colours are part of the key in paintEvent, so unchanged
    // ones reuse the kept picture.
    ink_ = ink;
    paper_ = paper;
    update();
}

QRMatrixCache& QRCodeView::cache() {
    static QRMatrixCache shared;
    return shared;
}

void QRCodeView::paint(QPainter& p, const QRectF& bounds, const std::string& text, bool showsLogo, QColor ink,
                       QColor paper) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    auto matrix = cache().matrix(text);
    // No matrix means no layout, so the blank card fills all of bounds instead of a centred
    // square. This path needs its own restore to balance the save.
    if (!matrix) {
        p.fillPath(Theme::roundedRect(bounds, kBlankCardRadius), paper);
        p.restore();
        return;
    }
    const QRCodeLayout l = QRCodeLayout::make(matrix->size, showsLogo, bounds.width(), bounds.height());
    const double x = bounds.x() + l.cardX;
    const double y = bounds.y() + l.cardY;
    p.fillPath(roundedSquare(x, y, l.side, l.cardRadius()), paper);

    // With 21 modules in a square of 250, a module is 250 / 25 = 10 and the code starts 20 in. The
    // logo cell is 5 modules, the glyph 0.92 * 50 = 46, and it starts at (250 - 46) / 2 = 102.
    const double quiet = QRCodeLayout::quietModules * l.module;
    p.setBrush(ink);
    paintModules(p, *matrix, l, x + quiet, y + quiet);
    paintFinders(p, l, x + quiet, y + quiet);
    if (l.logoModules >= 1) {
        const double glyph = l.glyphSize();
        AppGlyph::paint(p, QRectF(x + (l.side - glyph) / 2, y + (l.side - glyph) / 2, glyph, glyph));
    }
    p.restore();
}

QSize QRCodeView::sizeHint() const { return QSize(236, 236); }

void QRCodeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Pixels per point of whatever this paints into: a HiDPI backing store says so through its pixel
    // ratio, a render into an image through the painter's transform.
    const qreal scale = p.device()->devicePixelRatioF() * std::sqrt(std::abs(p.deviceTransform().determinant()));
    const Drawn key{text_, size(), scale, ink_.rgba(), paper_.rgba(), showsLogo_};
    if (!(key == drawnKey_) || drawn_.isNull()) {
        // Allocated in device pixels: 236 points at scale 2 make 472 pixels. The pixel ratio set
        // next lets paint() go on working in points.
        drawn_ = QImage(size() * scale, QImage::Format_ARGB32_Premultiplied);
        drawn_.setDevicePixelRatio(scale);
        drawn_.fill(Qt::transparent);
        QPainter into(&drawn_);
        paint(into, QRectF(QPointF(0, 0), QSizeF(size())), text_, showsLogo_, ink_, paper_);
        // A text that could not be encoded is tried again at the next draw, so its card is not kept.
        if (cache().holds(text_))
            drawnKey_ = key;
        else
            drawnKey_ = Drawn{};
    }
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(size())), drawn_);
}

}  // namespace norvale
