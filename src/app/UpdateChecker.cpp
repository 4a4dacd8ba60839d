/*
 * Fetches the latest release, compares its version with the running one and shows one of three
 * alerts. checkForUpdates() sets isChecking_ and starts the transfer; the reply is decoded on the
 * worker thread and posted to the main queue, where finish() picks the alert. The flag is cleared
 * only when that alert closes. The callbacks hold the checker weakly, so it can go away at any
 * stage, and the button indexes tested in finish() must match the button order in the alert
 * builders.
 */
#include "app/UpdateChecker.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "app/BackendAPI.hpp"
#include "app/UnicodeText.hpp"
#include "config/ProductInfo.hpp"
#include "kit/Ascii.hpp"
#include "kit/Utf8.hpp"
#include "kit/URLParts.hpp"

namespace norvale {

namespace {

// A null member counts as missing, while a member of another type throws, even for a field the
// release could do without.
std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw AppRelease::DecodeError(std::string("\"") + key + "\" is not a string");
    return it->get<std::string>();
}

// Checks the form first, since from_chars alone would accept the leading digits of "12a". That
// piece gives 0, and so do a lone sign and a number too large for 64 bits.
int64_t versionPiece(std::string_view piece) {
    std::string_view digits = piece;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    // from_chars takes a minus sign but no plus sign, so the plus is removed before the
    // conversion.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    int64_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    return error == std::errc() && end == piece.data() + piece.size() ? value : 0;
}

std::vector<int64_t> versionPieces(std::string_view version) {
    std::vector<int64_t> pieces;
    size_t start = 0;
    // A version ending without a dot has its last piece end at size(); start then becomes size() +
    // 1, which ends the loop. An empty version gives no pieces.
    while (start <= version.size()) {
        size_t dot = version.find('.', start);
        if (dot == std::string_view::npos) dot = version.size();
        // Two dots in a row add nothing, so "1..2" gives 1 and 2, not 1, 0 and 2.
        if (dot > start) pieces.push_back(versionPiece(version.substr(start, dot - start)));
        start = dot + 1;
    }
    return pieces;
}

}  // namespace

AppRelease AppRelease::decode(std::string_view body) {
    // Exceptions are off, so a body that is not JSON comes back as a discarded value and fails the
    // object test, which reports it as a DecodeError like the other faults.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) throw DecodeError("the release is not a JSON object");
    AppRelease release;
    release.product = optionalString(json, "product");
    auto version = optionalString(json, "version");
    auto link = optionalString(json, "downloadUrl");
    if (!version) throw DecodeError("the release has no version");
    if (!link) throw DecodeError("the release has no download link");
    if (link->size() > URLParts::maxLinkBytes) throw DecodeError("the download link is too long");
    // hostName() is empty for any scheme but http and https, so this one test refuses both other
    // schemes and links without a host.
    if (!ProductInfo::isURL(*link) || UpdateChecker::hostName(*link).empty())
        throw DecodeError("the download link is not a web address");
    release.version = *version;
    release.downloadUrl = *link;
    release.build = optionalString(json, "build");
    release.notes = optionalString(json, "notes");
    release.minimumOS = optionalString(json, "minimumOS");
    // Compared as an optional, so a release that names no product is refused as well.
    if (release.product != std::optional<std::string>("ombrelune")) throw DecodeError("the release is for another product");
    return release;
}

UpdateChecker::Options UpdateChecker::Options::standard() {
    return Options{BackendAPI::baseURL(), ProductInfo::version(), ProductInfo::downloadURL(),
                   hostName(ProductInfo::siteDownloadURL)};
}

std::shared_ptr<UpdateChecker> UpdateChecker::make(std::shared_ptr<HttpSession> session,
                                                   std::shared_ptr<MainQueue> mainQueue,
                                                   std::shared_ptr<UpdateAlerts> alerts,
                                                   std::function<void(const std::string&)> openURL, Options options) {
    // The constructor is private, which rules out make_shared. The object must be owned by a
    // shared_ptr, or weak_from_this() would give pointers that never lock and each reply would be
    // dropped.
    return std::shared_ptr<UpdateChecker>(new UpdateChecker(std::move(session), std::move(mainQueue), std::move(alerts),
                                                            std::move(openURL), std::move(options)));
}

UpdateChecker::UpdateChecker(std::shared_ptr<HttpSession> session, std::shared_ptr<MainQueue> mainQueue,
                             std::shared_ptr<UpdateAlerts> alerts, std::function<void(const std::string&)> openURL,
                             Options options)
    : session_(std::move(session)),
      mainQueue_(std::move(mainQueue)),
      alerts_(std::move(alerts)),
      openURL_(std::move(openURL)),
      options_(std::move(options)) {}

