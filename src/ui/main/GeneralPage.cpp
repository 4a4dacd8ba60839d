/*
 * Builds the settings cards from rows whose switches and segments read and write the model through
 * getters and setters, so no setting is copied here. A change announced by the model runs
 * refresh(), which recomputes the detail texts with helpers that get their values as arguments,
 * then repaints the controls. The port takes a separate path: typed text goes through
 * acceptedPort() and reaches the model in applyPort(). The observer captures a bare pointer to the
 * page, so the destructor has to unregister it.
 */
#include "ui/main/GeneralPage.hpp"

#include <charconv>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "config/ProductInfo.hpp"
#include "ui/components/Button.hpp"
#include "ui/components/Card.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/QtText.hpp"
#include "ui/components/SectionTitle.hpp"
#include "ui/components/SettingControls.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/theme/Theme.hpp"
#include "ui/components/ThemedLabel.hpp"
#include "ui/components/ShellActions.hpp"

namespace norvale {

namespace {

QString launchDetail(bool needsApproval) {
    return needsApproval ? QStringLiteral("Turn Ombrelune on in your desktop’s startup applications.")
                         : QStringLiteral("Start Ombrelune quietly in the tray when you log in.");
}

// The label text also picks the font: the value is monospaced only when the label is exactly "Host
// ID", so renaming that row changes its look. The fixed label width lines the values up from row
// to row.
QWidget* infoRow(const QString& label, const QString& value, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* name = new ThemedLabel(label, Fonts::system(12), ThemeColor::muted, row);
    name->setFixedWidth(70);
    const QFont valueFont = label == QStringLiteral("Host ID") ? Fonts::monospaced(12) : Fonts::system(12);
    auto* shown = new ThemedLabel(value, valueFont, ThemeColor::text, row);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    shown->setWordWrap(false);
    layout->addWidget(name);
    layout->addWidget(shown);
    layout->addStretch(1);
    return row;
}

// The card column every settings card uses: rows 4 pt apart with inset hairlines between them.
QVBoxLayout* cardColumn(QWidget* content, int spacing) {
    // Constructed with `content` as parent, the layout installs itself there, and widgets added to
    // it become children of `content`.
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

}  // namespace

// `model` must not be null: the body reads it while building the cards. The rows that refresh()
// writes to must all exist before it runs, so it comes last.
GeneralPage::GeneralPage(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(18);
    page->addWidget(new SectionTitle(QStringLiteral("General"), std::nullopt, this));

    // The callbacks hold the model weakly. The child controls are deleted by the QWidget base
    // destructor, after model_ has been released, so a callback has to cope with a model that is
    // gone.
    const std::weak_ptr<AppModel> weak = model_;
    // Also records each switch in controls_, which is how refresh() finds it; a control left out
    // would not be repainted when the model changes.
    const auto toggle = [&](bool (AppModel::*get)() const, void (AppModel::*set)(bool)) {
        auto* control = Switch::bound(weak, get, set);
        controls_.push_back(control);
        return control;
    };

    auto* settings = new QWidget;
    auto* column = cardColumn(settings, 4);
    // The detail is provisional here; refresh() puts in the one for the real approval state before
    // the constructor returns.
    launchRow_ = new SettingRow(QStringLiteral("power"), QStringLiteral("Launch at login"), launchDetail(false),
                                ThemeColor::signal, toggle(&AppModel::launchAtLogin, &AppModel::setLaunchAtLogin));
    column->addWidget(launchRow_);
    column->addWidget(new InsetDivider(48));
    column->addWidget(new SettingRow(QStringLiteral("cup.and.saucer"), QStringLiteral("Keep computer awake while connected"),
                                     QStringLiteral("Stops the display from sleeping while a device is connected."),
                                     ThemeColor::signal, toggle(&AppModel::keepAwake, &AppModel::setKeepAwake)));
    column->addWidget(new InsetDivider(48));
    // A segment's position is cast to StayReachable and back, so the titles must stay in the order
    // of the enum's values. No segment is reported once the model is gone.
    auto* reach = new SegmentedControl(
        {QStringLiteral("Off"), QStringLiteral("Plugged in"), QStringLiteral("Always")},
        [weak]() -> std::optional<int> {
            auto m = weak.lock();
            return m ? std::optional<int>(int(m->stayReachable())) : std::nullopt;
        },
        [weak](int index) { if (auto m = weak.lock()) m->setStayReachable(StayReachable(index)); }, 230);
    controls_.push_back(reach);
    reachableRow_ = new SettingRow(QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("Stay reachable"),
                                   QString(), ThemeColor::signal, reach);
    column->addWidget(reachableRow_);
    column->addWidget(new InsetDivider(48));
    column->addWidget(new SettingRow(
        QStringLiteral("person.badge.plus"), QStringLiteral("Allow new devices"),
        QStringLiteral("Turn off to stop anyone new from pairing. Devices you already trust still connect."),
        ThemeColor::signal, toggle(&AppModel::allowNewDevices, &AppModel::setAllowNewDevices)));
    column->addWidget(new InsetDivider(48));
    browserRow_ = new SettingRow(QStringLiteral("globe"), QStringLiteral("Allow browser connections"), QString(),
                                 ThemeColor::signal, toggle(&AppModel::allowBrowser, &AppModel::setAllowBrowser));
    column->addWidget(browserRow_);
    page->addWidget(Card::card(settings, 20, ThemeColor::surface, this));

    portField_ = new ThemedLineEdit;
    portField_->setPlaceholderText(QStringLiteral("47800"));
    portField_->setFont(Fonts::monospaced(13));
    portField_->setFixedWidth(80);
    // Return is what stores the port. Text typed and then left is not applied, and showEvent()
    // replaces it the next time the page appears.
    connect(portField_, &QLineEdit::returnPressed, this, [this] { applyPort(); });
    auto* portCard = new QWidget;
    cardColumn(portCard, 4)->addWidget(
        portRow_ = new SettingRow(QStringLiteral("network"), QStringLiteral("Network port"), QString(),
                                  ThemeColor::signal, portField_));
    page->addWidget(Card::card(portCard, 20, ThemeColor::surface, this));

    auto* about = new QWidget;
    auto* info = cardColumn(about, 10);
    info->addWidget(new ThemedLabel(QStringLiteral("This computer"), Fonts::system(13.5, QFont::DemiBold),
                                    ThemeColor::text, about));
    // These identity values are read once, while the page is built; refresh() does not touch them.
    info->addWidget(infoRow(QStringLiteral("Name"), q(model_->hostName()), about));
    info->addWidget(infoRow(QStringLiteral("Model"), q(model_->hostModel()), about));
    info->addWidget(infoRow(QStringLiteral("Host ID"), q(model_->hostID()), about));
    info->addWidget(infoRow(QStringLiteral("Version"),
                            q(ProductInfo::version() + " (" + ProductInfo::build() + ")"), about));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(10);
    auto* updates = new Button(QStringLiteral("Check for Updates…"), SecondaryButtonStyle{}, about);
    auto* support = new Button(QStringLiteral("Contact Support…"), SecondaryButtonStyle{}, about);
    connect(updates, &QAbstractButton::clicked, this, [] { requestUpdateCheck(); });
    // The handler may be unset, so it is tested as well as the model; without either, the click
    // does nothing.
    connect(support, &QAbstractButton::clicked, this, [weak] {
        if (auto m = weak.lock(); m && m->openSupportWindow) m->openSupportWindow();
    });
    buttons->addWidget(updates);
    buttons->addWidget(support);
    buttons->addStretch(1);
    info->addLayout(buttons);
    page->addWidget(Card::card(about, 20, ThemeColor::surface, this));
    page->addStretch(1);

    // The property is ignored: the details mix several of them (the port text needs the server,
    // the browser switch and the isolated flag), so any change recomputes them all.
    observation_ = model_->observe([this](AppModel::Property) { refresh(); });
    portField_->setText(QString::number(model_->preferredPort()));
    refresh();
}

// The page can go before the model does, as on a page switch, and a callback left behind would
// call refresh() on a destroyed page.
GeneralPage::~GeneralPage() { model_->removeObserver(observation_.get()); }

// The order of the tests decides. With onPower, not held and a failure given, the refusal is shown
// and not the battery text; `failure` is ignored while the computer is held awake, so an old
// reason cannot hide a working hold.
QString GeneralPage::reachableDetail(StayReachable mode, bool reachableHeld, const std::string& failure) {
    if (mode == StayReachable::off)
        return QStringLiteral("Your computer sleeps as usual, and phones can’t connect while it’s asleep.");
    // Wanted awake but not held: the desktop refused, whatever the power source.
    if (!reachableHeld && !failure.empty())
        return QStringLiteral("Can’t keep your computer awake: ") + q(failure) +
               QStringLiteral(". It sleeps as usual, and phones can’t connect while it’s asleep.");
    if (mode == StayReachable::onPower && !reachableHeld)
        return QStringLiteral(
            "On battery now, so your computer sleeps as usual. Plug it in and phones can connect any time.");
    return QStringLiteral("Keeps your computer awake so phones can connect any time. The screen still turns off and "
                          "locks. Closing the lid still puts it to sleep.");
}

QString GeneralPage::browserDetail(bool allowBrowser, const ServerSnapshot& server) {
    QString text = QStringLiteral("Browser pages are served over plain HTTP on your network. Sessions are still "
                                  "end-to-end encrypted, and new devices still need your approval.");
    // The error counts only while browsers are allowed and the web side is not listening; an error
    // kept from an earlier attempt stays out of the text once it listens.
    if (allowBrowser && server.webError && !server.webListening)
        text += QStringLiteral(" ") + QString::fromStdString(*server.webError);
    return text;
}

QString GeneralPage::portDetail(const ServerSnapshot& server, int64_t askedPort, bool allowBrowser, bool isolated) {
    // With port 47801 and 47800 asked for, the text is "Listening on 47801 because 47800 was
    // busy."; with both 47800, it is "Ombrelune listens on port 47800." Before the server has a
    // port a dash stands in, and no port is called busy.
    const QString shown = server.port ? QString::number(*server.port) : QStringLiteral("—");
    // Asked for port 0, the server takes any free one: whichever it got is no fallback.
    QString text = !server.port || askedPort == 0 || int64_t(*server.port) == askedPort
                       ? QStringLiteral("Ombrelune listens on port ") + shown + QStringLiteral(".")
                       : QStringLiteral("Listening on ") + shown + QStringLiteral(" because ") +
                             QString::number(askedPort) + QStringLiteral(" was busy.");
    if (allowBrowser && server.webPort)
        text += QStringLiteral(" Browsers use port ") + QString::number(*server.webPort) + QStringLiteral(".");
    return text + (isolated ? QStringLiteral(" The stored port is not used for this state folder.")
                            : QStringLiteral(" Changes apply the next time Ombrelune starts."));
}

std::optional<int64_t> GeneralPage::acceptedPort(const QString& text) {
    // Only ASCII digits with an optional sign pass, so spaces, "80a" and an empty field stop here.
    // At least one character is therefore certain when front() is read below.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    if (!number.match(text).hasMatch()) return std::nullopt;
    const std::string s = text.toStdString();
    // from_chars takes a minus but not a plus, so a leading plus is skipped: "+8080" gives 8080.
    // "-5" parses to -5 and falls to the range check.
    const char* first = s.data() + (s.front() == '+' ? 1 : 0);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(first, s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;  // too large for an integer
    // Both ends are included: 1024 and 65535 are accepted, 1023 and 65536 are not.
    if (value < 1024 || value > 65535) return std::nullopt;
    return value;
}

int64_t GeneralPage::askedPort() const {
    if (auto port = model_->configuredPort()) return *port;
    // No launch to ask: whatever port the server reports is the one it wanted.
    return model_->server().port.value_or(model_->preferredPort());
}

// Accepted text stays in the field as typed, so "+8080" remains there while 8080 is stored. The
// running server is not touched here.
void GeneralPage::applyPort() {
    if (const auto port = acceptedPort(portField_->text()))
        model_->setPreferredPort(*port);
    else
        portField_->setText(QString::number(model_->preferredPort()));
}

ThemedLabel* GeneralPage::portDetailLabel() const { return portRow_->detailLabel(); }

void GeneralPage::showEvent(QShowEvent* event) {
    portField_->setText(QString::number(model_->preferredPort()));
    QWidget::showEvent(event);
}

// Leaves the port field alone on purpose of its contents: the model can change while the user is
// typing, and rewriting the field would wipe the unfinished entry.
void GeneralPage::refresh() {
    launchRow_->detailLabel()->setText(launchDetail(model_->launchAtLoginNeedsApproval()));
    reachableRow_->detailLabel()->setText(
        reachableDetail(model_->stayReachable(), model_->reachableHeld(), model_->reachableFailure()));
    browserRow_->detailLabel()->setText(browserDetail(model_->allowBrowser(), model_->server()));
    portRow_->detailLabel()->setText(
        portDetail(model_->server(), askedPort(), model_->allowBrowser(), model_->isolated()));
    // The controls were given getters and not values, so a repaint is requested instead of pushing
    // a new state into each.
    for (auto* control : controls_) control->update();
}

}  // namespace norvale
