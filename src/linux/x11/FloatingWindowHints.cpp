/*
 * Sets the X11 properties that keep a window above others, on all desktops, out of the taskbar and
 * pager and without focus, and reads such properties back. The helpers each send one request and
 * wait for its reply, so every call is a round trip to the server. They turn a failed request into
 * an empty or none value, which the public functions pass on as absent or default results. No
 * state is kept besides the caller's connection.
 */
#include "linux/x11/FloatingWindowHints.hpp"

#include <algorithm>
#include <cstring>

#include "linux/x11/EwmhMessage.hpp"
#include "linux/x11/XcbReply.hpp"

namespace norvale {

namespace {

// The 0 asks the server to create an unknown atom, so none comes back only when the request itself
// fails.
xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string atomName(xcb_connection_t* c, xcb_atom_t a) {
    XcbReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr));
    if (!reply) return {};
    // The name in the reply is not null-terminated, so its length has to be passed.
    return std::string(xcb_get_atom_name_name(reply.get()), size_t(xcb_get_atom_name_name_length(reply.get())));
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
    XcbReply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

bool isMapped(xcb_connection_t* c, xcb_window_t window) {
    XcbReply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    // A window that is mapped inside an unmapped parent counts as mapped too; one that is gone
    // does not.
    return reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
}

// Reads at most 1024 four-byte units, that is 4096 bytes. If the property has another type, the
// reply carries no value and cardinals gives an empty list.
XcbReply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                            xcb_atom_t type) {
    return XcbReply<xcb_get_property_reply_t>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr));
}

// Copies the values, so the result outlives the reply, which callers often pass as a temporary. A
// missing property has format 0 and gives an empty list. The value length is in bytes, hence the
// division.
std::vector<uint32_t> cardinals(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32) return {};
    auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    return {data, data + xcb_get_property_value_length(reply) / 4};
}

// ICCCM WM_HINTS: flags, input, initial state, icon pixmap, icon window, icon x, icon y, icon mask,
// window group. Bit 0 of flags says the input field is set.
constexpr uint32_t inputHint = 1;

}  // namespace

void makeFloatingWindow(xcb_connection_t* c, xcb_window_t window) {
    xcb_window_t root = rootOf(c, window);
    xcb_atom_t netState = atom(c, "_NET_WM_STATE");
    xcb_atom_t netDesktop = atom(c, "_NET_WM_DESKTOP");
    const xcb_atom_t states[] = {atom(c, "_NET_WM_STATE_STICKY"), atom(c, "_NET_WM_STATE_ABOVE"),
                                 atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};

    // Never focused: the input hint off, and no WM_TAKE_FOCUS offered.
    auto hints = property(c, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
    std::vector<uint32_t> fields = cardinals(hints.get());
    // Pads short or missing hints to the nine fields and keeps what the window had set. Flags of 2
    // become 3, so the other hints stay valid while the input field is now declared and off.
    fields.resize(std::max<size_t>(fields.size(), 9), 0);
    fields[0] |= inputHint;
    fields[1] = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        uint32_t(fields.size()), fields.data());
    xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    xcb_atom_t takeFocus = atom(c, "WM_TAKE_FOCUS");
    auto offered = cardinals(property(c, window, protocols, XCB_ATOM_ATOM).get());
    // The property is written back only if WM_TAKE_FOCUS was in it; other protocols stay offered.
    if (std::erase(offered, takeFocus) > 0)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, uint32_t(offered.size()),
                            offered.data());

    // Once a window is mapped, the window manager owns its state and has to be asked by message.
    // Before that, the client writes the properties itself and the window manager reads them on
    // mapping.
    if (isMapped(c, window)) {
        constexpr uint32_t add = 1;  // _NET_WM_STATE_ADD
        sendEwmhMessage(c, root, window, netDesktop, {allDesktops, 2});
        // One state message carries at most two states, so the four need two messages.
        sendEwmhMessage(c, root, window, netState, {add, states[0], states[1], 2});
        sendEwmhMessage(c, root, window, netState, {add, states[2], states[3], 2});
    } else {
        // States already present are kept and only the missing ones appended, so a second call
        // adds no duplicates.
        auto current = cardinals(property(c, window, netState, XCB_ATOM_ATOM).get());
        for (xcb_atom_t s : states)
            if (std::find(current.begin(), current.end(), s) == current.end()) current.push_back(s);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, netState, XCB_ATOM_ATOM, 32, uint32_t(current.size()),
                            current.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, netDesktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    }
    // xcb queues requests locally; without the flush the last ones could stay unsent.
    xcb_flush(c);
}

// A compositing manager announces itself by owning a selection named after the screen,
// _NET_WM_CM_S0 for screen 0. No owner means no compositor.
std::optional<xcb_window_t> compositorOwner(xcb_connection_t* c, int screen) {
    xcb_atom_t selection = atom(c, "_NET_WM_CM_S" + std::to_string(screen));
    XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    if (!reply || reply->owner == XCB_WINDOW_NONE) return std::nullopt;
    return reply->owner;
}

std::optional<uint32_t> windowDesktop(xcb_connection_t* c, xcb_window_t window) {
    auto values = cardinals(property(c, window, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL).get());
    if (values.empty()) return std::nullopt;
    return values[0];
}

std::vector<std::string> windowStates(xcb_connection_t* c, xcb_window_t window) {
    std::vector<std::string> names;
    // Keeps the property's order and asks the server once per atom; a name that cannot be read
    // becomes an empty string.
    for (uint32_t a : cardinals(property(c, window, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM).get()))
        names.push_back(atomName(c, a));
    return names;
}

bool windowAcceptsInput(xcb_connection_t* c, xcb_window_t window) {
    auto fields = cardinals(property(c, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS).get());
    // Missing hints or a clear input flag count as accepting input. After makeFloatingWindow the
    // flag is set and the field is 0, so the answer is false.
    if (fields.size() < 2 || !(fields[0] & inputHint)) return true;
    return fields[1] != 0;
}

}  // namespace norvale
