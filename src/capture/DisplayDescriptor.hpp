#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "kit/Geometry.hpp"
#include "kit/ExtendSide.hpp"

namespace norvale {

// One display as the host lists it: identified by `id`, compared by value over every field.
struct DisplayDescriptor {
    uint32_t id = 0;
    std::string name;
    // In points, relative to the main display's top-left corner.
    Rect bounds;
    int pixelWidth = 0;
    int pixelHeight = 0;
    bool isMain = false;
    // Only the debug display: listed, never captured (its placeholder card is streamed instead).
    bool isVirtual = false;
    // A display this host created for a device.
    bool isExtended = false;
    // For an extended display, the side of its reference display it lies on.
    std::optional<ExtendSide> side;

    bool operator==(const DisplayDescriptor&) const = default;
};

}  // namespace norvale
