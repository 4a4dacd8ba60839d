#include "ui/theme/DesktopAppearance.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QStyleHints>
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
    // Until the portal answers (or where it never does), the palette decides.
    apply(std::nullopt);
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Qt finds the slot's argument types by their names, which a type has only once registered:
        // without this, nothing else having used a QDBusVariant yet, the signal is never followed.
        qRegisterMetaType<QDBusVariant>();
        bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(onSettingChanged(QString, QString, QDBusVariant)));
        // Asked without waiting: a portal that is slow to start must not hold up the first window.
        auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(readCall(), 1000), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusMessage reply = call->reply();
            // A change announced meanwhile is newer than this answer.
            if (announced_ || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
            apply(schemeFrom(reply.arguments().first()));
        });
    }
    // Without a portal preference the palette decides, and Qt says when it changes.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this, [this] {
        if (!scheme_) apply(std::nullopt);
    });
#else
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    // The only notice of a new palette Qt 6.4 gives outside an event filter on the whole application.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::paletteChanged, this, [this] {
            if (!scheme_) apply(std::nullopt);
        });
    QT_WARNING_POP
#endif
}

DesktopAppearance::~DesktopAppearance() { Theme::setSystemAppearance(std::nullopt); }

Appearance DesktopAppearance::resolve(std::optional<uint32_t> colorScheme, const QColor& windowColor) {
    if (colorScheme == 1u) return Appearance::dark;
    if (colorScheme == 2u) return Appearance::light;
    return windowColor.lightness() < 128 ? Appearance::dark : Appearance::light;
}

QDBusMessage DesktopAppearance::readCall() {
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kGroup << kKey;
    return call;
}

std::optional<uint32_t> DesktopAppearance::readColorScheme() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    const QDBusMessage reply = bus.call(readCall(), QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return schemeFrom(reply.arguments().first());
}

void DesktopAppearance::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != kGroup || key != kKey) return;
    announced_ = true;
    apply(schemeFrom(value.variant()));
}

void DesktopAppearance::apply(std::optional<uint32_t> colorScheme) {
    scheme_ = colorScheme == 1u || colorScheme == 2u ? colorScheme : std::nullopt;
    const QColor window = qGuiApp ? QGuiApplication::palette().color(QPalette::Window) : QColor(Qt::white);
    const Appearance next = resolve(scheme_, window);
    const Appearance before = Theme::systemAppearance();
    Theme::setSystemAppearance(next);
    if (next == before) return;
    for (QWidget* widget : QApplication::allWidgets()) widget->update();
    emit changed(next);
}

}  // namespace norvale
