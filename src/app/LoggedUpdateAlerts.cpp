#include "app/LoggedUpdateAlerts.hpp"

#include "kit/Log.hpp"

namespace norvale {

namespace {

const Logger log("app");

// Whole (the checker has cut it already), with every control, direction mark included, escaped.
std::string escaped(std::string_view text) { return peerValue(text, text.size()); }

}  // namespace

std::string LoggedUpdateAlerts::line(const UpdateAlert& alert) {
    return "update check: " + escaped(alert.messageText) + " — " + escaped(alert.informativeText);
}

void LoggedUpdateAlerts::show(const UpdateAlert& alert, std::function<void(std::optional<size_t>)> closed) {
    log.notice(line(alert));
    closed(std::nullopt);
}

}  // namespace norvale
