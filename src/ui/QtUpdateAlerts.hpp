#pragma once
// The update check's alerts on the desktop: a message box brought to the front, its texts shown as
// plain text (release notes come from the network), its buttons in the alert's order with the first
// as the default. It opens without a nested event loop, so the host keeps serving while it is up.
//
// Main thread only. Owned by the desktop application beside the update checker it serves.
#include "app/UpdateChecker.hpp"

namespace norvale {

class QtUpdateAlerts final : public UpdateAlerts {
public:
    void show(const UpdateAlert& alert, std::function<void(std::optional<size_t> chosen)> closed) override;
};

}  // namespace norvale
