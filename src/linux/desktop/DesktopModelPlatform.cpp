/*
 * Answers the application model's questions about permissions and login start, and carries out its
 * open and reveal requests, by handing them to helpers. Nothing is cached here, so each question
 * is asked anew at each call. Revealing the program goes to the session bus first and falls back
 * to `UrlOpener` on the parent folder.
 */
#include "linux/desktop/DesktopModelPlatform.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <filesystem>

#include "kit/Log.hpp"
#include "linux/dbus/SessionBusCalls.hpp"
#include "linux/desktop/UrlOpener.hpp"
#include "linux/x11/ScreenCapturePreflight.hpp"
#include "services/LaunchAtLogin.hpp"

namespace norvale {

namespace {

const Logger log("services");

// A file URI: every byte outside the unreserved set and "/" is escaped.
std::string fileURI(const std::filesystem::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Bytes are taken as unsigned so that one above 127 gives a table index of 8 to 15 and not a
    // negative one. A space, 0x20, becomes "%20": 0x20 >> 4 is 2 and 0x20 & 15 is 0.
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

}  // namespace

bool DesktopModelPlatform::xtestAvailable(const std::string& display) {
    Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!d) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    // The query fills all four numbers, but only its return value matters here.
    bool present = XTestQueryExtension(d, &event, &error, &major, &minor);
    XCloseDisplay(d);
    return present;
}

bool DesktopModelPlatform::accessibilityTrusted() { return xtestAvailable(display_); }

bool DesktopModelPlatform::screenCaptureAllowed() { return ScreenCapturePreflight::check(display_); }

AppModelPlatform::LoginItemStatus DesktopModelPlatform::loginItemStatus() {
    // An autostart entry needs nobody's approval.
    return LaunchAtLogin::isEnabled(isolatedState_) ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

void DesktopModelPlatform::setLoginItem(bool on) { LaunchAtLogin::set(on, isolatedState_); }

void DesktopModelPlatform::openURL(const std::string& url) { UrlOpener::open(url, openFailed_); }

void DesktopModelPlatform::revealApplication() {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        log.error("cannot find the host's own program: ", error.message());
        return;
    }
    // An empty result ends the work here; a filled one holds the reason the call failed.
    auto failure = SessionBusCalls::showItems({fileURI(program)});
    if (!failure) return;
    log.info("no file manager to show the program (", *failure, "); opening its folder");
    UrlOpener::open(fileURI(program.parent_path()), openFailed_);
}

}  // namespace norvale
