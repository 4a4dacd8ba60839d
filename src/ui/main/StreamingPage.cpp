/*
 * Builds the page as a column of cards whose controls read the model through getters and write to
 * it through setters. A click only changes the model; the observer set up at the end of the
 * constructor then calls refresh, which brings tiles, switches and preview into line. Server
 * changes go to rebuildLive instead, which compares the rows it would show with those last shown
 * and replaces the live card only when they differ. Tiles are found by position, so tiles_ and
 * presets must keep the same order.
 */
#include "ui/main/StreamingPage.hpp"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "kit/StreamQuality.hpp"
#include "services/PermissionSteps.hpp"
#include "ui/components/Card.hpp"
#include "ui/components/FittingLabel.hpp"
#include "ui/components/FlowLayout.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/components/GlowEdge.hpp"
#include "ui/components/SectionTitle.hpp"
#include "ui/components/SettingControls.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/components/SpringReveal.hpp"
#include "ui/theme/SpringTransition.hpp"
#include "ui/components/SymbolView.hpp"
#include "ui/theme/Symbols.hpp"
#include "ui/components/TechChip.hpp"
#include "ui/theme/Theme.hpp"
#include "ui/components/ThemedLabel.hpp"
#include "ui/components/OneLine.hpp"

namespace norvale {

namespace {

// Left-to-right order of the tiles. chooseQuality pairs presets[i] with tiles_[i], so the
// constructor has to make exactly one tile per entry, in this order.
constexpr StreamQuality presets[] = {StreamQuality::automatic, StreamQuality::high, StreamQuality::balanced,
                                     StreamQuality::low};

struct TileText { const char* symbol; const char* detail; };

// The switch has no default, so a compiler that checks enum switches can point at a preset without
// a text. The empty pair after it covers values outside the enumerators.
TileText tileText(StreamQuality q) {
    switch (q) {
        case StreamQuality::automatic: return {"wand.and.stars", "Adapts to your Wi‑Fi"};
        case StreamQuality::high: return {"sparkles", "Up to 2560 px"};
        case StreamQuality::balanced: return {"circle.lefthalf.filled", "Up to 1920 px"};
        case StreamQuality::low: return {"leaf", "1280 px · 30 fps"};
    }
    return {"", ""};
}

// One quality preset: symbol, title and detail on a rounded tile, outlined in the signal colour when
// chosen. Becoming chosen or not follows the spring.
class QualityOption : public QAbstractButton {
public:
    // `selected` is called right here as well as later, so it must already give a valid answer.
    // The tile starts at rest in the matching look, with no spring at first show.
    QualityOption(StreamQuality quality, std::function<bool()> selected, QWidget* parent)
        : QAbstractButton(parent), quality_(quality), selected_(std::move(selected)) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(96);
        shown_ = selected_();
        amount_ = shown_ ? 1 : 0;
        // The callback combines the distance travelled with shown_, so one spring serves both
        // directions. shown_ must therefore be flipped before restart(), as sync does.
        change_ = new SpringTransition(this, [this](qreal travelled) {
            amount_ = SpringTransition::towards(shown_, travelled);
            update();
        });
    }
    QSize sizeHint() const override { return {120, 96}; }
    // Catches up with the model's choice.
    void sync() {
        // refresh syncs every tile after each change outside the server, so without this return an
        // unrelated setting would restart the spring. With only two states, a flip is enough to
        // catch up.
        if (selected_() == shown_) return;
        shown_ = !shown_;
        change_->restart();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Holds the colour mix and the pen width within their two ends, even if the spring swings
        // past 0 or 1.
        const qreal on = std::clamp(amount_, 0.0, 1.0);
        // The inset is half the widest pen: chosen, the outline is 1 + 0.5 = 1.5 wide, so 0.75 of
        // it falls outside the path and still lands inside the widget.
        const QPainterPath shape = Theme::roundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 14);
        QColor chosenFill = Theme::signal(), plainFill = Theme::surface2();
        chosenFill.setAlphaF(0.08);
        plainFill.setAlphaF(0.6);
        p.fillPath(shape, Theme::mix(plainFill, chosenFill, on));
        p.strokePath(shape, QPen(Theme::mix(Theme::line(), Theme::signal(), on), 1 + 0.5 * on));
        const TileText t = tileText(quality_);
        Symbols::draw(p, QRectF(12, 12, 18, 18), QString::fromUtf8(t.symbol), 16,
                      Theme::mix(Theme::muted(), Theme::signal(), on));
        p.setPen(Theme::text());
        p.setFont(Fonts::system(13, QFont::DemiBold));
        // 12 on each side leaves 96 of a 120-wide tile for text. The name is passed with its
        // length, so nothing depends on a terminating zero.
        p.drawText(QRectF(12, 38, width() - 24, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromUtf8(displayName(quality_).data(), qsizetype(displayName(quality_).size())));
        p.setPen(Theme::muted());
        p.setFont(Fonts::system(11));
        // Wraps in a narrow tile; the box runs from 60 to 88, leaving 8 free below it in the fixed
        // height of 96.
        p.drawText(QRectF(12, 60, width() - 24, 28), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   QString::fromUtf8(t.detail));
    }

private:
    StreamQuality quality_;
    std::function<bool()> selected_;
    bool shown_;
    qreal amount_;
    SpringTransition* change_;
};

// A miniature dark screen with the glowing edge, the same in both appearances, 6 pt below the row
// above it (besides the column's spacing).
class GlowPicture : public QWidget {
public:
    static constexpr int gap = 6, screenHeight = 74;