void UpdateChecker::checkForUpdates() {
    if (isChecking_) return;
    // Needs no lock, as the flag is read and written on the main queue alone.
    isChecking_ = true;
    HttpSession::Request request;
    request.method = "GET";
    request.url = BackendAPI::endpoint(options_.baseURL, "/api/app/latest") + "?product=ombrelune";
    request.idleTimeout = options_.idleTimeout;
    request.totalTimeout = options_.totalTimeout;
    std::weak_ptr<UpdateChecker> weak = weak_from_this();
    // Captured by itself so that the worker thread can post without touching the checker; the weak
    // pointer is locked only on the main queue.
    auto mainQueue = mainQueue_;
    session_->perform(std::move(request), [weak, mainQueue](std::optional<HttpSession::Reply> reply) {
        // Only an exact 200 carries a release; the cause of any failure is neither shown nor logged.
        std::optional<AppRelease> release;
        if (reply && reply->status == 200) {
            try {
                // A DecodeError leaves release absent, so a bad body and a failed transfer reach
                // finish() in the same form.
                release = AppRelease::decode(reply->body);
            } catch (const AppRelease::DecodeError&) {
            }
        }
        mainQueue->post([weak, release = std::move(release)] {
            if (auto self = weak.lock()) self->finish(release);
        });
    });
}

void UpdateChecker::finish(std::optional<AppRelease> release) {
    std::weak_ptr<UpdateChecker> weak = weak_from_this();
    // Each alert below must call this whichever way it closes. If one did not, isChecking_ would
    // stay true and all later checks would be ignored.
    auto done = [weak] {
        if (auto self = weak.lock()) self->isChecking_ = false;
    };
    if (!release) {
        alerts_->show(failureAlert(options_.siteHost), [weak, done](std::optional<size_t> chosen) {
            auto self = weak.lock();
            // Index 1 is the "Open" button of failureAlert(). An alert closed without a choice
            // gives an absent value, which equals no index.
            if (self && chosen == 1u) self->openURL_(self->options_.downloadPageURL);
            done();
        });
        return;
    }
    // A release older than the running version also lands here, so the user is never offered a
    // step back.
    if (!isNewer(release->version, options_.currentVersion)) {
        alerts_->show(upToDateAlert(options_.currentVersion), [done](std::optional<size_t>) { done(); });
        return;
    }
    // The link is copied into the callback, because release is gone by the time the user answers.
    // Index 0 is the "Download" button.
    alerts_->show(availableAlert(*release, options_.currentVersion),
                  [weak, done, link = release->downloadUrl](std::optional<size_t> chosen) {
                      auto self = weak.lock();
                      if (self && chosen == 0u) self->openURL_(link);
                      done();
                  });
}

bool UpdateChecker::isNewer(std::string_view candidate, std::string_view current) {
    auto a = versionPieces(candidate);
    auto b = versionPieces(current);
    // Compares place by place as numbers, and the first difference decides: "1.10" is newer than
    // "1.9" because 10 > 9. "1.2" and "1.2.0" are equal, and so are "1.2.0-beta" and "1.2.0",
    // since "0-beta" counts as 0; equal versions are not newer.
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        int64_t x = i < a.size() ? a[i] : 0;
        int64_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

UpdateAlert UpdateChecker::availableAlert(const AppRelease& release, std::string_view currentVersion) {
    std::string info;
    if (release.notes) {
        // Trimmed before the cut, so that blanks at the start do not use up the allowed length.
        // Notes of blanks only are left out, and the text then starts with "You have".
        auto notes = UnicodeText::trimmed(*release.notes);
        // Isolated after the cut, so no closing mark is cut off.
        if (!notes.empty()) info = UnicodeText::isolated(utf8::shortened(notes, shownNotesChars)) + "\n\n";
    }
    info += "You have " + std::string(currentVersion) +
            ". Download the new version and install it over this one with your package manager or software "
            "center, then quit and start again. Your paired devices and settings stay right where they are.";
    // The version is cut before oneLine() for the same reason as the notes: a cut made afterwards
    // could remove the closing isolate mark.
    return UpdateAlert{UpdateAlert::Style::informational,
                       "Ombrelune " + UnicodeText::oneLine(utf8::shortened(release.version, shownVersionChars)) +
                           " is available",
                       info,
                       {"Download", "Later"}};
}

UpdateAlert UpdateChecker::upToDateAlert(std::string_view currentVersion) {
    return UpdateAlert{UpdateAlert::Style::informational, "You’re up to date",
                       "Ombrelune " + std::string(currentVersion) + " is the newest version.", {"OK"}};
}

UpdateAlert UpdateChecker::failureAlert(std::string_view siteHost) {
    // "OK" stands first and is thus the default, so a quick confirmation opens no browser.
    // Changing the order means changing the index in finish().
    return UpdateAlert{UpdateAlert::Style::warning, "Couldn’t check for updates",
                       "Check your internet connection and try again, or download the latest Ombrelune from " +
                           std::string(siteHost) + ".",
                       {"OK", "Open " + std::string(siteHost)}};
}

std::string UpdateChecker::hostName(std::string_view url) {
    auto parts = URLParts::parse(url);
    if (!parts || !parts->host) return {};
    // Schemes do not depend on case, so "HTTPS" passes too; the host is returned just as the
    // parser gives it.
    auto scheme = ascii::lowered(parts->scheme);
    return scheme == "http" || scheme == "https" ? *parts->host : std::string();
}

}  // namespace norvale
