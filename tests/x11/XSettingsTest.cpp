/*
 * Checks the reading of an integer setting at two levels: from a settings block built here, then
 * through an X server where the test itself plays the settings daemon. The block carries
 * milliseconds, while the interval read through the server is in seconds.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "linux/x11/XSettings.hpp"
#include "support/TestServers.hpp"

using namespace norvale;

namespace {

// Settings in the little-endian wire form: a string, a colour, then the integer.
std::string settingsBytes(int32_t doubleClickMs) {
    // Byte order 0 with three pad bytes, serial 7, then the number of settings, which must match
    // the three records added below.
    std::string b = {0, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0};
    auto u16 = [&](uint16_t v) { b += char(v & 0xff); b += char(v >> 8); };
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xff); };
    // Pads to a multiple of 4: 13 characters get 3 zeros, and the outer modulo keeps an aligned
    // name from getting 4.
    auto name = [&](const std::string& n) { u16(uint16_t(n.size())); b += n; b.append((4 - n.size() % 4) % 4, '\0'); };
    b += char(1); b += '\0'; name("Net/ThemeName"); u32(0); u32(5); b += "Adw"; b += "ai"; b.append(3, '\0');
    b += char(2); b += '\0'; name("Gtk/Color"); u32(0); u32(0); u32(0);
    b += char(0); b += '\0'; name("Net/DoubleClickTime"); u32(0); u32(uint32_t(doubleClickMs));
    return b;
}

}  // namespace

TEST(XSettings, ReadsTheDoubleClickTimeOfTheSettingsOwner) {
    EXPECT_EQ(XSettings::integer(settingsBytes(250), "Net/DoubleClickTime"), 250);
    EXPECT_EQ(XSettings::integer(settingsBytes(250), "Net/Other"), std::nullopt);
    std::string cut = settingsBytes(250);
    // Leaves only two of the value's four bytes.
    cut.resize(cut.size() - 2);
    EXPECT_EQ(XSettings::integer(cut, "Net/DoubleClickTime"), std::nullopt);

    test::XServer server;
    EXPECT_EQ(XSettings::doubleClickInterval(server.display()), std::nullopt);  // no settings daemon
    Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom property = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
    std::string bytes = settingsBytes(320);
    XChangeProperty(d, owner, property, property, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    // Claimed after the property is set, so whoever finds the owner finds its settings too.
    XSetSelectionOwner(d, XInternAtom(d, "_XSETTINGS_S0", False), owner, CurrentTime);
    XSync(d, False);
    EXPECT_EQ(XSettings::doubleClickInterval(server.display()), 0.32);
    XCloseDisplay(d);
}
