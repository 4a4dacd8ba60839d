/*
 * Draws an approval card by hand: a countdown ring and badge, the device's name, the code in
 * boxes, an optional warning and a footnote, with two real buttons as child widgets. layout()
 * computes every rectangle from the request and the fonts, and sizing, button placement and
 * painting all use it, so they agree. Time enters only through instant() and countdown() at paint
 * time. A timer repaints the header while the card is visible, unless a fixed time was given.
 */
#include "ui/approval/ApprovalView.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/components/Button.hpp"
#include "ui/components/FittingLabel.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/approval/PlatformSymbol.hpp"
#include "ui/theme/Symbols.hpp"
#include "ui/theme/Theme.hpp"
#include "ui/components/OneLine.hpp"

namespace norvale {

namespace {

// The card's measures, in points.
constexpr qreal padding = 20;
constexpr qreal ringSide = 56;
constexpr qreal ringLine = 4;
constexpr qreal headerSpacing = 14;
constexpr qreal nameSpacing = 3;
constexpr qreal badgePadH = 7, badgePadV = 3;
constexpr qreal blockTop = 18, blockPadV = 16, blockRadius = 16, blockSpacing = 6;
// Two groups of three boxes take 2 * (3 * 38 + 2 * 6) + 14 = 266 across.
constexpr qreal boxWidth = 38, boxHeight = 54, boxRadius = 10, boxSpacing = 6, groupSpacing = 14;
constexpr qreal warningTop = 12, warningIconGap = 6;
constexpr qreal buttonsTop = 16, buttonSpacing = 10, buttonHeight = 44;
constexpr qreal footnoteTop = 12;
// "computer" is longer than the noun the card was measured for: the longer platform labels take a
// slightly smaller subtitle rather than lose its end.
constexpr qreal subtitleMinimumScale = 0.85;

const QString caption = QStringLiteral("Confirm this code matches your device");
const QString warningText = QStringLiteral(
    "This device\u2019s app is out of date, so this code is less safe. Update the app, or scan the QR code instead.");
const QString footnote = QStringLiteral("Only allow devices you own. Ombrelune will remember it.");
const QString warningSymbol = QStringLiteral("exclamationmark.triangle.fill");

QFont nameFont() { return Fonts::system(15, QFont::Bold); }
QFont subtitleFont() { return Fonts::system(12.5); }
QFont badgeFont() { return Fonts::system(11, QFont::DemiBold); }
QFont captionFont() { return Fonts::system(12, QFont::Medium); }
QFont digitFont() { return Fonts::system(38, QFont::Bold); }
QFont warningFont() { return Fonts::system(11.5); }
QFont footnoteFont() { return Fonts::system(11); }

QString subtitleOf(const ApprovalRequest& request) {
    return PlatformSymbol::label(QString::fromStdString(request.platform)) +
           QStringLiteral(" wants to control this computer");
}

// The badge's width for `text`, digits counted at the widest digit's advance so that the badge
// keeps its width while the seconds count down.
qreal badgeTextWidth(const QString& text) { return Fonts::steadyWidth(badgeFont(), text); }

}  // namespace

// Rectangles in the widget's coordinates, computed afresh on each call to layout(). The two
// warning rectangles stay empty when the request has no outdated app.
struct ApprovalView::Layout {
    QRectF ring, name, subtitle, badge, header;
    QRectF block, caption;
    std::vector<std::pair<QRectF, QString>> boxes;
    QRectF warningIcon, warning;
    QRectF deny, allow;
    QRectF footnote;
    qreal height = 0;
};

ApprovalView::ApprovalView(ApprovalRequest request, std::function<void()> onDeny, std::function<void()> onAllow,
                           std::optional<Date> now, QWidget* parent)
    : QWidget(parent), request_(std::move(request)), onDeny_(std::move(onDeny)), onAllow_(std::move(onAllow)),
      now_(now) {
    deny_ = new Button(QStringLiteral("Deny"), SecondaryButtonStyle{true, ThemeColor::text}, this);
    allow_ = new Button(QStringLiteral("Allow"), PrimaryButtonStyle{true}, this);
    // A key must never decide: the buttons take no focus, and keys that still reach one (Space
    // presses a focused button) are swallowed.
    for (Button* b : {deny_, allow_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->installEventFilter(this);
    }
    // An empty callback makes the click do nothing. The card does not close itself; it only
    // reports the choice.
    connect(deny_, &QAbstractButton::clicked, this, [this] {
        if (onDeny_) onDeny_();
    });
    connect(allow_, &QAbstractButton::clicked, this, [this] {
        if (onAllow_) onAllow_();
    });
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    timer_.setInterval(1000 / ticksPerSecond);
    // Only the header changes with time, so the code, the warning and the footnote are not
    // repainted on each tick.
    connect(&timer_, &QTimer::timeout, this, [this] { update(layout().header.toAlignedRect()); });
    // Has to follow the creation of the buttons, because layout() reads their size hints.
    resize(sizeHint());
}

ApprovalView::~ApprovalView() = default;

bool ApprovalView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease || event->type() == QEvent::ShortcutOverride)
        return true;
    return QWidget::eventFilter(watched, event);
}

