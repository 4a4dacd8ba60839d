#pragma once
// A root-window read shows every window, so the screen source hides the windows registered under
// "approval" itself: it looks up where each one is on the root window and fills that rectangle of
// the captured image with one flat colour, before the frame leaves the capture thread. The edge
// glow is not hidden this way; it stays visible in the stream.
//
// Runs on the capture thread with the capture's own X connection.
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace norvale {

struct RootRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const RootRect&) const = default;
};

// Where the viewable windows among `windows` lie on the root window (borders included). A window
// that is unmapped, destroyed or not a window at all is left out.
std::vector<RootRect> viewableWindowRects(Display* display, const std::set<uint32_t>& windows);

// Fills the parts of `rects` that fall inside `area` (root coordinates) of a 32-bit image of that
// area with `argb`.
void fillRects(uint8_t* pixels, size_t stride, const RootRect& area, const std::vector<RootRect>& rects,
               uint32_t argb);

// The windows of the "approval" group painted over in an image of `area` of the root window.
void maskExcludedWindows(Display* display, uint8_t* pixels, size_t stride, const RootRect& area);

}  // namespace norvale
