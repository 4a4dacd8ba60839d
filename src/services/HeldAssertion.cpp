#include "services/HeldAssertion.hpp"

namespace norvale {

void HeldAssertion::set(bool held) {
    if (held && !isHeld_) {
        auto made = assertions_.create(type_, name_);
        isHeld_ = made.has_value();
        if (made) id_ = *made;
    } else if (!held && isHeld_) {
        assertions_.release(id_);
        isHeld_ = false;
    }
}

}  // namespace norvale
