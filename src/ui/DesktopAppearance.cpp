/*
 * Keeps the theme's system appearance in step with the desktop's dark or light preference. The
 * preference comes from the settings portal over D-Bus, read once at construction and then
 * followed through SettingChanged. Without a usable one, the lightness of the application
 * palette's window colour decides, again at each palette change. Every path ends in apply, which
 * stores the preference, tells Theme and repaints the widgets if the result is new.
 */
#include "ui/DesktopAppearance.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEvent>
#include <QPalette>
#include <QWidget>

namespace norvale {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal wraps the value in one variant (ReadOne, SettingChanged) or two (Read).
std::optional<uint32_t> schemeFrom(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint32_t scheme = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    return scheme;
}

}  // namespace

DesktopAppearance::DesktopAppearance(QObject* parent) : QObject(parent) {
    // Subscribing before the first read leaves no gap: a change made between the two still arrives
    // as a signal.
    QDBusConnection::sessionBus().connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                                          SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    apply(readColorScheme());
    if (qApp) qApp->installEventFilter(this);
}

// Theme keeps the appearance outside this object, so it is withdrawn here.
DesktopAppearance::~DesktopAppearance() { Theme::setSystemAppearance(std::nullopt); }

Appearance DesktopAppearance::resolve(std::optional<uint32_t> colorScheme, const QColor& windowColor) {
    if (colorScheme == 1u) return Appearance::dark;
    if (colorScheme == 2u) return Appearance::light;
    // Any other value, or none, leaves it to the palette: a window colour of #202020 has lightness
    // 32 and counts as dark.
    return windowColor.lightness() < 128 ? Appearance::dark : Appearance::light;
}

std::optional<uint32_t> DesktopAppearance::readColorScheme() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kGroup << kKey;
    // A portal that is slow to start must not hold up the first window for long.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    // A call that fails or runs into the timeout comes back as an error message, not a reply, and
    // so leads to the palette.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return schemeFrom(reply.arguments().first());
}

void DesktopAppearance::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    // The signal reports changes to other settings too.
    if (group != kGroup || key != kKey) return;
    apply(schemeFrom(value.variant()));
}

bool DesktopAppearance::eventFilter(QObject* watched, QEvent* event) {
    // Without a portal preference the palette decides; a new palette arrives as this event.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !scheme_) apply(std::nullopt);
    return false;
}

void DesktopAppearance::apply(std::optional<uint32_t> colorScheme) {
    // Any value but 1 and 2 is stored as nullopt, which is what lets eventFilter follow later
    // palette changes.
    scheme_ = colorScheme == 1u || colorScheme == 2u ? colorScheme : std::nullopt;
    const QColor window = qGuiApp ? QGuiApplication::palette().color(QPalette::Window) : QColor(Qt::white);
    const Appearance next = resolve(scheme_, window);
    const Appearance before = Theme::systemAppearance();
    // Theme changes before the repaints are requested and before the signal, so listeners already
    // see the new appearance.
    Theme::setSystemAppearance(next);
    if (next == before) return;
    for (QWidget* widget : QApplication::allWidgets()) widget->update();
    emit changed(next);
}

}  // namespace norvale
