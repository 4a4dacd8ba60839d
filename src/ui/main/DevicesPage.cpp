/*
 * Shows the paired devices as rows on one card, or an invitation to pair when there are none. The
 * card is never patched: a change in the device list, or in a session a row shows, replaces it
 * whole, and a snapshot of the sessions taken at each rebuild tells whether server news matters.
 * The row buttons act on the model and leave the rows alone; revoking first asks in a dialog, of
 * which the page keeps at most one.
 */
#include "ui/main/DevicesPage.hpp"

#include <memory>

#include <QHBoxLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include "server/HostServer.hpp"
#include "ui/components/Badge.hpp"
#include "ui/components/Button.hpp"
#include "ui/components/Card.hpp"
#include "ui/components/ConnectedTile.hpp"
#include "ui/components/FittingLabel.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/components/IconTile.hpp"
#include "ui/theme/QtText.hpp"
#include "ui/components/SectionTitle.hpp"
#include "ui/components/SettingControls.hpp"
#include "ui/theme/Symbols.hpp"
#include "ui/theme/Theme.hpp"
#include "ui/components/ThemedLabel.hpp"
#include "ui/components/TileRow.hpp"
#include "ui/components/OneLine.hpp"

namespace norvale {

namespace {

// The device tile, with the dot 2 pt past its lower right corner while connected.
QWidget* deviceTile(const QString& symbol, bool connected) {
    auto* tile = new ConnectedTile(new IconTile(symbol, connected ? ThemeColor::signal : ThemeColor::muted, 42), 42, 2,
                                   ThemeColor::surface);
    tile->setConnected(connected);
    return tile;
}

// The soft circles with the device symbol on the empty card.
class EmptyIllustration : public QWidget {
public:
    explicit EmptyIllustration(QWidget* parent) : QWidget(parent) { setFixedSize(110, 110); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor c = Theme::signal();
        c.setAlphaF(0.08);
        p.setBrush(c);
        p.drawEllipse(QRectF(0, 0, 110, 110));
        // The inner circle is centred, 16 + 78 + 16 = 110, and lies on top of the outer one, so
        // the middle has a combined opacity of about 0.19, not 0.12.
        c.setAlphaF(0.12);
        p.setBrush(c);
        p.drawEllipse(QRectF(16, 16, 78, 78));
        Symbols::draw(p, QRectF(0, 0, 110, 110), QStringLiteral("iphone.gen3.radiowaves.left.and.right"), 30,
                      Theme::signal());
    }
};

}  // namespace

// Without a clock from the caller the page asks the model for the time, holding it weakly, and
// falls back to the date type's own clock once the model is gone. The default reads the member
// model_, as the parameter has been moved from by then, so model_ must be initialised before now_.
DevicesPage::DevicesPage(std::shared_ptr<AppModel> model, Now now, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), now_(now ? std::move(now) : Now([weak = std::weak_ptr<AppModel>(model_)] {
          auto m = weak.lock();
          return m ? m->now() : AppModel::Date::clock::now();
      })) {
    cards_ = new QVBoxLayout(this);
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setSpacing(18);
    cards_->addWidget(new SectionTitle(
        QStringLiteral("Devices"),
        QStringLiteral("Phones, tablets and browsers that can connect to this computer. Revoking a device "
                       "disconnects it and it has to pair again."),
        this));
    // The stretch takes the spare height below, which keeps the title and the card at the top. The
    // card is later inserted between the two.
    cards_->addStretch(1);
    // The server changes far more often than anything a row shows of it.
    observation_ = model_->observe([this](AppModel::Property p) {
        if (p == AppModel::Property::devices || (p == AppModel::Property::server && connections() != shownConnections_))
            rebuild();
    });
    rebuild();
}

DevicesPage::~DevicesPage() {
    // The observer captures the page as a plain pointer, so it must be removed before the page
    // goes.
    model_->removeObserver(observation_.get());
    // The dialog is opened on the window rather than the page, so the page closes it itself; with
    // none open this deletes null, which does nothing.
    delete confirmation_.data();
}

// Takes the largest unit that fits into the elapsed time and counts it rounded down: 100000 s is
// more than a day and less than a week, so it reads as one day ago. Months count as 30 days and
// years as 365, so 360 days are 12 months. A date in the future gives a negative elapsed time and
// reads "just now".
QString DevicesPage::relative(AppModel::Date date, AppModel::Date now) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - date).count();
    if (elapsed < 60) return QStringLiteral("just now");
    struct Step { int64_t seconds; URelativeDateTimeUnit unit; };
    // Largest first, because the loop below stops at the first unit that fits. At least 60 s have
    // passed here, so the minute fits at the latest.
    constexpr Step steps[] = {{365 * 86400, UDAT_REL_UNIT_YEAR}, {30 * 86400, UDAT_REL_UNIT_MONTH},
                              {7 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
                              {3600, UDAT_REL_UNIT_HOUR},        {60, UDAT_REL_UNIT_MINUTE}};
    const Step* step = &steps[std::size(steps) - 1];
    for (const auto& s : steps)
        if (elapsed >= s.seconds) {
            step = &s;
            break;
        }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString phrase;
    // The minus sign puts the phrase in the past. The division is done in whole numbers before the
    // conversion, so 5400 s gives -1 hour and not -1.5.
    if (U_SUCCESS(status)) formatter.formatNumeric(-double(elapsed / step->seconds), step->unit, phrase, status);
    // One status carries through both calls, so this catches a formatter that could not be made as
    // well as a phrase that could not be formatted.
    if (U_FAILURE(status)) return QStringLiteral("just now");
    std::string utf8;
    phrase.toUTF8String(utf8);
    return q(utf8);
}

