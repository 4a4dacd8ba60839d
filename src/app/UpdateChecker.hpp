#pragma once
// Answers, on demand only, whether a newer version exists: asks the back end for the latest release,
// compares it with the running version and says the result in an alert (a newer version with an
// offer to open its download link, "up to date", or a failure with a link to the download page).
// Nothing is downloaded or installed here.
//
// Main queue only: checkForUpdates() returns at once, the transfer runs on the HTTP session's worker
// thread and comes back to the main queue. While a check or its alert is under way, further requests
// are ignored. Owned by the application and handed to the views that offer the check.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kit/MainQueue.hpp"
#include "services/HttpSession.hpp"

namespace norvale {

// The back end's latest release.
struct AppRelease {
    std::optional<std::string> product;
    std::string version;
    std::optional<std::string> build;
    std::optional<std::string> notes;
    std::string downloadUrl;  // always an http or https link
    std::optional<std::string> minimumOS;

    bool operator==(const AppRelease&) const = default;

    struct DecodeError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // Reads a reply body. Throws DecodeError for a body that is not an object, a missing or ill-typed
    // "version" or "downloadUrl", a download link that is not an http(s) URL or is longer than the
    // desktop takes (it is opened by the desktop's handler, so nothing else may come in from the
    // network), or a release of another product.
    static AppRelease decode(std::string_view body);
};

// What an alert says. Every text is plain text: the release notes come from the network and must be
// shown as written, never read as markup, and no link in them is ever opened. The back end's version
// and notes are isolated (UnicodeText::isolated), so no direction control in them can reorder them
// or the alert's own words.
struct UpdateAlert {
    enum class Style { informational, warning };
    Style style = Style::informational;
    std::string messageText;
    std::string informativeText;
    // In order; the first is the default button.
    std::vector<std::string> buttons;

    bool operator==(const UpdateAlert&) const = default;
};

// Shows the alerts: the views bring modal dialogs (the program comes to the front first); without
// views the alert is logged. Main queue.
class UpdateAlerts {
public:
    virtual ~UpdateAlerts() = default;
    // `closed` runs on the main queue once the alert is gone, with the index of the button chosen, or
    // absent when the alert went away without a choice.
    virtual void show(const UpdateAlert& alert, std::function<void(std::optional<size_t> chosen)> closed) = 0;
};

class UpdateChecker : public std::enable_shared_from_this<UpdateChecker> {
public:
    static constexpr std::chrono::seconds idleTimeout{15};
    // However slowly the answer comes, the check ends by then, so a later request can start one.
    static constexpr std::chrono::seconds totalTimeout{60};
    // The most of the back end's version and notes an alert shows; the rest becomes "…".
    static constexpr size_t shownVersionChars = 64;
    static constexpr size_t shownNotesChars = 2000;

    struct Options {
        std::string baseURL;
        std::string currentVersion;
        // The product's download page, opened from the failure alert.
        std::string downloadPageURL;
        // The product web site's host name, named in the failure alert.
        std::string siteHost;
        std::chrono::milliseconds idleTimeout = UpdateChecker::idleTimeout;
        std::chrono::milliseconds totalTimeout = UpdateChecker::totalTimeout;
        // This build's values: the back end by the --api-url rule, the running version, the download page.
        static Options standard();
    };

    static std::shared_ptr<UpdateChecker> make(std::shared_ptr<HttpSession> session, std::shared_ptr<MainQueue> mainQueue,
                                               std::shared_ptr<UpdateAlerts> alerts,
                                               std::function<void(const std::string&)> openURL, Options options);

    // Starts a check unless one is under way.
    void checkForUpdates();
    bool isChecking() const { return isChecking_; }

    // Version comparison, candidate first: dotted numbers, empty pieces dropped, a piece that is not
    // an optionally signed decimal 64-bit number counts as 0, missing places count as 0.
    static bool isNewer(std::string_view candidate, std::string_view current);

    // The alerts, as shown.
    static UpdateAlert availableAlert(const AppRelease& release, std::string_view currentVersion);
    static UpdateAlert upToDateAlert(std::string_view currentVersion);
    static UpdateAlert failureAlert(std::string_view siteHost);
    // The host name of an http(s) URL ("norvale.app"); empty when there is none.
    static std::string hostName(std::string_view url);

private:
    UpdateChecker(std::shared_ptr<HttpSession> session, std::shared_ptr<MainQueue> mainQueue,
                  std::shared_ptr<UpdateAlerts> alerts, std::function<void(const std::string&)> openURL, Options options);
    void finish(std::optional<AppRelease> release);

    std::shared_ptr<HttpSession> session_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::shared_ptr<UpdateAlerts> alerts_;
    std::function<void(const std::string&)> openURL_;
    Options options_;
    bool isChecking_ = false;
};

}  // namespace norvale
