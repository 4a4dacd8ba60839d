/*
 * Draws the window as a sidebar, a one-pixel divider and a scrolling area that holds one page at a
 * time. Selection runs in a loop through the model: a click on a row only sets the model's
 * selection, and the observer then brings refresh(), which swaps the page and updates rows, badges
 * and the status card. A selection made elsewhere therefore takes the same path. Pages are built
 * anew on each switch and the old one is deleted, so what must outlive a switch belongs in the
 * model.
 */
#include "ui/main/MainWindowView.hpp"

#include <QAbstractButton>
#include <algorithm>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/components/AppGlyph.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/main/DevicesPage.hpp"
#include "ui/main/GeneralPage.hpp"
#include "ui/main/OverviewPage.hpp"
#include "ui/main/PermissionsPage.hpp"
#include "ui/theme/SpringTransition.hpp"
#include "ui/components/StatusDot.hpp"
#include "ui/main/StreamingPage.hpp"
#include "ui/theme/Symbols.hpp"
#include "ui/theme/Theme.hpp"
#include "ui/components/ThemedLabel.hpp"
#include "ui/components/ThemedScrollBar.hpp"
#include "ui/components/ShellActions.hpp"

namespace norvale {

namespace {

using Item = AppModel::SidebarItem;
// Sets the order of the sidebar. row() uses an item's enum value as index into the rows built from
// this list, so it must follow the enum's order, starting at zero and without gaps.
constexpr Item allItems[] = {Item::overview, Item::devices, Item::permissions, Item::streaming, Item::general};

QString iconOf(Item item) {
    switch (item) {
        case Item::overview: return QStringLiteral("dot.radiowaves.left.and.right");
        case Item::devices: return QStringLiteral("iphone.gen3");
        case Item::permissions: return QStringLiteral("lock.shield");
        case Item::streaming: return QStringLiteral("play.display");
        case Item::general: return QStringLiteral("gearshape");
    }
    return {};
}

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with `alpha`
// 0.55 ends at 0.275.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// One page of the sidebar: icon, title, badge; the selected row on a raised surface, which comes
// and goes on the spring.
class SidebarRow : public QAbstractButton {
public:
    SidebarRow(Item item, QWidget* parent) : QAbstractButton(parent), item_(item) {
        setFixedHeight(32);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setText(MainWindowView::title(item));
        // The spring reports how far it has travelled, and towards() turns that into the raised
        // amount for the current selected_. The same callback thus serves both directions.
        change_ = new SpringTransition(this, [this](qreal travelled) {
            raised_ = SpringTransition::towards(selected_, travelled);
            update();
        });
    }
    void set(bool selected, std::optional<SidebarBadge> badge) {
        // refresh() calls this on every row for every model change, so an unchanged row must
        // return here, without a repaint or a restarted spring.
        if (selected == selected_ && badge == badge_) return;
        const bool changed = selected != selected_;
        // selected_ has to change before the restart below, because the spring's callback reads it
        // to know which way to go. A change of badge alone repaints without moving the surface.
        selected_ = selected;
        badge_ = badge;
        if (changed) change_->restart();
        update();
    }
    Item item() const { return item_; }

protected:
    void enterEvent(QEnterEvent*) override { hover_ = true; update(); }
    void leaveEvent(QEvent*) override { hover_ = false; update(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = Theme::hairline(QRectF(rect()), 10.5);
        // Keeps the value usable as an opacity even if the spring passes either end.
        const qreal raised = std::clamp(raised_, 0.0, 1.0);
        // The hover tint fades in as the raised surface fades out, so a row that loses the
        // selection under the pointer does not jump. At raised 0.4 the tint has 0.55 × 0.6 = 0.33
        // of the surface's alpha.
        if (hover_ && !selected_) p.fillPath(shape, withAlpha(Theme::surface(), 0.55 * (1 - raised)));
        if (raised > 0) {
            // The shadow's alpha follows the spring as well: at raised 0.5 it is 7.5, rounded to 8
            // out of 255.
            Theme::drawShadow(p, shape, {QColor(0, 0, 0, qRound(15 * raised)), 3, {0, 1}});
            p.fillPath(shape, withAlpha(Theme::surface(), raised));
            p.strokePath(shape, QPen(withAlpha(Theme::line(), raised), 1));
        }
        // The symbol has a slot from 10 to 30, and the title starts at 40, so titles line up
        // however wide their symbols are.
        qreal x = 10;
        Symbols::draw(p, QRectF(x, 0, 20, height()), iconOf(item_), 13,
                      Theme::mix(Theme::muted(), Theme::signal(), raised_));
        x += 30;
        p.setFont(Fonts::system(13, selected_ ? QFont::DemiBold : QFont::Medium));
        p.setPen(Theme::text());
        p.drawText(QRectF(x, 0, width() - x - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (!badge_) return;
        // A warning shows a symbol and no number; its count is not read.
        if (badge_->kind == SidebarBadge::Kind::warn) {
            Symbols::draw(p, QRectF(width() - 10 - 14, 0, 14, height()), QStringLiteral("exclamationmark.circle.fill"),
                          12, Theme::warn());
            return;
        }
        QFont font = Fonts::system(11, QFont::Bold);
        font.setStyleStrategy(QFont::PreferAntialias);
        const QString number = QString::number(badge_->count);
        // The pill is never narrower than its height of 17, so a thin digit still gets a full
        // round shape. A number 14 wide makes a pill of 26, and in a row 32 high it starts at y =
        // 7.5.
        const qreal w = std::max<qreal>(17, QFontMetricsF(font).horizontalAdvance(number) + 12);
        const QRectF pill(width() - 10 - w, (height() - 17) / 2.0, w, 17);
        p.fillPath(Theme::roundedRect(pill, 8.5), Theme::signal());
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, number);
    }

private:
    Item item_;
    bool selected_ = false;
    qreal raised_ = 0;  // 1 selected; between while the spring runs
    SpringTransition* change_;
    bool hover_ = false;
    std::optional<SidebarBadge> badge_;
};

// "Updates" and "Support": a symbol and a title on a pale rounded surface, the help as tooltip.
class FooterButton : public QAbstractButton {
public:
    FooterButton(const QString& title, const QString& symbol, const QString& help, QWidget* parent)
        : QAbstractButton(parent), symbol_(symbol) {
        setText(title);
        setToolTip(help);
        setFixedHeight(28);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // A fixed hint, independent of the title; with the expanding policy and equal stretch in the
    // footer, both buttons come out equally wide.
    QSize sizeHint() const override { return {80, 28}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = Theme::hairline(QRectF(rect()), 10.5);
        p.fillPath(shape, withAlpha(Theme::surface(), 0.7));
        p.strokePath(shape, QPen(Theme::line(), 1));
        const QFont font = Fonts::system(12, QFont::Medium);
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
        const qreal symbol = 14, gap = 5;
        // Symbol, gap and title are centred as one block. With a width of 120 and a title 41 wide,
        // the symbol starts at (120 − 14 − 5 − 41) / 2 = 30 and the title at 49.
        const qreal x = (width() - symbol - gap - textWidth) / 2;
        Symbols::draw(p, QRectF(x, 0, symbol, height()), symbol_, 12, Theme::text());
        p.setFont(font);
        p.setPen(Theme::text());
        p.drawText(QRectF(x + symbol + gap, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QString symbol_;
};

// The rounded surface behind the status line.
class StatusCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = Theme::hairline(QRectF(rect()), 14.5);
        p.fillPath(shape, Theme::surface());
        p.strokePath(shape, QPen(Theme::line(), 1));
    }
};

// The fill is translucent, so the final colour depends on the background that
// MainWindowView::paintEvent() puts beneath it.
class SidebarPane : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), withAlpha(Theme::surface2(), 0.55));
    }
};

class Divider : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::line()); }
};