// Any pairing method other than "qr" reads as "with code". The device's own text goes in as it
// came; the row passes the result through oneLine() before showing it.
QString DevicesPage::detailLine(const TrustedDevice& device) {
    return q(device.platformLabel()) + QStringLiteral(" · ") + q(device.model) + QStringLiteral(" · paired ") +
           (device.pairedWith == "qr" ? QStringLiteral("with QR") : QStringLiteral("with code"));
}

int DevicesPage::rowCount() const { return int(rows_.size()); }

// Searches the row's descendants for the exact title and returns null if no button has it, as for
// "Disconnect" on a device without a session. A row out of range throws from at().
QAbstractButton* DevicesPage::rowButton(int row, const QString& title) const {
    for (auto* button : rows_.at(std::size_t(row))->findChildren<QAbstractButton*>())
        if (button->text() == title) return button;
    return nullptr;
}

// One entry per device, in the model's order, empty for a device without a session. Comparing two
// results thus shows a connection made or lost, a session replaced by another id, and streaming
// started or stopped: (7, false) against (7, true) differs.
DevicesPage::Connections DevicesPage::connections() const {
    Connections result;
    for (const auto& device : model_->devices()) {
        const auto session = model_->isConnected(device);
        result.push_back(session ? std::optional(std::pair(session->id, session->streaming)) : std::nullopt);
    }
    return result;
}

void DevicesPage::rebuild() {
    // Taken before the rows are built, so the observer compares later server news with what this
    // rebuild shows.
    shownConnections_ = connections();
    if (content_) {
        cards_->removeWidget(content_);
        content_->hide();
        // Deletion waits for the event loop, since a rebuild can come from a click on a button
        // inside this very content if the model notifies at once. Hiding it keeps the old card off
        // the screen until then.
        content_->deleteLater();
    }
    // These pointers lead into the content just discarded, so they are cleared before the new one
    // is built.
    rows_.clear();
    pair_ = nullptr;
    if (model_->devices().empty()) {
        content_ = empty();
    } else {
        auto* list = new QWidget;
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (const auto& device : model_->devices()) {
            // A divider goes before each row except the first, so three devices get two dividers
            // and none at the card's edges.
            if (!rows_.empty()) column->addWidget(new InsetDivider(66, list));
            rows_.push_back(row(device));
            column->addWidget(rows_.back());
        }
        content_ = Card::card(list, 6, ThemeColor::surface, this);
    }
    // Index 1 is the place after the section title and before the stretch.
    cards_->insertWidget(1, content_);
}

