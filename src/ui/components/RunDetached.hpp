#pragma once
// Runs an action a view was handed (finish, close) from a copy, so an action that destroys the
// view, and with it the stored function, does not pull the running function from under itself.
// Does nothing for an empty action. Main thread only.
#include <functional>

namespace norvale {

inline void runDetached(const std::function<void()>& action) {
    if (!action) return;
    const std::function<void()> copy = action;
    copy();
}

}  // namespace norvale
