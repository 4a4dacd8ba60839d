#pragma once
// Keeps the display awake while a signed-in device is connected (when the "keepAwake" setting is on).
#include <cstdint>

#include "services/PowerAssertions.hpp"

namespace norvale {

class KeepAwake {
public:
    explicit KeepAwake(PowerAssertions& assertions) : assertions_(assertions) {}
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    // Setting the state already reached does nothing, so there is never a second assertion.
    void set(bool on);
    bool isHeld() const { return isHeld_; }
    uint32_t assertion() const { return assertion_; }

private:
    PowerAssertions& assertions_;
    uint32_t assertion_ = 0;
    bool isHeld_ = false;
};

}  // namespace norvale
