/*
 * Holds the assertion while the mode and the power source call for it; setMode() and the power
 * watch both go through update(), which decides afresh.
 */
#include "services/ReachableKeeper.hpp"

namespace norvale {

ReachableKeeper::ReachableKeeper(PowerAssertions& assertions, PowerSourceWatching& powerSource)
    : powerSource_(powerSource),
      held_(assertions, PowerAssertionType::preventUserIdleSystemSleep, "Ombrelune: staying reachable for your devices"),
      self_(std::make_shared<ReachableKeeper*>(this)) {
    std::weak_ptr<ReachableKeeper*> weak = self_;
    watch_ = powerSource_.watch([weak] {
        if (auto keeper = weak.lock()) (*keeper)->update();
    });
}

ReachableKeeper::~ReachableKeeper() {
    // The watch goes first: once it is gone, no notice can arrive and use a keeper half destroyed.
    watch_.reset();
    self_.reset();
}

void ReachableKeeper::setMode(StayReachable mode) {
    mode_ = mode;
    update();
}

void ReachableKeeper::update() {
    held_.set(mode_ == StayReachable::always || (mode_ == StayReachable::onPower && onPowerAdapter()));
    if (onChange) onChange();
}

}  // namespace norvale
