#pragma once
#include <cstdint>

namespace norvale {

// A Mac virtual key code with the modifier flags to add to the device's own to type it.
struct KeyResolution {
    uint16_t keyCode = 0;
    uint64_t extraFlags = 0;
    bool operator==(const KeyResolution&) const = default;
};

}  // namespace norvale
