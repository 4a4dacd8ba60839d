#pragma once
// What the extended-display service needs from the platform: making a display of a given size
// appear, changing its mode, and moving displays. On X11 a display is a spare RandR output turned
// on with a mode of its own, or an outputless RandR monitor.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/ExtendPlacement.hpp"
#include "kit/Geometry.hpp"

namespace norvale {

struct VirtualDisplayMode {
    int64_t width = 0;  // points
    int64_t height = 0;
    int64_t pixelWidth = 0;
    bool operator==(const VirtualDisplayMode&) const = default;
};

struct VirtualDisplaySettings {
    bool hiDPI = false;
    struct Mode {
        int64_t width = 0;  // points
        int64_t height = 0;
        double refreshRate = 60;
        bool operator==(const Mode&) const = default;
    };
    std::vector<Mode> modes;
    bool operator==(const VirtualDisplaySettings&) const = default;
};

struct VirtualDisplayDescriptor {
    std::string name;
    int64_t maxPixelsWide = 0;
    int64_t maxPixelsHigh = 0;
    Size sizeInMillimeters;
    uint32_t vendorID = 0;
    uint32_t productID = 0;
    uint32_t serialNumber = 0;
    // Called, from any thread, with the display's id when the system ends the display on its own.
    std::function<void(uint32_t)> terminationHandler;
};

// One display made by the backend; destroying it makes the display disappear. Used on the main queue.
class VirtualDisplay {
public:
    virtual ~VirtualDisplay() = default;
    virtual uint32_t id() const = 0;
    virtual bool apply(const VirtualDisplaySettings& settings) = 0;
    virtual std::optional<VirtualDisplayMode> currentMode() = 0;
    // Every mode on offer, in the system's order.
    virtual std::vector<VirtualDisplayMode> modes() = 0;
    // Switches to `mode`; 0 on success, else the system's error.
    virtual int selectMode(const VirtualDisplayMode& mode) = 0;
    // Its current size in the arrangement's units.
    virtual Size boundsSize() = 0;
};

class VirtualDisplayBackend {
public:
    struct MoveOutcome {
        bool begun = true;  // false: the configuration could not even be started
        int result = 0;     // 0 on success
    };

    virtual ~VirtualDisplayBackend() = default;
    virtual bool isAvailable() = 0;
    // Absent when the system made no display.
    virtual std::unique_ptr<VirtualDisplay> create(const VirtualDisplayDescriptor& descriptor) = 0;
    // The bounds of every active display; empty on failure.
    virtual DisplayArrangement arrangement() = 0;
    virtual std::optional<uint32_t> mainDisplayID() = 0;
    // Moves the displays to the given origins in one configuration, for this login session only.
    virtual MoveOutcome move(const std::map<uint32_t, Point>& origins) = 0;
};

}  // namespace norvale
