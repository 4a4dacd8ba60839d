#pragma once
// The application model's desktop calls on Linux: input access is an X display that opens and offers
// XTest; screen reading is the capture preflight; the login item is the XDG autostart entry that
// starts this host (on its isolated state folder, when it runs on one); links go to xdg-open, and a
// link that nothing opened goes to the maker's `openFailed`; the program is shown through the file
// manager's ShowItems call on the session bus, else its folder is opened. Used on the main queue;
// owned by whoever made the model.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "services/AppModelPlatform.hpp"

namespace norvale {

class DesktopModelPlatform final : public AppModelPlatform {
public:
    // The link nothing opened; called on any thread.
    using OpenFailed = std::function<void(const std::string& url)>;

    // `display` empty means $DISPLAY; `isolatedState` is the --state-dir folder the host runs on.
    // Without `openFailed` a link that opens nothing is only logged.
    explicit DesktopModelPlatform(std::string display = {}, std::optional<std::filesystem::path> isolatedState = {},
                                  OpenFailed openFailed = {})
        : display_(std::move(display)), isolatedState_(std::move(isolatedState)), openFailed_(std::move(openFailed)) {}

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
    std::optional<std::filesystem::path> isolatedState_;
    OpenFailed openFailed_;
};

}  // namespace norvale
