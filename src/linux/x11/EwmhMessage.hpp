#pragma once
// A request to the window manager about a mapped window (its state, desktop, activation, closing):
// EWMH has the client send it to the root window, where the window manager listens for it.
// Any thread that owns the connection.
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace norvale {

inline void sendEwmhMessage(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                            std::array<uint32_t, 5> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

}  // namespace norvale