// Looks the session up once and lets it decide the tile, the badge, the last line and whether
// there is a "Disconnect" button, so these parts of a row agree with each other.
QWidget* DevicesPage::row(const TrustedDevice& device) {
    const std::optional<SessionSnapshot> session = model_->isConnected(device);
    auto* row = new TileRow(deviceTile(Symbols::forPlatform(q(device.platform)), session.has_value()),
                            {.margins = {14, 12, 14, 12}, .afterTile = 14, .betweenLines = 3, .beforeControls = 22,
                             .betweenControls = 14});
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    // The name and the model come from the device: one line of plain text each, cut with "…" where
    // the row ends, so none can take a second line or widen the page.
    nameRow->addWidget(
        FittingLabel::line(oneLine(device.name), Fonts::system(14, QFont::DemiBold), ThemeColor::text, row));
    if (session)
        nameRow->addWidget(new Badge(session->streaming ? QStringLiteral("Streaming") : QStringLiteral("Connected"),
                                     ThemeColor::ok, true, row));
    // Takes the rest of the line, so the badge stays beside the name.
    nameRow->addStretch(1);
    row->addLine(nameRow);
    row->addLine(FittingLabel::line(oneLine(detailLine(device).toStdString()), Fonts::system(12),
                                    ThemeColor::muted, row));
    row->addLine(new ThemedLabel(session ? QStringLiteral("Active now")
                                         : QStringLiteral("Last seen ") + relative(device.lastSeen, now_()),
                                 Fonts::system(11.5), ThemeColor::muted, row));

    if (session) {
        auto* disconnect = new Button(QStringLiteral("Disconnect"), SecondaryButtonStyle{}, row);
        // The handler keeps only the id, as the snapshot ends with this function; a click ends the
        // session the row was built for.
        const int64_t id = session->id;
        connect(disconnect, &QAbstractButton::clicked, this, [this, id] {
            model_->disconnect(id);
        });
        row->addControl(disconnect);
    }
    auto* revoke = new Button(QStringLiteral("Revoke"), SecondaryButtonStyle{false, ThemeColor::danger}, row);
    // The device is captured by value: the reference points into the model's list, which may have
    // changed by the time of the click.
    connect(revoke, &QAbstractButton::clicked, this, [this, device] { requestRevoke(device); });
    row->addControl(revoke);
    return row;
}

QWidget* DevicesPage::empty() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 36, 0, 36);
    column->setSpacing(14);
    column->addWidget(new EmptyIllustration(content), 0, Qt::AlignHCenter);
    column->addWidget(new ThemedLabel(QStringLiteral("No devices yet"), Fonts::system(16, QFont::Bold),
                                      ThemeColor::text, content),
                      0, Qt::AlignHCenter);
    auto* invite = new ThemedLabel(
        QStringLiteral("Pair your iPhone, iPad or Android phone to use it as a touchscreen for this computer."),
        Fonts::system(13), ThemeColor::muted, content);
    invite->setWordWrap(true);
    invite->setAlignment(Qt::AlignHCenter);
    // The card's layout sizes its content from size hints alone, which for wrapped text is one line:
    // the two lines at this width are asked for outright.
    invite->setFixedWidth(320);
    // Word wrap and the font must be set by now, since this height counts the wrapped lines.
    invite->setMinimumHeight(invite->heightForWidth(320));
    column->addWidget(invite, 0, Qt::AlignHCenter);
    pair_ = new Button(QStringLiteral("Pair a device"), PrimaryButtonStyle{}, content);
    // Starts no pairing itself; it only switches the model's selection to the overview.
    connect(pair_, &QAbstractButton::clicked, this, [this] { model_->setSelection(AppModel::SidebarItem::overview); });
    column->addWidget(pair_, 0, Qt::AlignHCenter);
    return Card::card(content, 20, ThemeColor::surface, this);
}

// Shortens only the name, so the closing quote and the question mark stay however long it is. With
// a title 260 wide and 80 taken by the fixed words, the name gets 260 - 80 - 6 = 174.
QString DevicesPage::revokeTitle(const TrustedDevice& device) {
    const QString before = QStringLiteral("Revoke “"), after = QStringLiteral("”?");
    const QFontMetricsF metrics(AlertDialog::titleFont());
    // A little room to spare: the alert lays its title out with the text engine, not these metrics.
    const qreal room = AlertDialog::titleWidth() - metrics.horizontalAdvance(before + after) - 6;
    return before + metrics.elidedText(oneLine(device.name), Qt::ElideRight, room) + after;
}

void DevicesPage::requestRevoke(const TrustedDevice& device) {
    // An earlier question is dropped first, so asking about a second device leaves one dialog
    // open.
    delete confirmation_.data();
    AlertDialog::Content content;
    content.style = AlertDialog::Style::warning;
    content.title = revokeTitle(device);
    content.text = QStringLiteral("It will be disconnected and will have to pair again before it can control this computer.");
    content.buttons = {QStringLiteral("Revoke"), QStringLiteral("Cancel")};
    // Return revokes nothing: only a click on "Revoke" does.
    content.defaultButton = std::nullopt;
    // These are positions in the list of buttons above, and the handler below tests for 0 too;
    // reordering the buttons means changing all three.
    content.cancelButton = 1;
    content.destructiveButton = 0;
    const std::weak_ptr<AppModel> weak = model_;
    // The handler holds a copy of the device and a weak model, and nothing of the page's rows, so
    // a rebuild while the dialog is open does not affect the answer.
    confirmation_ = AlertDialog::open(std::move(content), window(), [weak, device](std::optional<size_t> chosen) {
        // An empty choice differs from 0 as well, so a dialog closed without a button revokes
        // nothing, just like "Cancel".
        if (chosen != 0u) return;
        if (auto model = weak.lock()) model->revoke(device);
    });
}

}  // namespace norvale