// With a timeout of 60 and 14.2 seconds left, the ring shows 14.2 / 60, about 0.24, and the badge
// 15. After the deadline all three values are 0.
ApprovalView::Countdown ApprovalView::countdown(const ApprovalRequest& request, Date at) {
    Countdown c;
    const double left = std::chrono::duration<double>(request.deadline - at).count();
    c.remaining = std::isnan(left) ? 0 : std::max(0.0, left);
    // Capped at a full ring, in case the deadline lies further off than the timeout; a timeout of
    // zero or less gives an empty ring instead of a division by zero.
    c.fraction = request.timeout > 0 ? std::min(1.0, c.remaining / request.timeout) : 0;
    // Rounded up, so the badge shows 0 only when no time is left.
    c.seconds = (long long)std::ceil(c.remaining);
    return c;
}

// Splits the code into the groups that get a wider gap between them. Both "123456" and "123 456"
// give 123 and 456, since six or more characters yield the first three and the last three. A
// shorter code becomes one group without its spaces: "12 34" gives 1, 2, 3, 4. An empty code gives
// one empty group, and so no boxes.
std::vector<QStringList> ApprovalView::codeGroups(const QString& code) {
    // Works on whole code points, so a character outside the basic plane is not cut into two
    // surrogates.
    const QList<uint> points = code.toUcs4();
    auto text = [&](qsizetype i) { return QString::fromUcs4(reinterpret_cast<const char32_t*>(&points[i]), 1); };
    if (points.size() >= 6) {
        QStringList first, last;
        for (qsizetype i = 0; i < 3; ++i) first << text(i);
        for (qsizetype i = points.size() - 3; i < points.size(); ++i) last << text(i);
        return {first, last};
    }
    QStringList whole;
    for (qsizetype i = 0; i < points.size(); ++i)
        if (!QChar::isSpace(char32_t(points[i]))) whole << text(i);
    return {whole};
}

// A fixed time makes the card paint the same countdown each time.
ApprovalView::Date ApprovalView::instant() const { return now_ ? *now_ : std::chrono::system_clock::now(); }

