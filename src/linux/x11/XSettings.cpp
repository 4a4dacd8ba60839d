/*
 * Looks up one integer in the desktop's settings block, which is a property on the window that
 * owns the screen's settings selection. doubleClickInterval() fetches the raw bytes over a
 * short-lived connection, and integer() walks them without touching X.
 */
#include "linux/x11/XSettings.hpp"

#include <X11/Xlib.h>
#include <cstdint>
#include <memory>

#include "linux/x11/X11ErrorTrap.hpp"

namespace norvale {

// Records have variable length, so each one before the wanted one must be stepped over exactly.
// For the 19-byte name Net/DoubleClickTime an integer record takes 4 + 20 + 4 + 4 = 32 bytes. A
// length that runs past the end stops the search.
std::optional<int32_t> XSettings::integer(std::string_view bytes, std::string_view wanted) {
    if (bytes.size() < 12) return std::nullopt;
    const bool bigEndian = bytes[0] == 1;
    size_t at = 0;
    auto read = [&](size_t width) -> std::optional<uint32_t> {
        if (at + width > bytes.size()) return std::nullopt;
        uint32_t value = 0;
        for (size_t i = 0; i < width; ++i) {
            // Takes the most significant byte first in either order: little-endian 13 00 (hex) is
            // read from its second byte back and gives 19.
            uint32_t byte = uint8_t(bytes[at + (bigEndian ? i : width - 1 - i)]);
            value = (value << 8) | byte;
        }
        at += width;
        return value;
    };
    // Rounds up to a multiple of 4: 19 becomes 20, and 20 stays 20.
    auto padded = [](size_t n) { return (n + 3) & ~size_t(3); };
    at = 8;
    auto count = read(4);
    if (!count) return std::nullopt;
    for (uint32_t i = 0; i < *count; ++i) {
        if (at + 4 > bytes.size()) return std::nullopt;
        const uint8_t type = uint8_t(bytes[at]);
        at += 2;
        auto nameLength = read(2);
        if (!nameLength || at + padded(*nameLength) > bytes.size()) return std::nullopt;
        std::string_view name = bytes.substr(at, *nameLength);
        at += padded(*nameLength);
        if (!read(4)) return std::nullopt;  // serial of the last change
        switch (type) {
        case 0: {
            auto value = read(4);
            if (!value) return std::nullopt;
            if (name == wanted) return int32_t(*value);
            break;
        }
        case 1: {
            auto length = read(4);
            if (!length || at + padded(*length) > bytes.size()) return std::nullopt;
            at += padded(*length);
            break;
        }
        case 2:
            if (at + 8 > bytes.size()) return std::nullopt;
            at += 8;
            break;
        // The size of an unknown type is not known, so nothing after it can be located.
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<double> XSettings::doubleClickInterval(const std::string& name) {
    installX11ErrorHandler();
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(name.empty() ? nullptr : name.c_str()),
                                                        XCloseDisplay);
    if (!display) return std::nullopt;
    Display* d = display.get();
    std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(d));
    Window owner = XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False));
    if (owner == None) return std::nullopt;
    Atom property = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
    // The owner may vanish before its property is read; the trap records that error. Declared
    // after the display, it is destroyed first, while the connection its destructor syncs is still
    // open.
    X11ErrorTrap trap(d);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int rc = XGetWindowProperty(d, owner, property, 0, 65536, False, property, &type, &format, &count, &after, &data);
    if (!trap.sync() || rc != Success || !data) return std::nullopt;
    // Data that is not in 8-bit units becomes an empty string, which integer() rejects as too
    // short.
    std::string bytes(reinterpret_cast<char*>(data), format == 8 ? count : 0);
    XFree(data);
    auto ms = integer(bytes, "Net/DoubleClickTime");
    if (!ms || *ms <= 0) return std::nullopt;
    // Milliseconds to seconds: 400 gives 0.4.
    return *ms / 1000.0;
}

}  // namespace norvale