// Paints the background behind the page itself, since the scroll area's viewport is told not to
// fill its own.
class PageArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::bg()); }
};

}  // namespace

// `model` must not be null. The sidebar, the scroll area and the page column must all exist before
// the first refresh(), which writes to the sidebar and builds the first page.
MainWindowView::MainWindowView(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setMinimumSize(minimumContentSize);
    setAutoFillBackground(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar());

    auto* line = new Divider(this);
    line->setFixedWidth(1);
    row->addWidget(line);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The area follows the viewport's width, so pages wrap to the window; this is what allows the
    // horizontal scroll bar to be off.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A page that scrolls is as wide as one that does not.
    scroll_->setVerticalScrollBar(new ThemedScrollBar(ThemedScrollBar::Placement::overContent));
    auto* area = new PageArea;
    // The column has the only stretch above zero, so it takes the width up to pageWidthLimit; what
    // is left beyond that goes to the empty stretches on both sides and centres it.
    auto* centring = new QHBoxLayout(area);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->setSpacing(0);
    auto* column = new QWidget(area);
    column->setMaximumWidth(pageWidthLimit);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    pageColumn_ = new QVBoxLayout(column);
    pageColumn_->setContentsMargins(32, 30, 32, 32);
    pageColumn_->setSpacing(0);
    // Stays last in the column and absorbs spare height. showPage() inserts at index 0, above it,
    // which keeps a short page at the top.
    pageColumn_->addStretch(1);
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    // The scroll area takes ownership of `area`, which was created without a parent.
    scroll_->setWidget(area);
    scroll_->viewport()->setAutoFillBackground(false);
    row->addWidget(scroll_, 1);

    observation_ = model_->observe([this](AppModel::Property property) { refresh(property); });
    refresh(AppModel::Property::selection);
    refresh(AppModel::Property::server);
}

