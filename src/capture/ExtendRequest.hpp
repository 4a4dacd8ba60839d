#pragma once
// What a device asks for when it wants to become an extra screen.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "kit/ExtendSide.hpp"

namespace norvale {

struct ExtendRequest {
    int64_t session = 0;   // the asking session owns the display
    std::string deviceID;  // displays are kept per device, matched without regard to case
    std::string name;      // becomes the display's name
    int64_t width = 0;     // points
    int64_t height = 0;
    bool hiDPI = false;
    std::optional<ExtendSide> side;  // absent: leave it where the system puts it

    // A size in points enlarged so that its shorter side is at least 525 points and, for sizes
    // whose longer side is at most 800, the longer side at least 800. Larger sizes come back as they are.
    static std::pair<int64_t, int64_t> retinaSize(double width, double height);

    bool operator==(const ExtendRequest&) const = default;
};

}  // namespace norvale
