#include "services/ReachableKeeper.hpp"

namespace norvale {

ReachableKeeper::ReachableKeeper(PowerAssertions& assertions, PowerSourceWatching& powerSource)
    : assertions_(assertions), powerSource_(powerSource), self_(std::make_shared<ReachableKeeper*>(this)) {
    std::weak_ptr<ReachableKeeper*> weak = self_;
    watch_ = powerSource_.watch([weak] {
        if (auto keeper = weak.lock()) (*keeper)->update();
    });
}

ReachableKeeper::~ReachableKeeper() {
    watch_.reset();
    self_.reset();
    if (isHeld_) assertions_.release(assertion_);
}

void ReachableKeeper::setMode(StayReachable mode) {
    mode_ = mode;
    update();
}

void ReachableKeeper::update() {
    bool hold = mode_ == StayReachable::always || (mode_ == StayReachable::onPower && onPowerAdapter());
    if (hold && !isHeld_) {
        auto made = assertions_.create(PowerAssertionType::preventUserIdleSystemSleep,
                                       "Ombrelune: staying reachable for your devices");
        isHeld_ = made.has_value();
        if (made) assertion_ = *made;
    } else if (!hold && isHeld_) {
        assertions_.release(assertion_);
        isHeld_ = false;
    }
    if (onChange) onChange();
}

}  // namespace norvale