// The callback captures a bare `this`, and the model may live on through other owners, so the
// observer must be removed here.
MainWindowView::~MainWindowView() { model_->removeObserver(observation_.get()); }

// Fills rows_, the footer buttons, the status dot and the status labels as it goes. The labels
// start empty and the rows unselected; the constructor's refresh() gives them their first state.
QWidget* MainWindowView::buildSidebar() {
    auto* sidebar = new SidebarPane(this);
    sidebar->setFixedWidth(sidebarWidth);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 44, 18, 22);
    header->setSpacing(10);
    header->addWidget(new AppGlyph(30, sidebar));
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    QFont nameFont = Fonts::system(15, QFont::Bold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    names->addWidget(new ThemedLabel(QStringLiteral("Ombrelune"), nameFont, ThemeColor::text, sidebar));
    names->addWidget(new ThemedLabel(QStringLiteral("Touchscreen for Linux"), Fonts::system(11),
                                     ThemeColor::muted, sidebar));
    header->addLayout(names, 1);
    column->addLayout(header);

    auto* nav = new QVBoxLayout;
    nav->setContentsMargins(10, 0, 10, 0);
    nav->setSpacing(2);
    for (Item item : allItems) {
        auto* row = new SidebarRow(item, sidebar);
        // Does not switch the page itself. The model's notification does, which keeps the
        // highlighted row and the page on show in step.
        connect(row, &QAbstractButton::clicked, this, [this, item] { model_->setSelection(item); });
        nav->addWidget(row);
        rows_.push_back(row);
    }
    column->addLayout(nav);
    column->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 0, 12, 0);
    footer->setSpacing(8);
    updates_ = new FooterButton(QStringLiteral("Updates"), QStringLiteral("arrow.down.circle"),
                                QStringLiteral("Check for Updates"), sidebar);
    support_ = new FooterButton(QStringLiteral("Support"), QStringLiteral("questionmark.bubble"),
                                QStringLiteral("Contact Support: report a problem or ask a question"), sidebar);
    connect(updates_, &QAbstractButton::clicked, this, [] { requestUpdateCheck(); });
    connect(support_, &QAbstractButton::clicked, this, [this] {
        // Without a handler set, the click does nothing.
        if (model_->openSupportWindow) model_->openSupportWindow();
    });
    footer->addWidget(updates_, 1);
    footer->addWidget(support_, 1);
    column->addLayout(footer);

    auto* cardHolder = new QVBoxLayout;
    cardHolder->setContentsMargins(12, 12, 12, 12);
    auto* card = new StatusCard(sidebar);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(12, 12, 12, 12);
    cardRow->setSpacing(8);
    dot_ = new StatusDot(ThemeColor::muted, false, card);
    cardRow->addWidget(dot_, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    statusTitle_ = new ThemedLabel({}, Fonts::system(12, QFont::DemiBold), ThemeColor::text, card);
    statusDetail_ = new ThemedLabel({}, Fonts::monospaced(10.5), ThemeColor::muted, card);
    lines->addWidget(statusTitle_);
    lines->addWidget(statusDetail_);
    cardRow->addLayout(lines, 1);
    cardHolder->addWidget(card);
    column->addLayout(cardHolder);
    return sidebar;
}

void MainWindowView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Theme::bg()); }

