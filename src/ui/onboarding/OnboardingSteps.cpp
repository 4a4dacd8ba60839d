/*
 * Builds the onboarding steps as columns of widgets and keeps the permissions step in line with
 * the model. Each step takes a next callback, run by its main button if it is not empty; the step
 * itself does not know what follows. In the permissions step control runs in a loop: a row's
 * button asks the model for a permission, the model notifies the step's observer, and refresh()
 * reads the model again and updates rows, help and button. refresh() finds a spacer by its index
 * in the column, so the order in which the constructor adds items matters.
 */
#include "ui/onboarding/OnboardingSteps.hpp"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "config/ProductInfo.hpp"
#include "ui/components/AppGlyph.hpp"
#include "ui/components/Button.hpp"
#include "ui/components/Card.hpp"
#include "ui/components/CircleBadge.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/components/IconTile.hpp"
#include "ui/components/LinkButton.hpp"
#include "ui/components/Overhang.hpp"
#include "ui/components/PermissionViews.hpp"
#include "ui/components/QRCodeView.hpp"
#include "ui/theme/SpringTransition.hpp"
#include "ui/components/ShellActions.hpp"
#include "ui/components/SymbolView.hpp"
#include "ui/theme/Symbols.hpp"
#include "ui/components/ThemedLabel.hpp"

