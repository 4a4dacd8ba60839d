/*
 * Keeps one current step and moves between neighbours: a step's main button or "Back" goes through
 * advance or goBack to moveTo, which makes the new view, refreshes the footer and starts the
 * spring. The spring then drives placeSteps, which derives the place and opacity of both views,
 * the dots and any arriving footer button from one progress value. A step lands in placeSteps as
 * well, with progress 1 and the spring no longer running, and only there is the old view let go.
 * The step views sit in area_ without a layout, so resizes have to pass through placeSteps too.
 */
#include "ui/onboarding/OnboardingView.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/theme/Fonts.hpp"
#include "ui/components/LinkButton.hpp"
#include "ui/onboarding/OnboardingSteps.hpp"
#include "ui/onboarding/PairStep.hpp"
#include "ui/theme/SpringTransition.hpp"
#include "ui/theme/Theme.hpp"
#include "ui/theme/ThemePalette.hpp"
#include "ui/components/RunDetached.hpp"

namespace norvale {
namespace {

constexpr int kFooterHeight = 24;
constexpr int kFooterSide = 28;
constexpr int kFooterBottom = 22;
constexpr qreal kDot = 7;
constexpr qreal kWideDot = 22;
constexpr qreal kDotGap = 8;

// Reuses the widget's opacity effect if it has one, so a running slide doesn't allocate one per
// frame. The clamp covers progress outside 0 to 1: at 1.04 the arriving view stays at 1 and the
// leaving one, given -0.04, at 0.
void setOpacity(QWidget* widget, qreal opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::clamp(opacity, 0.0, 1.0));
}

}  // namespace

OnboardingView::OnboardingView(std::shared_ptr<AppModel> model, Step step, std::function<void()> onFinish,
                               QWidget* parent)
    : QWidget(parent), model_(std::move(model)), step_(step), onFinish_(std::move(onFinish)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, kFooterBottom);
    column->setSpacing(0);
    area_ = new QWidget(this);
    area_->installEventFilter(this);
    column->addWidget(area_, 1);

    auto* footer = new QWidget(this);
    footer->setFixedHeight(kFooterHeight);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(kFooterSide, 0, kFooterSide, 0);
    back_ = new LinkButton(QStringLiteral("Back"), Fonts::system(13, QFont::Medium), ThemeColor::muted, footer);
    skip_ = new LinkButton(QStringLiteral("Skip setup"), Fonts::system(13, QFont::Medium), ThemeColor::muted, footer);
    dots_ = new ProgressDots(int(allSteps.size()), qreal(int(step)), footer);
    row->addWidget(back_);
    row->addStretch(1);
    row->addWidget(dots_);
    row->addStretch(1);
    row->addWidget(skip_);
    column->addWidget(footer);

    connect(back_, &QAbstractButton::clicked, this, [this] { goBack(); });
    // Leaving is not a step change: no slide, the window simply goes.
    connect(skip_, &QAbstractButton::clicked, this, [this] {
        runDetached(onFinish_);
    });

    // A frame that reaches 1 while the spring still runs does not land the step; the finished
    // handler does, once the animation has stopped.
    transition_ = new SpringTransition(this, [this](qreal travelled) { placeSteps(travelled); });
    connect(transition_, &QAbstractAnimation::finished, this, [this] { placeSteps(1); });

    // Of the model's properties only the sign-in state, part of server, affects the footer.
    observation_ = model_->observe([this](AppModel::Property p) {
        if (p == AppModel::Property::server) refreshFooter();
    });
    // The first view is made directly rather than through moveTo, so the guide opens without a
    // slide.
    current_ = makeStep(step_);
    placeSteps(1);
    refreshFooter();
}

// Both the spring and the observer call back into this view, so they are cut off while its members
// still exist.
OnboardingView::~OnboardingView() {
    transition_->stop();
    model_->removeObserver(observation_.get());
}

QString OnboardingView::name(Step step) {
    switch (step) {
        case Step::welcome: return QStringLiteral("welcome");
        case Step::permissions: return QStringLiteral("permissions");
        case Step::phoneApp: return QStringLiteral("phoneApp");
        case Step::pair: return QStringLiteral("pair");
    }
    return {};
}

bool OnboardingView::isTransitioning() const { return transition_->running(); }

// The view becomes a child of area_ and so cannot outlive this object, which `next` captures. It
// needs an explicit geometry because area_ has no layout, and an explicit show() because Qt leaves
// a child hidden when it is added to a parent already on screen.
QWidget* OnboardingView::makeStep(Step step) {
    QWidget* view = nullptr;
    auto next = [this] { advance(); };
    switch (step) {
        case Step::welcome: view = new WelcomeStep(next, area_); break;
        case Step::permissions: view = new PermissionsStep(model_, next, area_); break;
        case Step::phoneApp: view = new PhoneAppStep(next, area_); break;
        // The pair step ends the guide itself, with no step change around it.
        case Step::pair: view = new PairStep(model_, onFinish_, area_); break;
    }
    view->setGeometry(area_->rect());
    view->show();
    return view;
}

// Stepping by number relies on the enumerators being consecutive and in display order: phoneApp is
// 2, so the next is 3, pair. The check on pair keeps the sum inside the enum, as the one on
// welcome does in goBack.
void OnboardingView::advance() {
    if (step_ == Step::pair) {
        runDetached(onFinish_);
        return;
    }
    moveTo(static_cast<Step>(int(step_) + 1));
}

void OnboardingView::goBack() {
    if (step_ == Step::welcome) return;
    moveTo(static_cast<Step>(int(step_) - 1));
}