// Places the parts from top to bottom, each starting from the bottom of the one before. It depends
// on the fixed width and not on the widget's current size, so sizeHint() can call it without a
// loop between size and layout.
ApprovalView::Layout ApprovalView::layout() const {
    Layout l;
    const qreal inner = fixedWidth - 2 * padding;
    const qreal left = padding;

    // Header: ring, name column, a spacer, the badge, 14 apart.
    const QFontMetricsF nameFm(nameFont()), subFm(subtitleFont()), badgeFm(badgeFont());
    const qreal columnHeight = nameFm.height() + nameSpacing + subFm.height();
    const qreal badgeHeight = badgeFm.height() + 2 * badgePadV;
    // The tallest of the three sets the height, and each of them is then centred in it vertically.
    const qreal headerHeight = std::max({ringSide, columnHeight, badgeHeight});
    const qreal top = padding;
    l.header = QRectF(left, top, inner, headerHeight);
    l.ring = QRectF(left, top + (headerHeight - ringSide) / 2, ringSide, ringSide);
    // Sized for the widest count the timeout can show, so that the name never jumps.
    const qreal badgeWidth =
        badgeTextWidth(QString::number((long long)std::ceil(std::max(request_.timeout, 0.0))) + u's') + 2 * badgePadH;
    // The slot ends flush with the right edge of the content; paintEvent() may draw a narrower
    // badge inside it.
    l.badge = QRectF(left + inner - badgeWidth, top + (headerHeight - badgeHeight) / 2, badgeWidth, badgeHeight);
    const qreal columnLeft = l.ring.right() + headerSpacing;
    // The spacer between the column and the badge may shrink to nothing: one gap remains.
    const qreal columnWidth = std::max(0.0, l.badge.left() - headerSpacing - columnLeft);
    const qreal columnTop = top + (headerHeight - columnHeight) / 2;
    l.name = QRectF(columnLeft, columnTop, columnWidth, nameFm.height());
    l.subtitle = QRectF(columnLeft, l.name.bottom() + nameSpacing, columnWidth, subFm.height());

    // The code block.
    const QFontMetricsF captionFm(captionFont());
    const qreal blockTopY = l.header.bottom() + blockTop;
    l.caption = QRectF(left, blockTopY + blockPadV, inner, captionFm.height());
    const auto groups = codeGroups(QString::fromStdString(request_.sas));
    // First measures the whole row, then centres it. The measure must count the same gaps as the
    // placing loop below, or the boxes sit off centre.
    qreal rowWidth = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        const auto n = qreal(groups[g].size());
        rowWidth += n * boxWidth + std::max(0.0, n - 1) * boxSpacing + (g ? groupSpacing : 0);
    }
    qreal x = left + (inner - rowWidth) / 2;
    const qreal boxTop = l.caption.bottom() + blockSpacing;
    for (size_t g = 0; g < groups.size(); ++g) {
        // The previous box has already moved x on by one box gap, so only the difference, 14 - 6 =
        // 8, is added to reach the group gap.
        if (g) x += groupSpacing - boxSpacing;
        for (const QString& c : groups[g]) {
            l.boxes.emplace_back(QRectF(x, boxTop, boxWidth, boxHeight), c);
            x += boxWidth + boxSpacing;
        }
    }
    // Spans the caption and the boxes with equal padding: a caption 15 high gives 16 + 15 + 6 + 54
    // + 16 = 107.
    l.block = QRectF(left, blockTopY, inner, boxTop + boxHeight + blockPadV - blockTopY);
    // From here y is the bottom of what has been placed, so a card without a warning simply closes
    // up.
    qreal y = l.block.bottom();

    // The warning: a symbol and a text that wraps onto as many lines as it needs, centred as one.
    if (request_.outdatedApp) {
        const QFontMetricsF fm(warningFont());
        const qreal icon = fm.height();
        const qreal textRoom = inner - icon - warningIconGap;
        // The huge height leaves only the width as a limit, so the result tells how many lines the
        // text really needs.
        const QRectF text = fm.boundingRect(QRectF(0, 0, textRoom, 1e6), Qt::TextWordWrap, warningText);
        // Uses the width of the wrapped text, not the room it had, so that icon and text are
        // centred together. Rounding up keeps a fraction of a pixel from causing another line
        // break when the text is drawn.
        const qreal width = icon + warningIconGap + std::ceil(text.width());
        const qreal warningLeft = left + (inner - width) / 2;
        y += warningTop;
        l.warningIcon = QRectF(warningLeft, y, icon, icon);
        l.warning = QRectF(warningLeft + icon + warningIconGap, y, std::ceil(text.width()), std::ceil(text.height()));
        y = l.warning.bottom();
    }

    // Two equally wide buttons.
    y += buttonsTop;
    const qreal half = (inner - buttonSpacing) / 2;
    // 44 is a minimum: if either button asks for more, both grow, so they stay equally high.
    const qreal height = std::max<qreal>({buttonHeight, qreal(deny_->sizeHint().height()), qreal(allow_->sizeHint().height())});
    l.deny = QRectF(left, y, half, height);
    l.allow = QRectF(left + half + buttonSpacing, y, half, height);
    y = l.deny.bottom() + footnoteTop;

    l.footnote = QRectF(left, y, inner, QFontMetricsF(footnoteFont()).height());
    // Rounded up because sizeHint() cuts to whole pixels, which would otherwise shave the bottom
    // padding.
    l.height = std::ceil(l.footnote.bottom() + padding);
    return l;
}

// Scales the font first, with 0.85 passed as the lower limit (12.5 would become 10.625), and
// elides whatever still does not fit. Font and text are returned together because the text was
// elided for that very font.
ApprovalView::Line ApprovalView::subtitleLine(qreal width) const {
    const QString text = subtitleOf(request_);
    QFont font = subtitleFont();
    font.setPointSizeF(font.pointSizeF() * FittingLabel::fittedScale(font, text, width, subtitleMinimumScale));
    return {font, QFontMetricsF(font).elidedText(text, Qt::ElideRight, width)};
}

// Goes through the same steps as paintEvent(), so it reports the text as drawn, ellipsis included.
ApprovalView::Line ApprovalView::shownSubtitle() const { return subtitleLine(layout().subtitle.width()); }

// The name may be of any length, so it is cut with an ellipsis at the column's width. The
// measuring font must be the one paintEvent() draws with.
QString ApprovalView::nameText(qreal width) const {
    return QFontMetricsF(nameFont()).elidedText(oneLine(request_.deviceName), Qt::ElideRight, width);
}

