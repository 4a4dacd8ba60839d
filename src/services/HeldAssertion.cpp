/*
 * Turns a wish to hold into at most one created assertion, and records in failure_ why a creation
 * failed; a further set(true) then tries again.
 */
#include "services/HeldAssertion.hpp"

namespace norvale {

void HeldAssertion::set(bool held) {
    if (held && !isHeld_) {
        failure_.clear();
        auto made = assertions_.create(type_, name_, &failure_);
        isHeld_ = made.has_value();
        if (made)
            id_ = *made;
        else if (failure_.empty())
            failure_ = "the system refused";
    } else if (!held) {
        if (isHeld_) assertions_.release(id_);
        isHeld_ = false;
        failure_.clear();
    }
}

}  // namespace norvale
