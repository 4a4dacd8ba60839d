/*
 * Holds at most one assertion against display sleep, released by set(false) or by the destructor.
 */
#include "services/KeepAwake.hpp"

namespace norvale {

KeepAwake::~KeepAwake() {
    if (isHeld_) assertions_.release(assertion_);
}

void KeepAwake::set(bool on) {
    if (on && !isHeld_) {
        auto made = assertions_.create(PowerAssertionType::preventUserIdleDisplaySleep,
                                       "Ombrelune: a device is connected");
        // A refused create leaves isHeld_ false, so the next set(true) tries again.
        isHeld_ = made.has_value();
        if (made) assertion_ = *made;
    } else if (!on && isHeld_) {
        assertions_.release(assertion_);
        isHeld_ = false;
    }
}

}  // namespace norvale