QString ApprovalView::shownName() const { return nameText(layout().name.width()); }

QSize ApprovalView::sizeHint() const { return QSize(int(fixedWidth), int(layout().height)); }

void ApprovalView::resizeEvent(QResizeEvent*) {
    // The buttons are the only children to place; the rest is painted straight from the layout.
    const Layout l = layout();
    deny_->setGeometry(l.deny.toRect());
    allow_->setGeometry(l.allow.toRect());
}

void ApprovalView::showEvent(QShowEvent*) {
    // With a fixed time nothing would change between ticks, so the timer is left off.
    if (!now_) timer_.start();
}

// A hidden card needs no ticks; showing it again restarts them, and the count is right at once
// because it comes from the deadline and not from counted ticks.
void ApprovalView::hideEvent(QHideEvent*) { timer_.stop(); }

// Zero or less fills a plain rectangle. A host with rounded corners has to pass its radius, or the
// card's square corners would cover them.
void ApprovalView::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    update();
}

void ApprovalView::paintEvent(QPaintEvent*) {
    const Layout l = layout();
    // Read once per paint, so that ring and badge show the same moment.
    const Countdown c = countdown(request_, instant());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (cornerRadius_ > 0) p.fillPath(Theme::roundedRect(QRectF(rect()), cornerRadius_), Theme::surface());
    else p.fillRect(rect(), Theme::surface());

    // The ring: the track, then the time left from twelve o'clock clockwise.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::surface2(), ringLine, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(l.ring);
    if (c.fraction > 0) {
        p.setPen(QPen(QBrush(Theme::gradient(l.ring)), ringLine, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, from three o'clock and anticlockwise. So 90 *
        // 16 is the top and a negative span runs clockwise: half the time left gives -2880.
        p.drawArc(l.ring, 90 * 16, -int(std::lround(c.fraction * 360 * 16)));
    }
    Symbols::draw(p, l.ring, Symbols::forPlatform(QString::fromStdString(request_.platform)), 22, Theme::signal());

    // Name and subtitle, one line each.
    p.setFont(nameFont());
    p.setPen(Theme::text());
    p.drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter, nameText(l.name.width()));
    const Line subtitle = subtitleLine(l.subtitle.width());
    p.setFont(subtitle.font);
    p.setPen(Theme::muted());
    p.drawText(l.subtitle, Qt::AlignLeft | Qt::AlignVCenter, subtitle.text);

    // The seconds badge, right-aligned in its slot.
    const QString seconds = QString::number(c.seconds) + u's';
    const qreal badgeWidth = badgeTextWidth(seconds) + 2 * badgePadH;
    // The right edge stays put while the width follows the digits: going from 10s to 9s moves only
    // the left edge.
    const QRectF badge(l.badge.right() - badgeWidth, l.badge.top(), badgeWidth, l.badge.height());
    QPainterPath capsule;
    capsule.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    p.fillPath(capsule, Theme::surface2());
    p.setFont(badgeFont());
    p.setPen(Theme::muted());
    p.drawText(badge, Qt::AlignCenter, seconds);

    // The code block and its boxes.
    QColor blockFill = Theme::surface2();
    // Lets the card's surface show through, so the block is fainter than the ring's track and the
    // badge.
    blockFill.setAlphaF(0.7f);
    p.fillPath(Theme::roundedRect(l.block, blockRadius), blockFill);
    p.setFont(captionFont());
    p.setPen(Theme::muted());
    p.drawText(l.caption, Qt::AlignCenter, caption);
    p.setFont(digitFont());
    // The boxes arrive already placed and in reading order, each with its one character, so groups
    // no longer matter here.
    for (const auto& [box, character] : l.boxes) {
        p.fillPath(Theme::roundedRect(box, boxRadius), Theme::surface());
        p.setPen(QPen(Theme::line(), 1));
        p.drawPath(Theme::hairline(box, boxRadius));
        p.setPen(Theme::text());
        p.drawText(box, Qt::AlignCenter, character);
    }

    if (request_.outdatedApp) {
        Symbols::draw(p, l.warningIcon, warningSymbol, l.warningIcon.height(), Theme::warn());
        p.setFont(warningFont());
        p.setPen(Theme::muted());
        // Font, text and wrapping must match those measured in layout(), or the lines could break
        // differently and overrun their rectangle.
        p.drawText(l.warning, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, warningText);
    }

    p.setFont(footnoteFont());
    p.setPen(Theme::muted());
    p.drawText(l.footnote, Qt::AlignCenter, footnote);
}

}  // namespace norvale