    explicit GlowPicture(QWidget* parent = nullptr) : QWidget(parent) {}
    // Asks for no width of its own and takes what the column gives; the height is 6 + 74 = 80, gap
    // included.
    QSize sizeHint() const override { return {0, gap + screenHeight}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, gap, width(), screenHeight);
        // GlowEdge::paint is given a size but no position, so the origin is moved to the screen's
        // corner first. Otherwise the glow would start in the gap above.
        p.translate(box.topLeft());
        const QRectF screen(QPointF(0, 0), box.size());
        const QPainterPath shape = Theme::roundedRect(screen, 12);
        // Everything painted from here on, the glow included, is cut at the rounded corners.
        p.setClipPath(shape);
        p.fillPath(shape, QColor(28, 26, 25));
        GlowEdge::paint(p, screen.size(), GlowEdge::Style{12, 12, 2, 0.6});
        QColor white(Qt::white);
        white.setAlphaF(0.55);
        p.setPen(white);
        p.setFont(Fonts::system(11, QFont::Medium));
        p.drawText(screen, Qt::AlignCenter, QStringLiteral("Your screen"));
    }
};

}  // namespace

// The order matters: refresh uses preview_, tiles_ and controls_, and rebuildLive counts on the
// final stretch, so both run only after the whole column is built.
StreamingPage::StreamingPage(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    page_ = new QVBoxLayout(this);
    page_->setContentsMargins(0, 0, 0, 0);
    page_->setSpacing(18);
    page_->addWidget(new SectionTitle(
        QStringLiteral("Streaming"),
        QStringLiteral("How this computer’s screen is sent to your devices. Phones can still pick a quality; these "
                       "are the defaults and limits."),
        this));
    // The controls' callbacks lock this at each call, so they add no ownership of the model; once
    // it is gone, getters report nothing chosen and setters do nothing.
    const std::weak_ptr<AppModel> weak = model_;

    auto* quality = new QWidget;
    auto* qualityColumn = new QVBoxLayout(quality);
    qualityColumn->setContentsMargins(0, 0, 0, 0);
    qualityColumn->setSpacing(14);
    qualityColumn->addWidget(new ThemedLabel(QStringLiteral("Default quality"), Fonts::system(13.5, QFont::DemiBold),
                                             ThemeColor::text, quality));
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    for (StreamQuality q : presets) {
        // The preset is captured by value, because the loop variable is gone by the time the tile
        // asks or is clicked.
        auto* tile = new QualityOption(q, [weak, q] { auto m = weak.lock(); return m && m->defaultQuality() == q; }, quality);
        connect(tile, &QAbstractButton::clicked, this, [weak, q] { if (auto m = weak.lock()) m->setDefaultQuality(q); });
        // Equal stretch shares the row evenly: 590 wide, less three gaps of 10, gives each of the
        // four tiles 140.
        tiles->addWidget(tile, 1);
        tiles_.push_back(tile);
    }
    qualityColumn->addLayout(tiles);
    page_->addWidget(Card::card(quality, 20, ThemeColor::surface, this));

    // Makes a switch from a getter and setter pair and enters it in controls_, without which
    // refresh would not repaint it. It captures locals by reference, so it must not outlive the
    // constructor.
    const auto toggle = [&](bool (AppModel::*get)() const, void (AppModel::*set)(bool)) {
        auto* control = Switch::bound(weak, get, set);
        controls_.push_back(control);
        return control;
    };
    auto* settings = new QWidget;
    auto* column = new QVBoxLayout(settings);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    frameRate_ = new SegmentedControl(
        {QStringLiteral("30 fps"), QStringLiteral("60 fps")},
        [weak]() -> std::optional<int> {
            auto m = weak.lock();
            if (!m) return std::nullopt;
            // Compared exactly, not rounded to the nearer segment: a stored 45 stays 45 until a
            // click writes 30 for index 0 or 60 for index 1.
            if (m->maxFPS() == 30) return 0;
            if (m->maxFPS() == 60) return 1;
            return std::nullopt;
        },
        [weak](int index) { if (auto m = weak.lock()) m->setMaxFPS(index == 0 ? 30 : 60); }, 150);
    controls_.push_back(frameRate_);
    column->addWidget(new SettingRow(QStringLiteral("speedometer"), QStringLiteral("Maximum frame rate"),
                                     QStringLiteral("60 fps is smoothest on good Wi‑Fi. 30 fps uses less power and bandwidth."),
                                     ThemeColor::signal, frameRate_));
    column->addWidget(new InsetDivider(48));
    column->addWidget(new SettingRow(QStringLiteral("light.max"), QStringLiteral("Glowing edge while in use"),
                                     // An X11 capture shows the glow too, so the detail makes no promise about the stream.
                                     QStringLiteral("A soft glow around every screen whenever a device is connected."),
                                     ThemeColor::signal, toggle(&AppModel::glowEnabled, &AppModel::setGlowEnabled)));
    // It comes and goes with the glow switch, moving the rows below.
    preview_ = new SpringReveal(new GlowPicture, model_->glowEnabled(), settings);
    column->addWidget(preview_);
    column->addWidget(new InsetDivider(48));
    // Asked once: the switch's enabled state and the row's text both follow this answer for the
    // life of the page, and refresh touches neither.
    const bool extendAvailable = model_->canAddDisplays();
    extend_ = toggle(&AppModel::allowExtend, &AppModel::setAllowExtend);
    extend_->setEnabled(extendAvailable);
    column->addWidget(new SettingRow(
        QStringLiteral("rectangle.on.rectangle"), QStringLiteral("Use devices as displays"),
        extendAvailable ? QStringLiteral("An iPhone, iPad or Android device can add itself as a second display for "
                                         "this computer from its display menu. Each device picks in its app whether "
                                         "its screen sits left, right, above or below this computer’s screen. "
                                         "Arrange it like any monitor in Settings › Displays.")
                        : QStringLiteral("This system can’t add displays for devices."),
        ThemeColor::signal, extend_));
    column->addWidget(new InsetDivider(48));
    column->addWidget(new SettingRow(
        QStringLiteral("speaker.wave.2"), QStringLiteral("Share computer audio"),
        QStringLiteral("Devices can play this computer’s sound, like videos, music and alerts, when they turn sound "
                       "on. The computer keeps playing it too. ") +
            QString::fromUtf8(PermissionSteps::computerAudio.data(), qsizetype(PermissionSteps::computerAudio.size())),
        ThemeColor::signal, toggle(&AppModel::allowAudio, &AppModel::setAllowAudio)));
    page_->addWidget(Card::card(settings, 20, ThemeColor::surface, this));
    // Must stay the last item: it takes the spare height so the cards keep to the top, and
    // rebuildLive inserts the live card just before it.
    page_->addStretch(1);

    // The callback holds a bare `this`, which is why the destructor has to remove the observer.
    observation_ = model_->observe([this](AppModel::Property p) { refresh(p); });
    // Any property except server would do here, since refresh treats the others alike.
    refresh(AppModel::Property::glowEnabled);
    rebuildLive();
}

