#pragma once
// The display name of a device platform, as the approval view writes it before " wants to control
// this computer". Compared exactly: "iOS" is not "ios".
#include <QString>

namespace norvale {

struct PlatformSymbol {
    static QString label(const QString& platform);
};

}  // namespace norvale
