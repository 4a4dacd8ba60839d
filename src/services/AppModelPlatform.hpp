#pragma once
// What the application model asks of the desktop: the two permission checks, the login item, opening
// links and showing the program in the file manager. The model calls it on the main queue only; the
// model's owner makes it (linux/desktop/DesktopModelPlatform) and tests bring their own.
#include <cstddef>
#include <memory>
#include <string>

namespace norvale {

class AppModelPlatform {
public:
    enum class LoginItemStatus { notRegistered, enabled, requiresApproval };

    // The longest link handed to the desktop. A handler never gets a longer one: the argument would
    // not even start it (E2BIG), and every log line that names the link would carry it whole.
    static constexpr size_t maxURLBytes = 2048;

    virtual ~AppModelPlatform() = default;

    // Whether synthetic input could be posted, asked without a service set: the X display opens and
    // offers XTest.
    virtual bool accessibilityTrusted() = 0;
    // Whether the screen can be read now; asked afresh at each call.
    virtual bool screenCaptureAllowed() = 0;
    virtual LoginItemStatus loginItemStatus() = 0;
    // Adds or removes the login item; a failure is logged by the implementation and otherwise ignored.
    virtual void setLoginItem(bool on) = 0;
    // Hands a link to the desktop's handler; never blocks. A link that nothing opens (no handler,
    // the handler failed, longer than maxURLBytes) is reported to whoever made the platform, so the
    // user hears of it in the application and not only in the log.
    virtual void openURL(const std::string& url) = 0;
    // Shows the running program in the file manager.
    virtual void revealApplication() = 0;
    // Brings this program to the front before it sends the user elsewhere; nothing without windows.
    virtual void activateApplication() = 0;
};

}  // namespace norvale
