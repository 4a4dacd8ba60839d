#include "linux/x11/ExcludedWindowMask.hpp"

#include <algorithm>

#include "capture/CaptureExclusions.hpp"
#include "linux/x11/X11ErrorTrap.hpp"

namespace norvale {

namespace {

// A neutral dark grey: reads as "something is hidden here" on light and dark desktops alike.
constexpr uint32_t maskColour = 0xFF2B2B2E;

}  // namespace

std::vector<RootRect> viewableWindowRects(Display* display, const std::set<uint32_t>& windows) {
    std::vector<RootRect> rects;
    Window root = DefaultRootWindow(display);
    // A registered window may be gone by now: its error must neither reach the log nor stop us.
    X11ErrorTrap trap(display);
    for (uint32_t id : windows) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, Window(id), &attributes) || attributes.map_state != IsViewable) continue;
        int x = 0, y = 0;
        Window child = 0;
        // Translate the outer corner, border included, since the border is drawn too.
        if (!XTranslateCoordinates(display, Window(id), root, -attributes.border_width, -attributes.border_width, &x,
                                   &y, &child))
            continue;
        rects.push_back({x, y, attributes.width + 2 * attributes.border_width,
                         attributes.height + 2 * attributes.border_width});
    }
    return rects;
}

void fillRects(uint8_t* pixels, size_t stride, const RootRect& area, const std::vector<RootRect>& rects,
               uint32_t argb) {
    for (const auto& r : rects) {
        int left = std::max(r.x, area.x) - area.x;
        int top = std::max(r.y, area.y) - area.y;
        int right = std::min(r.x + r.width, area.x + area.width) - area.x;
        int bottom = std::min(r.y + r.height, area.y + area.height) - area.y;
        for (int y = top; y < bottom; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(pixels + size_t(y) * stride);
            std::fill(row + left, row + std::max(left, right), argb);
        }
    }
}

void maskExcludedWindows(Display* display, uint8_t* pixels, size_t stride, const RootRect& area) {
    auto windows = CaptureExclusions::shared().windowIDs("approval");
    if (windows.empty()) return;
    fillRects(pixels, stride, area, viewableWindowRects(display, windows), maskColour);
}

}  // namespace norvale