namespace norvale {
namespace {

// The column every step stands in: centred, no spacing, 40 points in from the sides.
QVBoxLayout* stepColumn(QWidget* step) {
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(40, 0, 40, 0);
    // With no automatic spacing, the gaps in a step are the ones it adds itself, and each of those
    // is an item of the column with its own index.
    column->setSpacing(0);
    return column;
}

void addCentred(QVBoxLayout* column, QWidget* widget, int spaceAbove) {
    // A space of 0 adds no spacer item at all, so the column's item count depends on this
    // argument.
    if (spaceAbove > 0) column->addSpacing(spaceAbove);
    column->addWidget(widget, 0, Qt::AlignHCenter);
}

// The welcome step's feature chip: symbol and caption on a capsule with a hairline inside its edge.
class FeatureChip : public QWidget {
public:
    FeatureChip(const QString& symbol, const QString& caption, QWidget* parent)
        : QWidget(parent), symbol_(symbol), caption_(caption) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The caption is painted, not held by a child label, so assistive tools need it set here.
        setAccessibleName(caption);
    }
    // The width is 12 + 12 + 12 + 6 = 42 plus the caption: a caption 80.3 wide gives 122.3,
    // rounded up to 123. The height is 14 plus the taller of text and symbol. Rounding up keeps a
    // fraction of a point from cutting the text. Measuring and painting must use the same
    // captionFont(), or the chip would not fit its caption.
    QSize sizeHint() const override {
        const QFontMetricsF fm(captionFont());
        return {int(std::ceil(kPadX * 2 + kSymbol + kGap + fm.horizontalAdvance(caption_))),
                int(std::ceil(kPadY * 2 + std::max<qreal>(fm.height(), kSymbol)))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        // Half the height as radius turns both ends into half circles.
        const qreal radius = box.height() / 2;
        p.fillPath(Theme::roundedRect(box, radius), Theme::surface());
        p.setPen(QPen(Theme::line(), 1));
        p.drawPath(Theme::hairline(box, radius));
        Symbols::draw(p, QRectF(kPadX, 0, kSymbol, box.height()), symbol_, kSymbol, Theme::signal());
        p.setFont(captionFont());
        p.setPen(Theme::text());
        // The text starts at 12 + 12 + 6 = 30, after the symbol. The right inset is 11 instead of
        // 12, which leaves the text one point of slack against rounding.
        p.drawText(box.adjusted(kPadX + kSymbol + kGap, 0, -kPadX + 1, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   caption_);
    }

private:
    static constexpr qreal kPadX = 12, kPadY = 7, kSymbol = 12, kGap = 6;
    static QFont captionFont() { return Fonts::system(12.5, QFont::Medium); }
    QString symbol_;
    QString caption_;
};

// The welcome hero's mark: the glyph with its signal-coloured shadow, on a radial glow that spreads
// past the hero's 200 points above and below.
class WelcomeHero : public QWidget {
public:
    explicit WelcomeHero(QWidget* parent) : QWidget(parent) {
        // As wide as the glow but only 200 high, so the layout reserves less height than the
        // circle covers. The overhang makes up the difference: (340 - 200) / 2 = 70 points above
        // and below.
        setFixedSize(int(kGlow), 200);
        new Overhang(this, int((kGlow - 200) / 2), [this](QPainter& p) {
            const QPointF centre = QRectF(rect()).center();
            QRadialGradient glow(centre, kGlow / 2);
            // The colours are fetched inside the drawing function, not captured, so each drawing
            // uses the current theme.
            QColor signal = Theme::signal(), amber = Theme::amber();
            signal.setAlphaF(0.32);
            amber.setAlphaF(0.12);
            // From radius 10 to 170 of the 170-point circle.
            glow.setColorAt(10.0 / 170, signal);
            // Radius 90, halfway between 10 and 170: 90 / 170 is 0.5 + 5 / 170.
            glow.setColorAt(0.5 + 5.0 / 170, amber);
            glow.setColorAt(1, Qt::transparent);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(centre, kGlow / 2, kGlow / 2);
        });
        auto* glyph = new AppGlyph(128, this);
        // Places the glyph by hand, as the hero has no layout: x is (340 - 128) / 2 = 106 and y is
        // (200 - 128) / 2 = 36, so its centre falls on the glow's centre at (170, 100).
        glyph->setGeometry(int((kGlow - 128) / 2), 36, 128, 128);
        // Shadow and shape are passed as functions, so the colour is read from the theme when
        // asked for. The shape's corner radius is 0.225 * 128 = 28.8 and has to follow the glyph's
        // size if that changes.
        Overhang::shadows(
            glyph,
            [] {
                QColor c = Theme::signal();
                c.setAlphaF(0.35);
                return std::vector<Shadow>{{c, 24, {0, 10}}};
            },
            [glyph] { return Theme::roundedRect(QRectF(glyph->rect()), 0.225 * 128); });
    }

private:
    static constexpr qreal kGlow = 340;
};

}  // namespace

// A paragraph of centred lines that wraps within `width`. The label takes the whole width and a
// fixed height worked out for it: a wrapping label left to the layout has its height asked for
// the layout's width rather than its own, and loses its last line.
ThemedLabel* centredParagraph(const QString& text, qreal size, ThemedColor color, int width, QWidget* parent) {
    auto* label = new ThemedLabel(text, Fonts::system(size), color, parent);
    label->setWordWrap(true);
    // Centres the lines inside the label. Centring the label itself in the step is a separate
    // matter, left to the caller's layout.
    label->setAlignment(Qt::AlignHCenter);
    label->setFixedWidth(width);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// The shadow is made only if casts is set, and its alpha is 0.06 * 255 = 15.3, rounded to 15. The
// shape function reads rect() when called, so the card may get its size after construction.
CodeCard::CodeCard(qreal radius, bool casts, QWidget* parent) : QWidget(parent), radius_(radius) {
    if (casts)
        Overhang::shadows(
            this, [] { return std::vector<Shadow>{{QColor(0, 0, 0, qRound(0.06 * 255)), 12, {0, 4}}}; },
            [this] { return Theme::roundedRect(QRectF(rect()), radius_); });
}

// The paper is literal white, not a theme colour, because a code read by a camera needs a light
// ground. The outline still comes from the theme.
void CodeCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Theme::roundedRect(QRectF(rect()), radius_), Qt::white);
    p.setPen(QPen(Theme::line(), 1));
    p.drawPath(Theme::hairline(QRectF(rect()), radius_));
}

StepHeader::StepHeader(const QString& symbol, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new IconTile(symbol, ThemeColor::signal, 48, this), 0, Qt::AlignHCenter);
    auto* heading = new ThemedLabel(title, Fonts::tracked(26, QFont::Bold, -0.6), ThemeColor::text, this);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    // Kept in a field because subtitle() reads its text back; the tile and the heading are simply
    // left to their parent.
    subtitle_ = centredParagraph(subtitle, 14, ThemeColor::muted, 480, this);
    column->addWidget(subtitle_, 0, Qt::AlignHCenter);
}

