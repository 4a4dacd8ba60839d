#pragma once
// Keeps the display awake while a signed-in device is connected (when the "keepAwake" setting is on).
// Used on the main queue by the application model.
#include <cstdint>

#include "services/HeldAssertion.hpp"

namespace norvale {

class KeepAwake {
public:
    explicit KeepAwake(PowerAssertions& assertions)
        : held_(assertions, PowerAssertionType::preventUserIdleDisplaySleep, "Ombrelune: a device is connected") {}

    // Setting the state already reached does nothing, so there is never a second assertion.
    void set(bool on) { held_.set(on); }
    bool isHeld() const { return held_.isHeld(); }
    uint32_t assertion() const { return held_.id(); }

private:
    HeldAssertion held_;
};

}  // namespace norvale
