#pragma once
// The update check's alerts without views: each alert becomes one log line and closes at once with
// no choice made, so nothing is opened. Texts from the back end are logged as plain text with every
// control character and direction control escaped, so a release note cannot forge further log lines
// or reorder its own. Main queue.
#include <string>
#include <string_view>

#include "app/UpdateChecker.hpp"

namespace norvale {

class LoggedUpdateAlerts final : public UpdateAlerts {
public:
    void show(const UpdateAlert& alert, std::function<void(std::optional<size_t> chosen)> closed) override;

    // The line logged for an alert.
    static std::string line(const UpdateAlert& alert);
};

}  // namespace norvale
