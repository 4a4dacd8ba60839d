/*
 * Maps a platform identifier to a fixed display name by exact comparison; an unknown or empty
 * string falls through to "Device", never to an empty name.
 */
#include "ui/approval/PlatformSymbol.hpp"

namespace norvale {

QString PlatformSymbol::label(const QString& platform) {
    if (platform == QLatin1String("ios")) return QStringLiteral("iPhone");
    if (platform == QLatin1String("ipados")) return QStringLiteral("iPad");
    if (platform == QLatin1String("android")) return QStringLiteral("Android");
    if (platform == QLatin1String("web")) return QStringLiteral("Browser");
    return QStringLiteral("Device");
}

}  // namespace norvale