// The model is shared and may outlive the page. The members are still alive in this body, so both
// pointers are valid.
StreamingPage::~StreamingPage() { model_->removeObserver(observation_.get()); }

QWidget* StreamingPage::glowPreview() const { return preview_; }

// Emits the tile's own signal, so the choice takes the same path as a real click. A quality
// missing from presets does nothing.
void StreamingPage::chooseQuality(StreamQuality quality) {
    for (std::size_t i = 0; i < std::size(presets); ++i)
        if (presets[i] == quality) emit static_cast<QAbstractButton*>(tiles_[i])->clicked();
}

QString StreamingPage::qualityText(const std::string& quality, double jpegQuality) {
    QString text = QString::fromStdString(quality);
    // Zero and below add no suffix. Any positive value does, even one that rounds away: 0.004
    // reads "q0.00".
    if (jpegQuality > 0) {
        // QString::number ignores the locale, so a comma locale still reads "q0.65".
        text += QStringLiteral(" · q") + QString::number(jpegQuality, 'f', 2);
    }
    return text;
}

QString StreamingPage::fpsText(double fps) {
    // 59.94 gives "60 fps" and 29.4 gives "29 fps".
    return QString::number(static_cast<long long>(std::llround(fps))) + QStringLiteral(" fps");
}

std::vector<StreamingPage::Chip> StreamingPage::chips(const SessionSnapshot& s) {
    std::vector<Chip> chips;
    if (s.extended) chips.push_back({QStringLiteral("Second display"), false});
    if (s.audio) chips.push_back({QStringLiteral("Sound"), false});
    if (s.displayName) chips.push_back({QString::fromStdString(*s.displayName), true});
    if (s.resolution) chips.push_back({QString::fromStdString(*s.resolution), true});
    if (s.quality) chips.push_back({qualityText(*s.quality, s.jpegQuality), false});
    // Added without a condition, so the list is never empty. Since rows are compared by this text,
    // a move from 59.8 to 60.2 reads "60 fps" both times and does not rebuild the card.
    chips.push_back({fpsText(s.fps), true});
    return chips;
}

