/*
 * Turns RandR's monitor list into MonitorReading values, adding the connector and EDID name of
 * each monitor's first output. readRandRMonitors() picks between that list and the root window by
 * the version check, and findRandRMonitor() repeats the full reading for each lookup. An output
 * that cannot be queried leaves its names empty but its monitor stays listed.
 */
#include "linux/x11/RandRMonitors.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include "linux/x11/X11ErrorTrap.hpp"

namespace norvale {

namespace {

std::optional<std::string> edidName(Display* display, RROutput output) {
    // True looks the atom up without creating it; if it does not exist, no output can have the
    // property.
    Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
    if (edidAtom == None) return std::nullopt;
    Atom type;
    int format;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    X11ErrorTrap trap(display);
    // The length counts 32-bit units, so 64 asks for at most 256 bytes: the 128-byte EDID base
    // block and one extension.
    int status = XRRGetOutputProperty(display, output, edidAtom, 0, 64, False, False, AnyPropertyType, &type,
                                      &format, &count, &remaining, &data);
    std::optional<std::string> name;
    if (status == Success && data && format == 8)
        name = DisplayQuery::edidMonitorName(ByteView(data, count));
    if (data) XFree(data);
    return name;
}

}  // namespace

bool hasRandRMonitors(Display* display) {
    int eventBase, errorBase, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) return false;
    if (!XRRQueryVersion(display, &major, &minor)) return false;
    // 1.4 fails, while 1.5 and 2.0 pass.
    return major > 1 || (major == 1 && minor >= 5);
}

std::vector<MonitorReading> readRandRMonitors(Display* display) {
    Window root = DefaultRootWindow(display);
    std::vector<MonitorReading> readings;
    if (!hasRandRMonitors(display)) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, root, &attributes))
            readings.push_back({uint32_t(root), 0, 0, attributes.width, attributes.height, true, {}, std::nullopt});
        return readings;
    }
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (!monitors) return readings;
    // The Current variant returns what the server already knows, without the slow probing of
    // outputs.
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        MonitorReading r;
        r.id = uint32_t(m.name);
        r.x = m.x;
        r.y = m.y;
        r.width = m.width;
        r.height = m.height;
        r.isPrimary = m.primary;
        if (m.noutput > 0 && resources) {
            // The output may disappear between the two requests, which is an X error and not just
            // a null reply.
            X11ErrorTrap trap(display);
            if (XRROutputInfo* info = XRRGetOutputInfo(display, resources, m.outputs[0])) {
                r.connector.assign(info->name, size_t(info->nameLen));
                XRRFreeOutputInfo(info);
            }
            r.edidName = edidName(display, m.outputs[0]);
        }
        readings.push_back(std::move(r));
    }
    if (resources) XRRFreeScreenResources(resources);
    XRRFreeMonitors(monitors);
    return readings;
}

std::optional<MonitorReading> findRandRMonitor(Display* display, uint32_t id) {
    for (auto& m : readRandRMonitors(display))
        if (m.id == id) return m;
    return std::nullopt;
}

}  // namespace norvale