QString StepHeader::subtitle() const { return subtitle_->text(); }

WelcomeStep::WelcomeStep(std::function<void()> next, QWidget* parent) : QWidget(parent) {
    auto* column = stepColumn(this);
    // This stretch and the equal one at the end share the spare height, which centres the content
    // vertically.
    column->addStretch(1);
    addCentred(column, new WelcomeHero(this), 0);
    addCentred(column, new ThemedLabel(QStringLiteral("Your computer, now a touchscreen."), Fonts::tracked(34, QFont::Bold, -1),
                                       ThemeColor::text, this),
               18);
    addCentred(column,
               centredParagraph(QStringLiteral("Ombrelune turns your iPhone, iPad or Android into a fast, private touchscreen "
                                        "for your computer — right over your Wi‑Fi."),
                         15, ThemeColor::muted, 480, this),
               10);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(18);
    // Stretches on both sides keep the three chips together in the middle.
    chips->addStretch(1);
    chips->addWidget(feature(QStringLiteral("lock.shield"), QStringLiteral("End-to-end encrypted"), this));
    chips->addWidget(feature(QStringLiteral("wifi"), QStringLiteral("Stays on your network"), this));
    chips->addWidget(feature(QStringLiteral("person.crop.circle.badge.xmark"), QStringLiteral("No account"), this));
    chips->addStretch(1);
    column->addSpacing(22);
    column->addLayout(chips);
    auto* start = new Button(QStringLiteral("Get started"), PrimaryButtonStyle{.large = true}, this);
    // The callback is moved into the lambda, so next must not be used in the constructor after
    // this. An empty one is allowed, and the click then does nothing.
    connect(start, &QAbstractButton::clicked, this, [next = std::move(next)] {
        if (next) next();
    });
    addCentred(column, start, 28);
    column->addStretch(1);
}

// FeatureChip is local to this source file, so the chip is handed out as a plain QWidget.
QWidget* WelcomeStep::feature(const QString& symbol, const QString& caption, QWidget* parent) {
    return new FeatureChip(symbol, caption, parent);
}

// granted_ starts as the opposite of the real state, so that the setGranted() call at the end gets
// past its test for no change. With granted false, granted_ begins true, the call sees a
// difference, and "Allowed" is hidden while the button is shown.
OnboardingPermission::OnboardingPermission(int number, const QString& symbol, const QString& title,
                                           const QString& detail, bool granted, std::function<void()> action,
                                           QWidget* parent)
    : QWidget(parent), granted_(!granted) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    badge_ = new CircleBadge(30, ThemeColor::surface2, 1, this);
    badge_->setText(QString::number(number), Fonts::system(13, QFont::Bold), ThemeColor::muted);
    row->addWidget(badge_);
    tile_ = new IconTile(symbol, ThemeColor::signal, 40, this);
    row->addWidget(tile_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ThemedLabel(title, Fonts::system(14.5, QFont::DemiBold), ThemeColor::text, this));
    texts->addWidget(new ThemedLabel(detail, Fonts::system(12.5), ThemeColor::muted, this));
    // The texts take the spare width, which pushes the label or the button to the trailing edge.
    row->addLayout(texts, 1);
    allowed_ = new ThemedLabel(QStringLiteral("Allowed"), Fonts::system(13, QFont::DemiBold), ThemeColor::ok, this);
    row->addWidget(allowed_);
    allow_ = new Button(QStringLiteral("Allow…"), PrimaryButtonStyle{}, this);
    connect(allow_, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    row->addWidget(allow_);
    // Stored on the badge because the check replaces the number when the permission is granted,
    // and setGranted() needs it again if the permission is withdrawn. It has to be set before the
    // call below.
    badge_->setProperty("number", QString::number(number));
    // Comes last, since it touches the badge, the tile, the label and the button.
    setGranted(granted);
}

