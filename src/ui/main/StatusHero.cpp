#include "ui/main/StatusHero.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "ui/components/AppGlyph.hpp"
#include "ui/components/CursorGlyph.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/components/Layouts.hpp"
#include "ui/components/FittingLabel.hpp"
#include "ui/components/FlowLayout.hpp"
#include "ui/components/Overhang.hpp"
#include "ui/main/PulseRings.hpp"
#include "ui/main/SessionChip.hpp"
#include "ui/theme/SpringTransition.hpp"
#include "ui/components/TechChip.hpp"
#include "ui/components/ThemedLabel.hpp"
#include "ui/components/OneLine.hpp"

namespace norvale {

namespace {

constexpr qreal kRadius = 20;
constexpr int kIconArea = 92;
constexpr qreal kGlyph = 64;
constexpr qreal kHalo = 70;

// Draws `draw` afresh into `picture`, transparent around it, at `size` for `ratio` device pixels
// per point.
void redraw(QImage& picture, QSize size, qreal ratio, const std::function<void(QPainter&)>& draw) {
    picture = QImage((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    draw(painter);
}

QColor white(qreal opacity) {
    QColor c(Qt::white);
    c.setAlphaF(opacity);
    return c;
}

// The icon area: the application glyph at rest; the translucent halo and the pointer glyph while
// active (the rings lie below it, in the hero).
class HeroIcon : public QWidget {
public:
    HeroIcon(const StatusHero* hero, QWidget* parent) : QWidget(parent), hero_(hero) {
        setFixedSize(kIconArea, kIconArea);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The rings around it repaint it many times a second: its picture is drawn once per look.
        const bool active = hero_->active();
        const qreal ratio = Theme::pixelRatio(p);
        if (picture_.isNull() || pictureActive_ != active || picture_.devicePixelRatio() != ratio) {
            redraw(picture_, size(), ratio, [&](QPainter& painter) { draw(painter, active); });
            pictureActive_ = active;
        }
        p.drawImage(QPointF(0, 0), picture_);
    }

private:
    void draw(QPainter& p, bool active) const {
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        if (active) {
            const QRectF halo(centre.x() - kHalo / 2, centre.y() - kHalo / 2, kHalo, kHalo);
            p.setPen(Qt::NoPen);
            p.setBrush(white(0.18));
            p.drawEllipse(halo);
            p.setPen(QPen(white(0.35), 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(halo.adjusted(0.5, 0.5, -0.5, -0.5));
            const QRectF frame(centre.x() - kGlyph / 2 + 1, centre.y() - kGlyph / 2 + 2, kGlyph, kGlyph);
            CursorGlyph::paint(p, frame, Qt::white, Qt::white, true);
            return;
        }
        const QRectF glyph(centre.x() - kGlyph / 2, centre.y() - kGlyph / 2, kGlyph, kGlyph);
        Theme::drawShadow(p, Theme::roundedRect(glyph, 0.225 * kGlyph),
                          Shadow{QColor(0, 0, 0, qRound(0.08 * 255)), 10, QPointF(0, 4)});
        AppGlyph::paint(p, glyph);
    }

    const StatusHero* hero_;
    QImage picture_;
    bool pictureActive_ = false;
};

}  // namespace

StatusHero::StatusHero(std::shared_ptr<AppModel> model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
    // As tall as its width asks: the detail and the devices' chips take more lines in a narrow
    // window. (A fixed height would hold it to one line of each.)
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 22, 22, 22);
    row->setSpacing(20);

    icon_ = new HeroIcon(this, this);
    icon_->installEventFilter(this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    // The texts stand in a widget of their own: centred beside the icon, a widget still takes the
    // height its width asks, where a centred layout keeps to the height of one line of each.
    auto* texts = new QWidget(this);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QFont titleFont = Fonts::system(24, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    title_ = new FittingLabel(titleFont, 0.7, texts);
    column->addWidget(title_);
    // A long detail (a server's error) takes more lines rather than widening the page.
    detail_ = ThemedLabel::paragraph(QString(), Fonts::system(13.5), ThemeColor::muted, texts);
    column->addWidget(detail_);
    // The devices' names give way, the longest first, before a chip goes down a line.
    chips_ = new FlowLayout(8, 6);
    chips_->setSharesLines(true);
    chips_->setContentsMargins(0, 4, 0, 0);
    column->addLayout(chips_);
    row->addWidget(texts, 1, Qt::AlignVCenter);

    // The shadow changes with the look: signal-coloured while active, a faint black at rest.
    shadow_ = Overhang::shadows(
        this,
        [this] {
            QColor signal = Theme::signal();
            signal.setAlphaF(0.25 * std::clamp(amount_, 0.0, 1.0));
            return std::vector<Shadow>{Shadow{QColor(0, 0, 0, qRound(0.05 * 255 * (1 - std::clamp(amount_, 0.0, 1.0)))), 12, QPointF(0, 6)},
                                       Shadow{signal, 18, QPointF(0, 6)}};
        },
        [this] { return shape(); });

    change_ = new SpringTransition(this, [this](qreal travelled) {
        amount_ = SpringTransition::towards(shownActive_, travelled);
        update();
        if (shadow_) shadow_->refresh();
    });

    observation_ = model_->observe([this](AppModel::Property property) {
        if (property == AppModel::Property::server || property == AppModel::Property::hostName) refresh();
    });
    shownActive_ = active();
    amount_ = shownActive_ ? 1 : 0;
    title_->setColor([this] { return active() ? QColor(Qt::white) : Theme::text(); });
    colourDetail();
    refresh();
}

void StatusHero::colourDetail() {
    detail_->setColor(active() ? ThemedColor(white(0.85)) : ThemedColor(ThemeColor::muted));
}

bool StatusHero::active() const { return !model_->server().authenticated().empty(); }

void StatusHero::settle() { change_->settle(); }

QStringList StatusHero::chipTexts() const {
    QStringList texts;
    for (int i = 0; i < chips_->count(); ++i) {
        QWidget* w = chips_->itemAt(i)->widget();
        if (auto* chip = dynamic_cast<TechChip*>(w)) texts << chip->text();
        if (auto* chip = dynamic_cast<SessionChip*>(w)) texts << chip->accessibleName();
    }
    return texts;
}

StatusHero::Shown StatusHero::current() const {
    Shown shown{active(), model_->statusTitle(), model_->statusDetail(), {}};
    if (shown.active) {
        for (const SessionSnapshot& session : model_->server().authenticated())
            shown.chips << QString::fromStdString(session.platform) + QChar('\n') + QString::fromStdString(session.name) +
                               QChar('\n') + SessionChip::fpsText(session).value_or(QString());
    } else {
        shown.chips << QString::fromStdString(model_->hostName());
        if (auto port = model_->server().port) shown.chips << QString::number(*port);
    }
    return shown;
}

// Most changes of the server touch nothing the card shows (a new pairing code, a session not yet
// signed in): the card is redone only when what it shows differs.
void StatusHero::refresh() {
    Shown shown = current();
    if (shown == shown_) return;
    shown_ = std::move(shown);
    const bool nowActive = shown_->active;
    // The title names the device in use: its name is one line of plain text whatever it holds.
    title_->setText(QString::fromStdString(model_->statusTitle()));
    detail_->setText(QString::fromStdString(model_->statusDetail()));
    rebuildChips();

    // Every snapshot of the same activity looks the same but for its texts and chips: a stream's
    // statistics, published each second, repaint only what shows them.
    if (nowActive != shownActive_) {
        shownActive_ = nowActive;
        change_->restart();
        title_->update();
        colourDetail();
        icon_->update();
        update();
    }
    // The rings exist only while active, so they start from the beginning each time.
    if (nowActive && !rings_) {
        rings_ = new PulseRings(kIconArea, this);
        rings_->stackUnder(icon_);
        placeRings();
        rings_->show();
    } else if (!nowActive && rings_) {
        delete rings_;
        rings_ = nullptr;
    }
}

void StatusHero::rebuildChips() {
    // The same devices in the same order, or the same host texts: the chips stay where they are
    // and take the new figures, so the rate of a stream repaints its chip and lays out nothing.
    if (active()) {
        const auto sessions = model_->server().authenticated();
        std::vector<SessionChip*> shown;
        for (int i = 0; i < chips_->count(); ++i)
            if (auto* chip = dynamic_cast<SessionChip*>(chips_->itemAt(i)->widget())) shown.push_back(chip);
        const bool same = shown.size() == sessions.size() &&
                          std::equal(shown.begin(), shown.end(), sessions.begin(),
                                     [](const SessionChip* c, const SessionSnapshot& s) { return c->sessionID() == s.id; });
        if (same && !shown.empty()) {
            for (size_t i = 0; i < shown.size(); ++i) shown[i]->setSession(sessions[i]);
            return;
        }
    } else if (!chipTexts().isEmpty() && chipTexts() == restingChipTexts()) {
        return;
    }
    clearLayout(chips_);
    if (active()) {
        for (const SessionSnapshot& session : model_->server().authenticated())
            chips_->addWidget(new SessionChip(session, chips_->parentWidget()));
    } else {
        const QStringList texts = restingChipTexts();
        for (int i = 0; i < texts.size(); ++i)
            chips_->addWidget(new TechChip(texts[i], i > 0, chips_->parentWidget()));
    }
}

QStringList StatusHero::restingChipTexts() const {
    QStringList texts{QString::fromStdString(model_->hostName())};
    if (auto port = model_->server().port) texts << QStringLiteral("port ") + QString::number(*port);
    return texts;
}

void StatusHero::placeRings() {
    if (!rings_) return;
    const QRect icon = icon_->geometry();
    const QSize square = rings_->sizeHint();
    QRect place(QPoint(icon.center().x() - square.width() / 2 + 1, icon.center().y() - square.height() / 2 + 1), square);
    // At 145 % the rings reach 0.7 pt past the gap into the texts' column, but only in the last
    // fiftieth of their fade, where they change a pixel there by one step of a colour channel at
    // most: cut at the gap, they never repaint the texts thirty times a second.
    place.setRight(std::min(place.right(), icon.right() + layout()->spacing()));
    rings_->setGeometry(place);
}

bool StatusHero::eventFilter(QObject* watched, QEvent* event) {
    if (watched == icon_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) placeRings();
    return QWidget::eventFilter(watched, event);
}

QPainterPath StatusHero::shape() const { return Theme::roundedRect(QRectF(rect()), kRadius); }

void StatusHero::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal amount = std::clamp(amount_, 0.0, 1.0);
    // At rest, the card is one picture for its size and look: the rings pulsing on it repaint a
    // part of it thirty times a second. While the look changes it is drawn as it goes.
    if (change_->running()) {
        drawCard(p, amount);
        return;
    }
    const qreal ratio = Theme::pixelRatio(p);
    const CardLook look{size(), ratio, Theme::appearance(), amount};
    if (!(look == cardLook_)) {
        redraw(card_, size(), ratio, [&](QPainter& painter) { drawCard(painter, amount); });
        cardLook_ = look;
    }
    p.drawImage(QPointF(0, 0), card_);
}

void StatusHero::drawCard(QPainter& p, qreal amount) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath card = shape();
    p.fillPath(card, Theme::surface());
    if (amount > 0) {
        p.setOpacity(amount);
        p.fillPath(card, Theme::gradient(QRectF(rect())));
        p.setOpacity(1);
    }
    p.setPen(QPen(Theme::mix(Theme::line(), white(0.2), amount), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Theme::hairline(QRectF(rect()), kRadius));
}

}  // namespace norvale