void OnboardingView::moveTo(Step step) {
    // A step change while one is still moving: the earlier one lands at once.
    if (isTransitioning()) {
        // Stopped first, because placeSteps lands a step only when the spring is not running.
        // Landing also clears leaving_ before it is overwritten below; otherwise the view it
        // pointed to would stay in area_ with nothing left to remove it.
        transition_->stop();
        placeSteps(1);
    }
    // Read after the landing above, so the dots start from a whole step, for example from 1 to 2
    // when going from permissions to phoneApp.
    dotsFrom_ = dots_->position();
    dotsTo_ = qreal(int(step));
    // Taken before refreshFooter changes them, to tell which buttons are new. isVisibleTo ignores
    // whether the window itself is on screen, so this also works before the guide is shown.
    const bool backBefore = back_->isVisibleTo(this), skipBefore = skip_->isVisibleTo(this);
    // Set before refreshFooter, which decides by step_ which buttons show.
    step_ = step;
    leaving_ = current_;
    current_ = makeStep(step);
    refreshFooter();
    // A footer button that comes with the new step fades in with it.
    arriving_.clear();
    if (!backBefore && back_->isVisibleTo(this)) arriving_.push_back(back_);
    if (!skipBefore && skip_->isVisibleTo(this)) arriving_.push_back(skip_);
    // Slides even before the guide is on screen: isTransitioning() says a step change is under way.
    transition_->run();
}

// Takes 0 as the start of a step change and 1 as its end. With an area 720 wide and progress 0.25,
// the new view stands at x = 540 with opacity 0.25 and the old one at -180 with 0.75; dots going
// from 1 to 2 are at 1.25.
void OnboardingView::placeSteps(qreal progress) {
    const int width = area_->width();
    const QRect home = area_->rect();
    dots_->setPosition(dotsFrom_ + (dotsTo_ - dotsFrom_) * progress);
    // Both conditions matter: a spring value of 1 or more may still be followed by further frames,
    // which need leaving_ and the opacity effects.
    if (progress >= 1 && !isTransitioning()) {
        if (leaving_) {
            leaving_->hide();
            // Deferred, because the click that led here may come from a button inside this very
            // view.
            leaving_->deleteLater();
            leaving_ = nullptr;
        }
        // Set from step_ itself, since dotsFrom_ and dotsTo_ are both still 0 until the first
        // moveTo, whichever step the guide opened at.
        dots_->setPosition(qreal(int(step_)));
        for (QWidget* button : arriving_) button->setGraphicsEffect(nullptr);
        arriving_.clear();
        current_->setGraphicsEffect(nullptr);
        current_->setGeometry(home);
        return;
    }
    // Both directions look alike: the new step comes from the trailing edge, the old one leaves
    // towards the leading edge.
    current_->setGeometry(home.translated(int(std::lround((1 - progress) * width)), 0));
    setOpacity(current_, progress);
    for (QWidget* button : arriving_) setOpacity(button, progress);
    if (leaving_) {
        leaving_->setGeometry(home.translated(int(std::lround(-progress * width)), 0));
        setOpacity(leaving_, 1 - progress);
    }
}

// Runs on a step change and on server changes, so "Back" also goes when a device signs in while
// the pair step is showing. The isVisible check keeps repeated calls from fading a button that is
// already hidden.
void OnboardingView::refreshFooter() {
    const bool signedIn = !model_->server().authenticated().empty();
    const auto show = [](QAbstractButton* button, bool visible) {
        // A button that leaves fades out where it stood.
        if (!visible && button->isVisible()) CrossFade::over(button);
        button->setVisible(visible);
    };
    show(back_, step_ != Step::welcome && !(step_ == Step::pair && signedIn));
    show(skip_, step_ != Step::pair);
}

void OnboardingView::paintEvent(QPaintEvent*) {
    applyThemePalette(*this);
    QPainter(this).fillRect(rect(), Theme::bg());
}

// Places the views anew at the spring's current progress, or at rest. This also gives the first
// view its real size, as it was made before the layout had sized area_. The event is passed on,
// not consumed.
bool OnboardingView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::Resize) placeSteps(isTransitioning() ? transition_->travelled() : 1);
    return QWidget::eventFilter(watched, event);
}

ProgressDots::ProgressDots(int count, qreal position, QWidget* parent)
    : QWidget(parent), count_(count), position_(position) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProgressDots::setPosition(qreal position) {
    if (position == position_) return;
    position_ = position;
    update();
}

// Falls off linearly over one step: at position 1.25, dot 1 gets 0.75, dot 2 gets 0.25 and the
// others 0.
qreal ProgressDots::emphasis(int index) const { return std::clamp(1 - std::abs(position_ - index), 0.0, 1.0); }

// Room for one wide dot and the rest narrow: with four dots 22 + 3 * 15 = 67 by 7. Between two
// steps the row keeps this width, since one dot grows by what the other loses.
QSize ProgressDots::sizeHint() const {
    return {int(std::ceil(kWideDot + (count_ - 1) * (kDot + kDotGap))), int(std::ceil(kDot))};
}

void ProgressDots::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    qreal x = 0;
    const qreal y = (height() - kDot) / 2;
    for (int i = 0; i < count_; ++i) {
        const qreal e = emphasis(i);
        // At position 1.25 the two moving dots are 18.25 and 10.75 wide, together 29, the same as
        // 22 + 7 at rest.
        const QRectF capsule(x, y, kDot + (kWideDot - kDot) * e, kDot);
        const QPainterPath shape = Theme::roundedRect(capsule, kDot / 2);
        p.fillPath(shape, Theme::line());
        // The gradient goes over the line colour with the dot's emphasis as opacity, which blends
        // the two colours as the width changes.
        if (e > 0) {
            p.setOpacity(e);
            p.fillPath(shape, Theme::gradient(capsule));
            p.setOpacity(1);
        }
        x += capsule.width() + kDotGap;
    }
}

}  // namespace norvale