QString MainWindowView::title(Item item) {
    switch (item) {
        case Item::overview: return QStringLiteral("Overview");
        case Item::devices: return QStringLiteral("Devices");
        case Item::permissions: return QStringLiteral("Permissions");
        case Item::streaming: return QStringLiteral("Streaming");
        case Item::general: return QStringLiteral("General");
    }
    return {};
}

// Devices carries the number of authenticated entries, and none at zero, so "0" is never drawn.
// Permissions warns while either of the two grants is missing; the other pages have no badge.
std::optional<SidebarBadge> MainWindowView::badge(const AppModel& model, Item item) {
    if (item == Item::devices) {
        const auto n = int(model.server().authenticated().size());
        if (n > 0) return SidebarBadge{SidebarBadge::Kind::count, n};
    }
    if (item == Item::permissions && (!model.accessibilityGranted() || !model.screenRecordingGranted()))
        return SidebarBadge{SidebarBadge::Kind::warn};
    return std::nullopt;
}

QString MainWindowView::statusTitle(const AppModel& model) {
    // Tested before `listening`, so a connected device shows "In use" whatever the listening flag
    // says.
    if (!model.server().authenticated().empty()) return QStringLiteral("In use");
    return model.server().listening ? QStringLiteral("Ready") : QStringLiteral("Offline");
}

QString MainWindowView::statusDetail(const AppModel& model) {
    if (!model.server().port) return QStringLiteral("Starting…");
    return QStringLiteral("Port ") + QString::number(*model.server().port);
}

// at() throws for an index outside the rows instead of reading past them.
QAbstractButton* MainWindowView::row(Item item) const { return rows_.at(std::size_t(item)); }

void MainWindowView::refresh(AppModel::Property property) {
    // Only a selection change can swap the page, and only when it names another item. Announcing
    // the same selection again must not rebuild the page, which would lose its scroll offset and
    // any text being typed. The test for no page covers the first call from the constructor.
    if (property == AppModel::Property::selection && (!page_ || model_->selection() != pageItem_))
        showPage(model_->selection());
    for (auto* button : rows_) {
        // The cast holds because buildSidebar() puts nothing but SidebarRow objects into rows_.
        auto* row = static_cast<SidebarRow*>(button);
        row->set(row->item() == model_->selection(), badge(*model_, row->item()));
    }
    statusTitle_->setText(statusTitle(*model_));
    statusDetail_->setText(statusDetail(*model_));
    dot_->setColor(model_->statusColor());
    // Pulses under the same condition that makes the title "In use", so dot and text agree.
    dot_->setPulsing(!model_->server().authenticated().empty());
}

// The order matters: the fade is made and the scroll offset read while the old page is still in
// place, then the old page is taken out, the new one inserted, and the scroll bar reset last.
// Scrolled down by 240, the fading picture is moved up by 240.
void MainWindowView::showPage(Item item) {
    // The old page fades out over the new one on the spring, from where it was read: the new page
    // opens at its top, so the picture moves up by the offset the old one was scrolled to.
    if (auto* fade = CrossFade::over(page_)) fade->move(fade->pos() - QPoint(0, scroll_->verticalScrollBar()->value()));
    if (page_) {
        pageColumn_->removeWidget(page_);
        // Deletion waits for the event loop, since the switch may have been started by a handler
        // of the old page itself. Until then the old page still exists, so it is taken out of the
        // layout and hidden at once.
        page_->deleteLater();
        page_->hide();
    }
    // Remembered for refresh(), which compares it with the model's selection to decide whether a
    // switch is due.
    pageItem_ = item;
    auto* parent = pageColumn_->parentWidget();
    // Each case builds a new page under the column widget, so text or dialogs held by a page do
    // not come back when the user returns to it.
    switch (item) {
        case Item::overview: page_ = new OverviewPage(model_, {}, parent); break;
        case Item::devices: page_ = new DevicesPage(model_, {}, parent); break;
        case Item::permissions: page_ = new PermissionsPage(model_, parent); break;
        case Item::streaming: page_ = new StreamingPage(model_, parent); break;
        case Item::general: page_ = new GeneralPage(model_, parent); break;
    }
    pageColumn_->insertWidget(0, page_);
    // A child created under a parent that is already visible stays hidden until it is shown.
    page_->show();
    // Every page opens at its top: the offset the last page was read at means nothing for this one.
    scroll_->verticalScrollBar()->setValue(0);
}

}  // namespace norvale
