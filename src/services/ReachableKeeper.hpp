#pragma once
// Keeps the machine reachable for the devices by preventing idle system sleep, by the "stayReachable"
// mode and the power source: it re-evaluates itself on every power-source change.
#include <cstdint>
#include <functional>
#include <memory>

#include "services/HeldAssertion.hpp"
#include "services/StayReachable.hpp"

namespace norvale {

class ReachableKeeper {
public:
    // Without a power source that can be watched the keeper still works, but does not follow changes.
    ReachableKeeper(PowerAssertions& assertions, PowerSourceWatching& powerSource);
    ~ReachableKeeper();
    ReachableKeeper(const ReachableKeeper&) = delete;
    ReachableKeeper& operator=(const ReachableKeeper&) = delete;

    StayReachable mode() const { return mode_; }
    // Runs update().
    void setMode(StayReachable mode);
    void update();
    bool onPowerAdapter() { return powerSource_.onPowerAdapter(); }

    bool isHeld() const { return held_.isHeld(); }
    // Why the mode wants the machine awake and it is not (no system bus, logind refused); empty
    // otherwise, so that "not held" without it means on battery in the "Plugged in" mode.
    const std::string& failure() const { return held_.failure(); }
    uint32_t assertion() const { return held_.id(); }
    bool followsPowerSource() const { return watch_ != nullptr; }

    // Called at the end of every update(), whether anything changed or not.
    std::function<void()> onChange;

private:
    PowerSourceWatching& powerSource_;
    StayReachable mode_ = StayReachable::off;
    HeldAssertion held_;
    // The power-source notices refer to the keeper through this token, never owning it.
    std::shared_ptr<ReachableKeeper*> self_;
    std::unique_ptr<PowerSourceWatching::Watch> watch_;
};

}  // namespace norvale
