#pragma once
// The EWMH hints that make a window float the way the approval panels and the edge glow must and
// that Qt has no call for: on every desktop (_NET_WM_DESKTOP 0xFFFFFFFF, _NET_WM_STATE_STICKY),
// above the others, left out of the taskbar and pager, and never given the input focus. Also
// whether a compositing manager runs, which a translucent overlay needs.
//
// Plain xcb on the connection the caller already has (Qt's, on the main thread). Hints on a window
// not yet mapped are set as properties; on a mapped one they are asked of the window manager, as
// EWMH requires.
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

// _NET_WM_DESKTOP's value for "on every desktop".
inline constexpr uint32_t allDesktops = 0xFFFFFFFF;

// Marks `window` sticky, above, skipped by taskbar and pager, on all desktops and refusing focus
// (WM_HINTS input false, WM_TAKE_FOCUS dropped). Flushes the connection.
void makeFloatingWindow(xcb_connection_t* connection, xcb_window_t window);

// The owner of _NET_WM_CM_S<screen>, the compositing manager of that screen, if any.
std::optional<xcb_window_t> compositorOwner(xcb_connection_t* connection, int screen);

// Reading back, for the callers' tests: a window's _NET_WM_DESKTOP, the names of its _NET_WM_STATE
// atoms, and the input field of its WM_HINTS (true when absent, as window managers read it).
std::optional<uint32_t> windowDesktop(xcb_connection_t* connection, xcb_window_t window);
std::vector<std::string> windowStates(xcb_connection_t* connection, xcb_window_t window);
bool windowAcceptsInput(xcb_connection_t* connection, xcb_window_t window);

}  // namespace norvale