void OnboardingPermission::setGranted(bool granted) {
    if (granted == granted_) return;
    // The badge pops only when a permission arrives while the row is on screen. During
    // construction the row is not visible yet, so one granted beforehand shows its check without
    // animation.
    const bool turnedOn = granted && isVisible();
    granted_ = granted;
    badge_->setFill(granted ? ThemeColor::ok : ThemeColor::surface2);
    // The icon font's check spans under three quarters of its size: at 18 it is the 13 pt check,
    // heavy, of the granted badge.
    if (granted) badge_->setSymbol(QStringLiteral("checkmark"), 18, QColor(Qt::white), QFont::ExtraBold);
    else badge_->setText(badge_->property("number").toString(), Fonts::system(13, QFont::Bold), ThemeColor::muted);
    if (turnedOn) badge_->popIn();
    tile_->setTint(granted ? ThemeColor::ok : ThemeColor::signal);
    // Exactly one of the label and the button is shown, in the same place at the end of the row.
    allowed_->setVisible(granted);
    allow_->setVisible(!granted);
}

PermissionsStep::PermissionsStep(std::shared_ptr<AppModel> model, std::function<void()> next, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    column_ = stepColumn(this);
    // The column's items are, from index 0: this space, the header, the space above the rows, the
    // rows, the slot for hint or help, the stretch, the button and the last space. refresh() and
    // spaceAboveRows() use index 2, so an item inserted before it would break both.
    column_->addSpacing(34);
    column_->addWidget(
        new StepHeader(QStringLiteral("lock.shield"), QStringLiteral("Two quick permissions"),
                       QStringLiteral("Ombrelune needs two things from your desktop once. Each one turns green the "
                                      "moment it’s on."),
                       this),
        0, Qt::AlignHCenter);
    column_->addSpacing(26);  // the space above the rows; refresh() keeps it
    auto* rows = new QWidget(this);
    rows->setFixedWidth(520);
    auto* rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(12);
    // The rows' callbacks hold the model weakly, so they do not keep it alive. Each locks it for
    // the length of the request and does nothing if it is gone.
    const std::weak_ptr<AppModel> weak = model_;
    const auto card = [rows](OnboardingPermission* row) { return Card::card(row, 16, ThemeColor::surface, rows); };
    screen_ = new OnboardingPermission(
        1, QStringLiteral("rectangle.dashed.badge.record"), QStringLiteral("Screen Recording"),
        QStringLiteral("So your phone can see this computer’s screen."), model_->screenRecordingGranted(),
        [weak] { if (auto m = weak.lock()) m->requestScreenRecording(); });
    input_ = new OnboardingPermission(
        2, QStringLiteral("accessibility"), QStringLiteral("Accessibility"),
        QStringLiteral("So taps, scrolls and typing reach your computer."), model_->accessibilityGranted(),
        [weak] { if (auto m = weak.lock()) m->requestAccessibility(); });
    rowsColumn->addWidget(card(screen_));
    rowsColumn->addWidget(card(input_));
    column_->addWidget(rows, 0, Qt::AlignHCenter);
    // The hint or the help goes here (index 4 of the column), then the flexible space and the button.
    hint_ = centredParagraph(QStringLiteral("On Linux, Screen Recording means Ombrelune can open and read your X display, "
                                     "and Accessibility means the display offers XTest for input. If one stays off, "
                                     "start Ombrelune again from your desktop session."),
                      11.5, ThemeColor::muted, 460, this);
    // Hint and help share this slot. A hidden widget takes no room in a Qt layout, so the slot's
    // height follows the one that is shown.
    auto* slot = new QWidget(this);
    auto* slotColumn = new QVBoxLayout(slot);
    slotColumn->setContentsMargins(0, 16, 0, 0);
    slotColumn->setSpacing(0);
    slotColumn->addWidget(hint_, 0, Qt::AlignHCenter);
    // Has to stay a direct child of slot, because refresh() reaches the slot's layout through
    // help_->parentWidget().
    help_ = new ScreenRecordingHelp(model_, true, slot);
    help_->setFixedWidth(480);
    slotColumn->addWidget(help_, 0, Qt::AlignHCenter);
    column_->addWidget(slot);
    column_->addStretch(1);
    // Created without a text; refresh() supplies it from the current permissions.
    continue_ = new Button(QString(), PrimaryButtonStyle{.large = true}, this);
    connect(continue_, &QAbstractButton::clicked, this, [next = std::move(next)] {
        if (next) next();
    });
    column_->addWidget(continue_, 0, Qt::AlignHCenter);
    column_->addSpacing(18);

    // The observer captures this as a raw pointer, so the destructor must remove it. Changes to
    // other properties are ignored, as refresh() does not read them.
    observation_ = model_->observe([this](AppModel::Property p) {
        using P = AppModel::Property;
        if (p == P::screenRecordingGranted || p == P::screenRecordingAsked || p == P::accessibilityGranted) refresh();
    });
    // Sets the first state through the same path as later changes. It needs the rows, hint, help
    // and button, so it runs after all of them exist.
    refresh();
}

