#pragma once
// The update check's alerts on the desktop: the application's themed alert, brought to the front,
// its texts plain text (the version and the release notes come from the network: never markup, and
// no link in them is followed), its buttons in the alert's order with the first as the default. It
// opens without a nested event loop, so the host keeps serving while it is up.
//
// Main thread only. Owned by the desktop application beside the update checker it serves.
#include "app/UpdateChecker.hpp"

namespace norvale {

class QtUpdateAlerts final : public UpdateAlerts {
public:
    void show(const UpdateAlert& alert, std::function<void(std::optional<size_t> chosen)> closed) override;
};

}  // namespace norvale
