#pragma once
// One reading of the X screen's RandR 1.5 monitors, in the server's order. A monitor's id is the
// atom of its name ("DUMMY1", "HDMI-1", or the name given to an outputless monitor): atoms live
// as long as the X server, so ids stay stable across layout changes.
#include <X11/Xlib.h>

#include <optional>
#include <vector>

#include "capture/DisplayQuery.hpp"

namespace norvale {

// Whether the server speaks RandR 1.5, which has monitors.
bool hasRandRMonitors(Display* display);

// Monitors with their root-window rectangles. Without RandR 1.5 the whole root window is one
// monitor, identified by the root window's id.
std::vector<MonitorReading> readRandRMonitors(Display* display);

// The monitor with that id in a fresh reading.
std::optional<MonitorReading> findRandRMonitor(Display* display, uint32_t id);

}  // namespace norvale