// The model is shared and can outlive the step. Without this it could call back into a destroyed
// widget.
PermissionsStep::~PermissionsStep() { model_->removeObserver(observation_.get()); }

// The button works in either state and only its wording changes. A single granted permission is
// not enough for the short text: true and false still give "Continue without them".
QString PermissionsStep::continueLabel(bool accessibilityGranted, bool screenRecordingGranted) {
    return accessibilityGranted && screenRecordingGranted ? QStringLiteral("Continue")
                                                          : QStringLiteral("Continue without them");
}

// Before the first request the hint stands in the slot, and once the permission is granted it
// comes back. The help covers just the time between.
bool PermissionsStep::helpShows(bool screenRecordingAsked, bool screenRecordingGranted) {
    return screenRecordingAsked && !screenRecordingGranted;
}

// Reads the spacer itself, so it gives what refresh() last set: 16 with the help showing, 26
// otherwise. spacerItem() is null for an item that is not a spacer, hence the fixed index.
int PermissionsStep::spaceAboveRows() const { return column_->itemAt(2)->spacerItem()->sizeHint().height(); }

// Reads all its values from the model and can be called at any time: setGranted() ignores an
// unchanged state, and the fades start only when hint and help change places.
void PermissionsStep::refresh() {
    const bool shows = helpShows(model_->screenRecordingAsked(), model_->screenRecordingGranted());
    screen_->setGranted(model_->screenRecordingGranted());
    input_->setGranted(model_->accessibilityGranted());
    // The help comes with tighter spacing, here 16 instead of 26 and in the slot 10 instead of 16,
    // 16 points saved in all. A layout does not notice changeSize() by itself, which is why the
    // column is invalidated at the end.
    column_->itemAt(2)->spacerItem()->changeSize(0, shows ? 16 : 26, QSizePolicy::Minimum, QSizePolicy::Fixed);
    auto* slotColumn = static_cast<QVBoxLayout*>(help_->parentWidget()->layout());
    slotColumn->setContentsMargins(0, shows ? 10 : 16, 0, 0);
    // Asks whether the help would show along with the step, so the answer does not depend on the
    // step being on screen. It has to be read before setVisible() below changes it.
    const bool wasShowing = help_->isVisibleTo(this);
    // Whichever of the two leaves fades out while the other takes its place.
    if (shows != wasShowing) CrossFade::over(shows ? hint_ : help_);
    // Visibility changes only after CrossFade has been given the leaving widget, while that one is
    // still showing.
    hint_->setVisible(!shows);
    help_->setVisible(shows);
    // Fades in only on the turn from hint to help and only on screen; otherwise the help simply
    // appears.
    if (shows && !wasShowing && isVisible()) {
        // The help fades in where the hint was.
        auto* fade = new QGraphicsOpacityEffect(help_);
        help_->setGraphicsEffect(fade);
        // A spring can run past its end value, while an opacity has to stay between 0 and 1, hence
        // the clamp.
        auto* in = new SpringTransition(help_, [fade](qreal t) { fade->setOpacity(std::clamp(t, 0.0, 1.0)); });
        // Setting a null effect deletes the old one, and the help paints directly again. The
        // transition is still sending its signal at this point, so it is released with
        // deleteLater() and not deleted at once.
        connect(in, &QAbstractAnimation::finished, help_, [this, in] {
            help_->setGraphicsEffect(nullptr);
            in->deleteLater();
        });
        in->restart();
    }
    continue_->setText(continueLabel(model_->accessibilityGranted(), model_->screenRecordingGranted()));
    // The two labels differ in length, so the layout has to ask the button for its size again.
    continue_->updateGeometry();
    column_->invalidate();
}

