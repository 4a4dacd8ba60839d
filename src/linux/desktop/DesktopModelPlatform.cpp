#include "linux/desktop/DesktopModelPlatform.hpp"

#include "linux/desktop/UrlOpener.hpp"
#include "linux/x11/ScreenCapturePreflight.hpp"
#include "services/LaunchAtLogin.hpp"

namespace norvale {

bool DesktopModelPlatform::xtestAvailable(const std::string&) { return false; }

bool DesktopModelPlatform::accessibilityTrusted() { return xtestAvailable(display_); }

bool DesktopModelPlatform::screenCaptureAllowed() { return ScreenCapturePreflight::check(display_); }

AppModelPlatform::LoginItemStatus DesktopModelPlatform::loginItemStatus() { return LoginItemStatus::notRegistered; }

void DesktopModelPlatform::setLoginItem(bool on) { LaunchAtLogin::set(on); }

void DesktopModelPlatform::openURL(const std::string& url) { UrlOpener::open(url); }

void DesktopModelPlatform::revealApplication() {}

}  // namespace norvale
