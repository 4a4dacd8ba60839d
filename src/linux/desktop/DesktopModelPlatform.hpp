#pragma once
// The application model's desktop calls on Linux: input access is an X display that opens and offers
// XTest; screen reading is the capture preflight; the login item is the XDG autostart entry; links go
// to xdg-open, and a link that nothing opened goes to the maker's `openFailed`; the program is shown
// through the file manager's ShowItems call on the session bus, else its folder is opened. Used on
// the main queue; owned by whoever made the model.
#include <functional>
#include <memory>
#include <string>

#include "services/AppModelPlatform.hpp"

namespace norvale {

class DesktopModelPlatform final : public AppModelPlatform {
public:
    // The link nothing opened; called on any thread.
    using OpenFailed = std::function<void(const std::string& url)>;

    // `display` empty means $DISPLAY. Without `openFailed` a link that opens nothing is only logged.
    explicit DesktopModelPlatform(std::string display = {}, OpenFailed openFailed = {})
        : display_(std::move(display)), openFailed_(std::move(openFailed)) {}

    bool accessibilityTrusted() override;
    bool screenCaptureAllowed() override;
    LoginItemStatus loginItemStatus() override;
    void setLoginItem(bool on) override;
    void openURL(const std::string& url) override;
    void revealApplication() override;
    void activateApplication() override {}

    // Whether an X display opens and offers XTest.
    static bool xtestAvailable(const std::string& display);

private:
    std::string display_;
    OpenFailed openFailed_;
};

}  // namespace norvale