PhoneAppStep::PhoneAppStep(std::function<void()> next, QWidget* parent) : QWidget(parent) {
    auto* column = stepColumn(this);
    column->addSpacing(26);
    column->addWidget(new StepHeader(QStringLiteral("iphone.gen3"), QStringLiteral("Get Ombrelune on your phone"),
                                     QStringLiteral("The phone and tablet apps are free. Scan with your camera to "
                                                    "download."),
                                     this),
                      0, Qt::AlignHCenter);
    column->addSpacing(20);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(16);
    // With the stretch after the second card, this keeps the pair centred in the step.
    cards->addStretch(1);
    cards->addWidget(store(QStringLiteral("iPhone & iPad"), QStringLiteral("iOS 17 or later"),
                           QStringLiteral("apple.logo"), QString::fromStdString(ProductInfo::iosAppURL()), this));
    cards->addWidget(store(QStringLiteral("Android"), QStringLiteral("Android 8.0 or later"),
                           QStringLiteral("smartphone"), QString::fromStdString(ProductInfo::androidAppURL()), this));
    cards->addStretch(1);
    column->addLayout(cards);
    column->addStretch(1);
    // A fixed gap beside the stretch: however little height is spare, at least 16 points remain
    // between the cards and the button.
    column->addSpacing(16);
    auto* have = new Button(QStringLiteral("I have the app"), PrimaryButtonStyle{.large = true}, this);
    connect(have, &QAbstractButton::clicked, this, [next = std::move(next)] {
        if (next) next();
    });
    column->addWidget(have, 0, Qt::AlignHCenter);
    column->addSpacing(18);
}

QWidget* PhoneAppStep::store(const QString& title, const QString& detail, const QString& symbol, const QString& url,
                             QWidget* parent) {
    // Made without a parent and passed to Card::card() below, together with the parent the card is
    // to have.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    auto* paper = new CodeCard(16, false, content);
    // The code's 112 points plus a white border of 6 on each side make 124. The code is placed by
    // hand at (6, 6) inside, so the two lines must change together.
    paper->setFixedSize(112 + 12, 112 + 12);
    auto* code = new QRCodeView(url.toStdString(), false, QRCodeView::pairingInk(), Qt::white, paper);
    code->setGeometry(6, 6, 112, 112);
    column->addWidget(paper, 0, Qt::AlignHCenter);
    auto* name = new QHBoxLayout;
    name->setSpacing(6);
    name->addStretch(1);
    name->addWidget(new SymbolView(symbol, 13, ThemeColor::text, content));
    name->addWidget(new ThemedLabel(title, Fonts::system(14, QFont::DemiBold), ThemeColor::text, content));
    name->addStretch(1);
    column->addLayout(name);
    column->addWidget(new ThemedLabel(detail, Fonts::system(12), ThemeColor::muted, content), 0, Qt::AlignHCenter);
    auto* open = new LinkButton(QStringLiteral("Open download page"), Fonts::system(12, QFont::Medium),
                                ThemeColor::signal, content);
    open->setToolTip(url);
    // The address is copied into the lambda, since the reference ends with this call. The button
    // itself is the context, so the connection lasts as long as the button.
    QObject::connect(open, &QAbstractButton::clicked, open, [url] { requestOpenLink(url.toStdString()); });
    column->addWidget(open, 0, Qt::AlignHCenter);
    auto* card = Card::card(content, 16, ThemeColor::surface, parent);
    card->setFixedWidth(230);
    // The card is returned as a plain QWidget; the property lets its holder read which address it
    // leads to.
    card->setProperty("downloadURL", url);
    return card;
}

}  // namespace norvale
