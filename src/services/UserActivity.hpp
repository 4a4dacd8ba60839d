#pragma once
// Tells the desktop that the user is active, as if a key had been pressed, so a screen that was
// about to dim stays on when a device signs in. The platform layer implements it (on Linux the
// session's screen saver); main queue.
#include <string_view>

namespace norvale {

class UserActivity {
public:
    virtual ~UserActivity() = default;
    // `reason` names why, for the log; failures are logged and otherwise ignored.
    virtual void declare(std::string_view reason) = 0;
};

}  // namespace norvale
