#pragma once
// Turning one reading of the screen layout into the display list: which displays are kept, their
// names, which is main, their bounds relative to the main display, and their order. The platform
// part (RandR on X11) only gathers MonitorReading records.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/DisplayDescriptor.hpp"
#include "capture/VirtualDisplayRegistry.hpp"
#include "kit/Bytes.hpp"

namespace norvale {

struct MonitorReading {
    uint32_t id = 0;
    // In pixels of the root window.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool isPrimary = false;
    // The connector of its first output ("eDP-1", "HDMI-2", "DUMMY0"); empty when it has none.
    std::string connector;
    // The monitor name from the EDID of its first output, if there is one.
    std::optional<std::string> edidName;
};

namespace DisplayQuery {

// Readings in the platform's order to the sorted display list:
// - a monitor whose rectangle equals an earlier kept one's mirrors it and is skipped;
// - main is the primary monitor, else the one at the root origin, else the first;
// - bounds are relative to the main display's top-left corner (one point per pixel);
// - names: the EDID name, else "Built-in Display" for a laptop panel connector, else "Display N",
//   N being the display's position among those kept so far, counted from 1;
// - main first, then ascending left edge, ties in reading order.
std::vector<DisplayDescriptor> describe(const std::vector<MonitorReading>& readings,
                                        const VirtualDisplayRegistry& registry = VirtualDisplayRegistry::shared());

// The monitor name descriptor (tag 0xFC) of an EDID base block, trimmed; absent when there is none.
std::optional<std::string> edidMonitorName(ByteView edid);

// eDP, LVDS and DSI connectors are built-in panels.
bool isBuiltInConnector(const std::string& connector);

}  // namespace DisplayQuery

}  // namespace norvale