void StreamingPage::refresh(AppModel::Property property) {
    if (property == AppModel::Property::server) {
        rebuildLive();
        return;
    }
    preview_->setShown(model_->glowEnabled());
    for (auto* tile : tiles_) static_cast<QualityOption*>(tile)->sync();
    // These controls were given getters, so a repaint request is all they are sent.
    for (auto* control : controls_) control->update();
}

std::vector<StreamingPage::LiveRow> StreamingPage::liveRows() const {
    std::vector<LiveRow> rows;
    // Rows keep the order of authenticated(), so a changed order counts as a changed list.
    for (const auto& s : model_->server().authenticated())
        if (s.streaming) rows.push_back({s.platform, s.name, chips(s)});
    return rows;
}

// The card is redone when what it lists changed, not at every change of the server.
void StreamingPage::rebuildLive() {
    std::vector<LiveRow> streaming = liveRows();
    // shownLive_ is empty before the first call and so equals no list, not even one without rows;
    // the first call always gets past this.
    if (streaming == shownLive_) return;
    shownLive_ = streaming;
    if (live_) {
        page_->removeWidget(live_);
        // deleteLater acts only once control is back in the event loop. Hidden now, the old card
        // cannot show beside its replacement until then.
        live_->hide();
        live_->deleteLater();
        live_ = nullptr;
    }
    if (streaming.empty()) return;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new ThemedLabel(QStringLiteral("Live streams"), Fonts::system(13.5, QFont::DemiBold),
                                      ThemeColor::text, content));
    for (const LiveRow& s : streaming) {
        // In a narrow window the chips that do not fit beside the name go on further lines, at the
        // trailing edge: each stays whole.
        auto* row = new FlowLayout(10, 6);
        // Symbol and name share one widget, so the flow layout moves them to a new line together.
        auto* device = new QWidget(content);
        auto* deviceRow = new QHBoxLayout(device);
        deviceRow->setContentsMargins(0, 0, 0, 0);
        deviceRow->setSpacing(10);
        deviceRow->addWidget(new SymbolView(Symbols::forPlatform(QString::fromStdString(s.platform)), 13,
                                            ThemeColor::signal, device));
        // A device's name: one line of plain text, cut with "…" before it could widen the page.
        deviceRow->addWidget(
            FittingLabel::line(oneLine(s.name), Fonts::system(13, QFont::Medium), ThemeColor::text, device));
        row->addWidget(device);
        row->addStretch();
        for (const Chip& chip : s.chips) row->addWidget(new TechChip(chip.text, chip.monospaced, content));
        column->addLayout(row);
    }
    live_ = Card::card(content, 20, ThemeColor::surface, this);
    // With the old card removed, the page holds title, two cards and stretch: count() is 4, and
    // index 3 puts the new card between the settings and the stretch.
    page_->insertWidget(page_->count() - 1, live_);
}

}  // namespace norvale
