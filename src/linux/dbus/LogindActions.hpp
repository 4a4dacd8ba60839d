#pragma once
// The login manager's lock and suspend, on the system bus.
#include <optional>
#include <string>

namespace norvale {

struct LogindActions {
    // Locks the caller's own session; the reason when logind refused or could not be reached.
    static std::optional<std::string> lockSession();
    // Suspends the machine without asking the user for authorization interactively.
    static std::optional<std::string> suspend();
};

}  // namespace norvale
