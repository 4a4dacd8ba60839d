#pragma once
// Keeps Theme's system appearance equal to the desktop's light or dark mode: the desktop portal's
// "color-scheme" setting in the "org.freedesktop.appearance" namespace (1 prefers dark, 2 prefers
// light), asked for at start without blocking and followed through the portal's SettingChanged
// signal; where the portal is missing, has not answered yet or has no preference, the lightness of
// Qt's window colour, followed through Qt's own notice of a new palette (or colour scheme). On a
// change every widget repaints, so views follow without code of their own.
//
// Main thread only. The desktop application makes the one instance for the run, right after its
// QApplication and before its first window.
#include <QObject>
#include <QVariant>
#include <cstdint>
#include <optional>

#include "ui/theme/Theme.hpp"

class QDBusMessage;
class QDBusVariant;

namespace norvale {

class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    explicit DesktopAppearance(QObject* parent = nullptr);
    ~DesktopAppearance() override;

    // The appearance a portal colour scheme (absent when unknown) and a window colour give.
    static Appearance resolve(std::optional<uint32_t> colorScheme, const QColor& windowColor);
    // Asks the portal on the session bus and waits up to a second for it; absent when it cannot
    // answer. The instance itself never waits: it asks asynchronously.
    static std::optional<uint32_t> readColorScheme();

signals:
    void changed(norvale::Appearance appearance);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    static QDBusMessage readCall();
    void apply(std::optional<uint32_t> colorScheme);

    std::optional<uint32_t> scheme_;
    bool announced_ = false;  // a SettingChanged arrived, so the first Read's answer is stale
};

}  // namespace norvale
