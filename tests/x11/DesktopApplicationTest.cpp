// The norvale executable as the desktop application on a small desktop (Xvfb, openbox, trayer as an
// XEmbed tray, picom where the glow is wanted): its tray icon, the panel it opens, the approval panel
// a person clicks, the orderly quit by every way a person has (with and without a tray) and the one
// application per state folder, driven with xdotool and watched from the screen.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib names an event type ClientMessage; here that name is the device command.
#undef ClientMessage

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "dbus/MockBus.hpp"
#include "kit/NorvaleJSON.hpp"
#include "support/HostProcess.hpp"
#include "support/SealedPeer.hpp"
#include "support/TestDesktop.hpp"

using namespace norvale;
using namespace std::chrono_literals;

namespace {

constexpr int width = 1280;
constexpr int height = 800;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

// The window's title as a window manager reads it: _NET_WM_NAME (UTF-8), else WM_NAME.
std::string windowName(Display* d, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
        data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (!name.empty()) return name;
    }
    char* plain = nullptr;
    if (XFetchName(d, w, &plain) && plain) {
        name = plain;
        XFree(plain);
    }
    return name;
}

class DesktopApplication : public ::testing::Test {
protected:
    explicit DesktopApplication(bool compositor = false, bool tray = true) : desktop(width, height, compositor) {
        // Windows come and go while the test reads them: a window gone between two requests is an
        // answer, not a reason for Xlib to end the test program (its default handler exits, which left
        // the host running and the program hanging in its exit).
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (tray) desktop.startTray();
        host.environment["DISPLAY"] = desktop.display();
    }

    // Visits every viewable window whose title is exactly `title`, found in the whole window tree (the
    // tray icon lives inside the tray's own window), on a connection of its own.
    void eachViewable(const std::string& title,
                      const std::function<void(Display*, Window, const XWindowAttributes&)>& visit) {
        Display* d = XOpenDisplay(desktop.display().c_str());
        if (!d) return;
        std::vector<Window> pending{DefaultRootWindow(d)};
        while (!pending.empty()) {
            Window w = pending.back();
            pending.pop_back();
            Window rootReturn = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(d, w, &rootReturn, &parent, &children, &count)) {
                pending.insert(pending.end(), children, children + count);
                if (children) XFree(children);
            }
            if (windowName(d, w) != title) continue;
            XWindowAttributes attributes;
            if (XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable) visit(d, w, attributes);
        }
        XSync(d, False);
        XCloseDisplay(d);
    }

    // The viewable windows whose title is exactly `title`, with their place on the screen.
    std::vector<Geometry> windows(const std::string& title) {
        std::vector<Geometry> found;
        eachViewable(title, [&](Display* d, Window w, const XWindowAttributes& attributes) {
            Geometry g{0, 0, attributes.width, attributes.height};
            Window child = 0;
            XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &g.x, &g.y, &child);
            found.push_back(g);
        });
        return found;
    }
    bool shows(const std::string& title) { return !windows(title).empty(); }
    // The main window: the tray icon's window has the same title.
    bool showsMain() {
        auto found = windows("Ombrelune");
        return std::any_of(found.begin(), found.end(), [](const Geometry& g) { return g.width >= 820; });
    }

    // Whether a tooltip shows: a viewable window of the tooltip type among the screen's top windows.
    std::optional<Geometry> tooltip() {
        std::optional<Geometry> found;
        Display* d = XOpenDisplay(desktop.display().c_str());
        if (!d) return found;
        const Atom typeAtom = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
        const Atom tooltipType = XInternAtom(d, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &rootReturn, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i) {
                XWindowAttributes attributes;
                if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) continue;
                Atom type = 0;
                int format = 0;
                unsigned long n = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(d, children[i], typeAtom, 0, 8, False, XA_ATOM, &type, &format, &n, &after,
                                       &data) == Success && data) {
                    const auto* types = reinterpret_cast<const Atom*>(data);
                    for (unsigned long k = 0; k < n; ++k)
                        if (types[k] == tooltipType)
                            found = Geometry{attributes.x, attributes.y, attributes.width, attributes.height};
                    XFree(data);
                }
            }
            if (children) XFree(children);
        }
        XCloseDisplay(d);
        return found;
    }

    // The icon embedded in the tray: the application's small window inside trayer's panel.
    std::optional<Geometry> trayIcon() {
        for (const auto& g : windows("Ombrelune"))
            if (g.width <= 48 && g.height <= 48 && g.y < 24) return g;
        return std::nullopt;
    }
    // The same icon's window, to read its own picture.
    Window trayIconWindow() {
        Window found = 0;
        eachViewable("Ombrelune", [&](Display*, Window w, const XWindowAttributes& attributes) {
            if (attributes.width <= 48 && attributes.height <= 48) found = w;
        });
        return found;
    }

    // The pixels in the area that are the in-use orange, or the orange of a primary button: how many,
    // and their middle on the screen.
    struct Orange {
        long count = 0;
        int x = 0, y = 0;
    };
    Orange orange(const Geometry& area) {
        Orange found;
        Display* d = XOpenDisplay(desktop.display().c_str());
        if (!d) return found;
        XImage* image = XGetImage(d, DefaultRootWindow(d), area.x, area.y, unsigned(area.width), unsigned(area.height),
                                  AllPlanes, ZPixmap);
        long sumX = 0, sumY = 0;
        for (int y = 0; image && y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                unsigned long p = XGetPixel(image, x, y);
                int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
                if (r > 200 && g > 50 && g < 170 && b < 120) sumX += x, sumY += y, ++found.count;
            }
        if (image) XDestroyImage(image);
        XCloseDisplay(d);
        if (found.count) found.x = area.x + int(sumX / found.count), found.y = area.y + int(sumY / found.count);
        return found;
    }
    long orangePixels(const Geometry& area) { return orange(area).count; }

    // The share of a window's own picture that is exactly the colour `rgb` (0xRRGGBB), read from the
    // window itself: under a compositor it keeps its whole picture, whatever covers it.
    double share(Window w, uint32_t rgb) {
        Display* d = XOpenDisplay(desktop.display().c_str());
        if (!d) return 0;
        XWindowAttributes attributes{};
        XImage* image = w && XGetWindowAttributes(d, w, &attributes)
                            ? XGetImage(d, w, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                                        ZPixmap)
                            : nullptr;
        long hits = 0;
        for (int y = 0; image && y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x) hits += (XGetPixel(image, x, y) & 0xFFFFFF) == rgb;
        if (image) XDestroyImage(image);
        XCloseDisplay(d);
        return image ? double(hits) / (double(attributes.width) * attributes.height) : 0;
    }

    void click(int x, int y, int button = 1) {
        desktop.server().run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click",
                              std::to_string(button)});
    }

    // The whole desktop as a person sees it, for looking at: build/…/ui-images/desktop-<name>.png.
    void screenshot(const std::string& name) {
        const std::string folder = NORVALE_BINARY_DIR "/ui-images";
        std::filesystem::create_directories(folder);
        desktop.server().run({"import", "-window", "root", folder + "/desktop-" + name + ".png"});
    }

    bool logSays(const std::string& text) { return host.logText().find(text) != std::string::npos; }

    // What the window manager tells any client, read on a connection of its own: a window property
    // of 32-bit items (empty when there is none).
    std::vector<long> property(Window w, const char* name, Atom type) {
        std::vector<long> values;
        Display* d = XOpenDisplay(desktop.display().c_str());
        if (!d) return values;
        if (!w) w = DefaultRootWindow(d);
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, type, &actual, &format, &count,
                               &after, &data) == Success &&
            data && format == 32)
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data) XFree(data);
        XCloseDisplay(d);
        return values;
    }
    Window activeWindow() {
        auto active = property(0, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return active.empty() ? 0 : Window(active.front());
    }
    // The managed window in front of the others, the tray's panel (a dock, above them all) aside.
    Window frontWindow() {
        auto stacking = property(0, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        Display* d = XOpenDisplay(desktop.display().c_str());
        const long dock = d ? long(XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False)) : 0;
        if (d) XCloseDisplay(d);
        for (auto w = stacking.rbegin(); w != stacking.rend(); ++w) {
            auto types = property(Window(*w), "_NET_WM_WINDOW_TYPE", XA_ATOM);
            if (std::find(types.begin(), types.end(), dock) == types.end()) return Window(*w);
        }
        return 0;
    }
    // Minimized: WM_STATE IconicState, or _NET_WM_STATE_HIDDEN.
    bool minimized(Window w) {
        constexpr long iconicState = 3;
        auto state = property(w, "WM_STATE", AnyPropertyType);
        auto netState = property(w, "_NET_WM_STATE", XA_ATOM);
        Display* d = XOpenDisplay(desktop.display().c_str());
        const long hidden = d ? long(XInternAtom(d, "_NET_WM_STATE_HIDDEN", False)) : 0;
        if (d) XCloseDisplay(d);
        return (!state.empty() && state.front() == iconicState) ||
               std::find(netState.begin(), netState.end(), hidden) != netState.end();
    }
    // The window a window manager manages under `title` (the client, not its frame), mapped or not,
    // at least `minWidth` wide.
    Window managedWindow(const std::string& title, int minWidth = 0) {
        for (long w : property(0, "_NET_CLIENT_LIST", XA_WINDOW)) {
            Display* d = XOpenDisplay(desktop.display().c_str());
            if (!d) return 0;
            XWindowAttributes attributes{};
            const bool found = windowName(d, Window(w)) == title &&
                               XGetWindowAttributes(d, Window(w), &attributes) && attributes.width >= minWidth;
            XCloseDisplay(d);
            if (found) return Window(w);
        }
        return 0;
    }
    Window mainWindow() { return managedWindow("Ombrelune", 820); }
    // Whether the window manager's frame around `w` is on the screen: it stays there, shrinking,
    // while the window manager draws a window being minimized.
    bool frameShown(Window w) {
        Display* d = XOpenDisplay(desktop.display().c_str());
        if (!d) return false;
        for (;;) {
            Window rootReturn = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(d, w, &rootReturn, &parent, &children, &count)) break;
            if (children) XFree(children);
            if (parent == rootReturn || !parent) break;
            w = parent;
        }
        XWindowAttributes attributes{};
        const bool shown = XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable;
        XCloseDisplay(d);
        return shown;
    }
    // The tray icon's menu while it is open: the application's one viewable unmanaged window without
    // a title of its own (Qt names it after the application).
    bool trayMenuOpen() {
        bool open = false;
        Display* d = XOpenDisplay(desktop.display().c_str());
        if (!d) return false;
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &rootReturn, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes attributes{};
                if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable ||
                    !attributes.override_redirect ||
                    (windowName(d, children[i]) != "Ombrelune" && !windowName(d, children[i]).empty()))
                    continue;
                XClassHint hint{};
                if (XGetClassHint(d, children[i], &hint)) {
                    open = open || std::string(hint.res_name ? hint.res_name : "") == "norvale";
                    XFree(hint.res_name);
                    XFree(hint.res_class);
                }
            }
            if (children) XFree(children);
        }
        XCloseDisplay(d);
        return open;
    }

    // The tray panel, open: its place on the screen. Its rows are found from its bottom edge, where
    // its layout puts them: the commands (four 28-pt rows 2 pt apart, 8 pt below them) and, above
    // a divider, the quick settings (30-pt rows 2 pt apart), their switches 32 pt from the right.
    Geometry trayPanel() {
        auto panel = windows("Ombrelune panel");
        return panel.empty() ? Geometry{} : panel.front();
    }
    // The panel once it stands still: its column springs to its new height when a device comes or
    // goes, and a click aims at where a row ends up.
    Geometry settledPanel() {
        Geometry panel = trayPanel();
        test::waitUntil([&] {
            const Geometry before = panel;
            std::this_thread::sleep_for(300ms);
            panel = trayPanel();
            return panel.y == before.y && panel.height == before.height && panel.height > 0;
        });
        return panel;
    }
    enum class PanelRow { openOmbrelune, quit, keepAwake, glowingEdge };
    void clickInPanel(PanelRow row) {
        const Geometry panel = settledPanel();
        const int bottom = panel.y + panel.height;
        switch (row) {
            case PanelRow::openOmbrelune: return click(panel.x + 60, bottom - 112);
            case PanelRow::quit: return click(panel.x + 60, bottom - 22);
            case PanelRow::keepAwake: return click(panel.x + panel.width - 32, bottom - 190);
            case PanelRow::glowingEdge: return click(panel.x + panel.width - 32, bottom - 158);
        }
    }

    // Clicks the tray icon with `button` until `open` holds. Once its last window is minimized the
    // application learns a moment later that it lost the focus (Qt first waits for a focus that may
    // follow), and an application that goes inactive closes its open popup; a person's click comes
    // after that moment, a test's may come before.
    bool openFromTrayIcon(const Geometry& icon, int button, const std::function<bool()>& open) {
        return test::waitUntil(
            [&] {
                click(icon.centreX(), icon.centreY(), button);
                return test::waitUntil(open) && !test::waitUntil([&] { return !open(); }, 1s);
            },
            test::HostProcess::patience);
    }

    void markOnboardingDone() {
        std::filesystem::create_directories(host.dir.file("state"));
        std::filesystem::permissions(host.dir.file("state"), std::filesystem::perms::owner_all);
        std::ofstream settings(host.dir.file("state") + "/settings.json");
        settings << R"({"onboardingDone": true})";
    }

    // Ctrl+Q in the viewable window titled exactly `title`, made the active one first, until the
    // application starts quitting.
    void quitWithCtrlQIn(const std::string& title, test::ChildProcess& process) {
        ASSERT_TRUE(test::waitUntil([&] {
            desktop.server().run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$", "windowactivate",
                                  "--sync", "key", "--clearmodifiers", "ctrl+q"});
            return !process.running() || logSays("quitting");
        }));
    }

    // What the window manager sends when its close button is clicked: WM_DELETE_WINDOW.
    void closeWindow(const std::string& title) {
        eachViewable(title, [](Display* d, Window w, const XWindowAttributes&) {
            XEvent event{};
            event.xclient.type = 33;  // ClientMessage, whose name the device command took
            event.xclient.window = w;
            event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, w, False, NoEventMask, &event);
        });
    }

    // "Quit Ombrelune", the last item of the tray icon's menu.
    void quitFromTrayMenu(test::ChildProcess& process) {
        std::optional<Geometry> icon;
        ASSERT_TRUE(test::waitUntil([&] { return (icon = trayIcon()).has_value(); }));
        click(icon->centreX(), icon->centreY(), 3);
        ASSERT_TRUE(test::waitUntil([&] {
            desktop.server().run({"xdotool", "key", "Up", "Return"});
            return !process.running() || logSays("quitting");
        }));
    }

    // Waits for "host_quit" on `device` and for the process to end with status 0.
    void expectOrderlyEnd(test::ChildProcess& process, test::Device& device) {
        auto bye = device.expect<Bye>("bye");
        ASSERT_TRUE(bye) << host.logText();
        EXPECT_EQ(bye->reason, "host_quit");
        EXPECT_EQ(process.waitExit(test::HostProcess::patience), 0) << host.logText();
    }

    test::TestDesktop desktop;
    test::HostProcess host;
};

// With a compositing manager: the edge glow shows while a device is signed in.
class DesktopApplicationWithGlow : public DesktopApplication {
protected:
    DesktopApplicationWithGlow() : DesktopApplication(true) {}
};

// No tray at all: the main window stands for the application.
class DesktopApplicationWithoutTray : public DesktopApplication {
protected:
    DesktopApplicationWithoutTray() : DesktopApplication(true, false) {}
};

TEST_F(DesktopApplication, TrayIconTogglesThePanelAndShowsWhenADeviceIsSignedIn) {
    auto process = host.startLogged();
    std::optional<Geometry> icon;
    ASSERT_TRUE(test::waitUntil([&] { return (icon = trayIcon()).has_value(); }, test::HostProcess::patience))
        << host.logText();
    EXPECT_EQ(orangePixels(*icon), 0) << "idle, the icon is drawn in the panel's text colour";

    click(icon->centreX(), icon->centreY());
    std::vector<Geometry> panel;
    ASSERT_TRUE(test::waitUntil([&] { return !(panel = windows("Ombrelune panel")).empty(); })) << host.logText();
    screenshot("tray-panel");
    // Below the icon at the top of the screen, inside it.
    EXPECT_GT(panel[0].y, icon->y + icon->height);
    EXPECT_LE(panel[0].x + panel[0].width, width);
    click(icon->centreX(), icon->centreY());
    ASSERT_TRUE(test::waitUntil([&] { return !shows("Ombrelune panel"); })) << "a second click closes it";

    {
        SerialQueue client("test.client");
        auto phone = host.pairedDevice(client);
        ASSERT_TRUE(phone);
        EXPECT_TRUE(test::waitUntil([&] { return orangePixels(*icon) > 20; })) << "the in-use icon is orange";
    }
    EXPECT_TRUE(test::waitUntil([&] { return orangePixels(*icon) == 0; })) << "and idle again once it leaves";

    ::kill(process.pid(), SIGTERM);
    EXPECT_EQ(process.waitExit(test::HostProcess::patience), 0) << host.logText();
}

TEST_F(DesktopApplication, AClickOnAllowLetsADeviceInAndSigtermSaysGoodbye) {
    auto process = host.startLogged();
    SerialQueue client("test.client");
    auto phone = host.deviceAskingByCode(client);
    ASSERT_TRUE(phone);

    // "Allow" is the panel's one primary button: orange. Wait for the fade-in to bring it out, reading
    // the panel's place each time: it is mapped first and moved to its corner after.
    Geometry lowerHalf;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto panels = windows("Ombrelune approval");
            if (panels.empty()) return false;
            lowerHalf = {panels[0].x, panels[0].centreY(), panels[0].width, panels[0].height / 2};
            return orangePixels(lowerHalf) > 200;
        },
        test::HostProcess::patience))
        << host.logText();
    const Orange allow = orange(lowerHalf);
    screenshot("approval-panel");
    click(allow.x, allow.y);

    auto ok = phone->expect<AuthOK>("auth_ok");
    ASSERT_TRUE(ok) << host.logText();
    EXPECT_TRUE(test::waitUntil([&] { return !shows("Ombrelune approval"); })) << "the panel goes with the request";

    ::kill(process.pid(), SIGTERM);
    auto bye = phone->expect<Bye>("bye");
    ASSERT_TRUE(bye) << host.logText();
    EXPECT_EQ(bye->reason, "host_quit");
    EXPECT_EQ(process.waitExit(test::HostProcess::patience), 0) << host.logText();
}

// A device named like markup is only text in the tray panel's tooltip: resting the pointer on the
// device's disconnect button shows the name as written and opens nothing it names. A name
// <img src="/proc/self/fd/0"> once had the tooltip read the program's input, which from a terminal
// nobody types in blocked the whole program, and SIGTERM no longer quit it; here the picture's path
// is a named pipe nobody writes to, which blocks whoever opens it the same way.
TEST_F(DesktopApplication, AMarkupNameInATooltipIsTextAndSigtermStillQuits) {
    // Windows come and go while the screen is searched (the tooltip among them): a window gone
    // between finding and asking is no error here.
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string pipePath = host.dir.file("input");
    ASSERT_EQ(::mkfifo(pipePath.c_str(), 0600), 0);
    auto process = host.startLogged();
    std::optional<Geometry> icon;
    ASSERT_TRUE(test::waitUntil([&] { return (icon = trayIcon()).has_value(); }, test::HostProcess::patience))
        << host.logText();
    auto link = host.pairingLink();
    ASSERT_TRUE(link);
    SerialQueue client("test.client");
    test::Device phone(client, link->port, "markup-phone");
    phone.presentAs("<img src=\"" + pipePath + "\"><b>Tab</b> <a href=\"file:///etc/passwd\">x</a>", "android",
                    "Pixel 8");
    ASSERT_TRUE(phone.hello());
    phone.authQR(link->secret);
    ASSERT_TRUE(phone.expect<AuthOK>("auth_ok")) << host.logText();

    click(icon->centreX(), icon->centreY());
    ASSERT_TRUE(test::waitUntil([&] { return !windows("Ombrelune panel").empty(); })) << host.logText();
    // The disconnect button stands at the right end of the first row, under the panel's header, once
    // the panel has sprung to the height the device's row gives it.
    const Geometry panel = settledPanel();
    const int rowY = panel.y + 91, buttonX = panel.x + panel.width - 31;
    desktop.server().run({"xdotool", "mousemove", std::to_string(buttonX - 2), std::to_string(rowY)});
    desktop.server().run({"xdotool", "mousemove", std::to_string(buttonX), std::to_string(rowY)});
    std::optional<Geometry> tip;
    EXPECT_TRUE(test::waitUntil([&] { return (tip = tooltip()).has_value(); }, test::HostProcess::patience))
        << "no tooltip over the disconnect button\n" << host.logText();
    screenshot("markup-name-tooltip");
    // One line of text, not a picture or a wrapped block of markup.
    if (tip) {
        EXPECT_LT(tip->height, 40) << tip->width << "x" << tip->height;
    }

    ::kill(process.pid(), SIGTERM);
    const int status = process.waitExit(test::HostProcess::patience);
    // Whoever still waits on the pipe is let go, so a failure here ends rather than hangs.
    if (const int writer = ::open(pipePath.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) ::close(writer);
    EXPECT_EQ(status, 0) << host.logText();
    XSetErrorHandler(previous);
}

TEST_F(DesktopApplication, WithoutViewsAtLaunchNoPanelAndNoOnboardingAndQuitFromTheMenu) {
    auto process = host.startLogged({"--no-ui"});
    SerialQueue client("test.client");
    auto signedIn = host.pairedDevice(client);
    ASSERT_TRUE(signedIn);
    ASSERT_TRUE(host.deviceAskingByCode(client));
    EXPECT_FALSE(test::waitUntil([&] { return shows("Ombrelune approval"); }, 2s));
    EXPECT_FALSE(shows("Welcome to Ombrelune"));

    // Quit from the tray's menu: the same orderly stop as SIGTERM.
    quitFromTrayMenu(process);
    expectOrderlyEnd(process, *signedIn);
}

// A device asks, as fast as it can and reading nothing, for what the application does on its main
// thread (applications lists and commands, clipboard texts), then leaves: a second launch still has
// the main window shown within its few seconds of patience, and SIGTERM ends the application in order.
TEST_F(DesktopApplication, AfterADeviceFloodedTheMainThreadTheWindowStillShowsAndSigtermQuits) {
    auto process = host.startLogged();
    auto link = host.pairingLink();
    ASSERT_TRUE(link) << host.logText();
    {
        test::SealedPeer flood("127.0.0.1", link->port, "flood", link->secret, AuthMethod::qr, 4096);
        ASSERT_TRUE(flood.signedIn()) << host.logText();
        // The host slows a device that asks for more than it can carry out, and closes one that does not
        // read its answers: the sends may stop early.
        for (int i = 0; i < 100; ++i)
            if (!flood.sendRepeated({R"({"t":"apps_get"})", R"({"t":"clipboard_set","s":"x"})",
                                     R"({"t":"app_hide","pid":999999})"},
                                    100))
                break;
    }
    auto second = test::ChildProcess(host.arguments(), host.environment);
    EXPECT_EQ(second.waitExit(test::HostProcess::patience), 0) << host.logText();
    EXPECT_TRUE(test::waitUntil([&] { return showsMain(); })) << host.logText();
    EXPECT_EQ(process.signalAndWait(SIGTERM, test::HostProcess::patience), 0) << host.logText();
}

TEST_F(DesktopApplication, OnboardingAtFirstLaunchAndASecondLaunchShowsTheMainWindow) {
    auto first = host.startLogged();
    ASSERT_TRUE(test::waitUntil([&] { return shows("Welcome to Ombrelune"); }, test::HostProcess::patience))
        << host.logText();
    EXPECT_FALSE(showsMain()) << "no main window at launch while the tray is there";

    auto second = test::ChildProcess(host.arguments(), host.environment);
    EXPECT_EQ(second.waitExit(test::HostProcess::patience), 0);
    ASSERT_TRUE(test::waitUntil([&] { return showsMain(); })) << host.logText();
    EXPECT_TRUE(first.running());
    EXPECT_EQ(first.signalAndWait(SIGINT, test::HostProcess::patience), 0) << host.logText();
    EXPECT_FALSE(shows("Welcome to Ombrelune"));

    // Once it is finished, the next launch opens no window.
    {
        std::ofstream settings(host.dir.file("state") + "/settings.json");
        settings << R"({"onboardingDone": true})";
    }
    auto third = host.startLogged();
    ASSERT_TRUE(test::waitUntil([&] { return trayIcon().has_value(); }, test::HostProcess::patience));
    EXPECT_FALSE(test::waitUntil([&] { return shows("Welcome to Ombrelune") || showsMain(); }, 2s));
    EXPECT_EQ(third.signalAndWait(SIGTERM, test::HostProcess::patience), 0) << host.logText();
}

// Under a low soft limit on descriptors (here 24) the toolkit, GLib and the X connection would run
// out at start and leave an application that aborts, or one that never quits: it raises the limit to
// the hard one before anything starts, shows its tray icon, serves a device and quits in order.
TEST_F(DesktopApplication, ALowSoftDescriptorLimitIsRaisedBeforeAnythingStarts) {
    markOnboardingDone();
    auto args = host.arguments();
    args.insert(args.begin(), {"sh", "-c", "ulimit -Sn 24 && exec \"$0\" \"$@\" 2>&1"});
    test::ChildProcess process(args, host.environment, host.log);
    ASSERT_TRUE(test::waitUntil([&] { return trayIcon().has_value(); }, test::HostProcess::patience)) << host.logText();
    SerialQueue client("test.client");
    auto phone = host.pairedDevice(client);
    ASSERT_TRUE(phone);
    ::kill(process.pid(), SIGTERM);
    expectOrderlyEnd(process, *phone);
}

TEST_F(DesktopApplicationWithGlow, EveryWayOfQuittingWithADeviceSignedInAndTheGlowUpEndsInOrder) {
    // The glow starts its fade-out as the devices are told goodbye, and is still fading when the
    // application ends.
    enum class Way { sigterm, trayMenu, keysInOnboarding };
    for (Way way : {Way::sigterm, Way::trayMenu, Way::keysInOnboarding}) {
        SCOPED_TRACE(int(way));
        std::filesystem::remove(host.log);  // each run's own lines
        auto process = host.startLogged();
        SerialQueue client("test.client");
        auto phone = host.pairedDevice(client);
        ASSERT_TRUE(phone);
        ASSERT_TRUE(test::waitUntil([&] { return shows("Ombrelune glow"); }, test::HostProcess::patience))
            << host.logText();
        ASSERT_TRUE(test::waitUntil([&] { return orangePixels({0, 400, 2, 2}) > 0; })) << "faded in at the edge";
        switch (way) {
            case Way::sigterm:
                screenshot("glow-signed-in");
                ::kill(process.pid(), SIGTERM);
                break;
            case Way::trayMenu:
                quitFromTrayMenu(process);
                break;
            case Way::keysInOnboarding:
                ASSERT_TRUE(test::waitUntil([&] { return shows("Welcome to Ombrelune"); }));
                quitWithCtrlQIn("Welcome to Ombrelune", process);
                break;
        }
        expectOrderlyEnd(process, *phone);
    }
}

TEST_F(DesktopApplicationWithoutTray, CtrlQInTheMainWindowAndClosingItBothQuitInOrder) {
    enum class Way { keys, close };
    for (Way way : {Way::keys, Way::close}) {
        SCOPED_TRACE(way == Way::keys ? "Ctrl+Q" : "close");
        {
            std::filesystem::create_directories(host.dir.file("state"));
            std::filesystem::permissions(host.dir.file("state"), std::filesystem::perms::owner_all);
            std::ofstream settings(host.dir.file("state") + "/settings.json");
            settings << R"({"onboardingDone": true})";
        }
        std::filesystem::remove(host.log);
        auto process = host.startLogged();
        ASSERT_TRUE(test::waitUntil([&] { return showsMain(); }, test::HostProcess::patience))
            << "without a tray the main window opens at launch\n"
            << host.logText();
        SerialQueue client("test.client");
        auto phone = host.pairedDevice(client);
        ASSERT_TRUE(phone);
        ASSERT_TRUE(test::waitUntil([&] { return shows("Ombrelune glow"); })) << host.logText();
        ASSERT_TRUE(test::waitUntil([&] { return orangePixels({0, 400, 2, 2}) > 0; })) << "faded in at the edge";
        if (way == Way::keys) {
            screenshot("no-tray-main-window");
            quitWithCtrlQIn("Ombrelune", process);
        } else {
            closeWindow("Ombrelune");
        }
        expectOrderlyEnd(process, *phone);
    }
}

TEST_F(DesktopApplication, AMinimizedMainWindowComesBackInFrontByEveryWayOfOpeningIt) {
    markOnboardingDone();
    auto process = host.startLogged();
    std::optional<Geometry> icon;
    ASSERT_TRUE(test::waitUntil([&] { return (icon = trayIcon()).has_value(); }, test::HostProcess::patience))
        << host.logText();
    auto launchAgain = [&] {
        auto second = test::ChildProcess(host.arguments(), host.environment);
        EXPECT_EQ(second.waitExit(test::HostProcess::patience), 0) << "the second launch exits 0";
    };
    launchAgain();
    Window main = 0;
    ASSERT_TRUE(test::waitUntil([&] { return (main = mainWindow()) && activeWindow() == main; })) << host.logText();

    enum class Way { panelRow, trayMenu, secondLaunch };
    for (Way way : {Way::panelRow, Way::trayMenu, Way::secondLaunch}) {
        SCOPED_TRACE(way == Way::panelRow ? "Open Ombrelune… in the panel"
                     : way == Way::trayMenu ? "Open Ombrelune in the icon's menu"
                                            : "a second launch");
        // What the minimize button of the title bar does.
        desktop.server().run({"xdotool", "windowminimize", std::to_string(main)});
        ASSERT_TRUE(test::waitUntil([&] { return minimized(main) && activeWindow() != main && !frameShown(main); }));
        switch (way) {
            case Way::panelRow:
                ASSERT_TRUE(openFromTrayIcon(*icon, 1, [&] { return shows("Ombrelune panel"); }));
                clickInPanel(PanelRow::openOmbrelune);
                break;
            case Way::trayMenu:
                ASSERT_TRUE(openFromTrayIcon(*icon, 3, [&] { return trayMenuOpen(); }));
                desktop.server().run({"xdotool", "key", "Down", "Return"});
                break;
            case Way::secondLaunch:
                launchAgain();
                break;
        }
        EXPECT_TRUE(test::waitUntil([&] {
            return !minimized(main) && showsMain() && activeWindow() == main && frontWindow() == main;
        })) << "minimized " << minimized(main) << ", active 0x" << std::hex << activeWindow() << ", front 0x"
            << frontWindow() << ", the main window 0x" << main;
    }
    screenshot("main-window-restored");

    quitFromTrayMenu(process);
    EXPECT_EQ(process.waitExit(test::HostProcess::patience), 0) << host.logText();
}

// The glow comes and goes by a device signing in and leaving, "Allow" in the panel's approval row
// and the "Glowing edge" switch, and an approval panel appears: the tray panel stays open through
// all of it, and a click in it still lands there.
TEST_F(DesktopApplicationWithGlow, TheTrayPanelStaysOpenWhileTheGlowAndTheApprovalPanelsComeAndGo) {
    markOnboardingDone();
    auto process = host.startLogged();
    std::optional<Geometry> icon;
    ASSERT_TRUE(test::waitUntil([&] { return (icon = trayIcon()).has_value(); }, test::HostProcess::patience))
        << host.logText();
    click(icon->centreX(), icon->centreY());
    ASSERT_TRUE(test::waitUntil([&] { return shows("Ombrelune panel"); })) << host.logText();
    auto glowUp = [&] { return shows("Ombrelune glow") && orangePixels({0, 400, 2, 2}) > 0; };

    SerialQueue client("test.client");
    {
        auto phone = host.pairedDevice(client);
        ASSERT_TRUE(phone);
        ASSERT_TRUE(test::waitUntil(glowUp)) << host.logText();
        EXPECT_TRUE(shows("Ombrelune panel")) << "a device signing in: the glow's showing closed the panel";

        clickInPanel(PanelRow::glowingEdge);
        ASSERT_TRUE(test::waitUntil([&] { return !shows("Ombrelune glow"); })) << "the switch turns the glow off";
        EXPECT_TRUE(shows("Ombrelune panel"));
        clickInPanel(PanelRow::glowingEdge);
        ASSERT_TRUE(test::waitUntil(glowUp)) << "and on again";
        EXPECT_TRUE(shows("Ombrelune panel")) << "\"Glowing edge\" turned on: the glow's showing closed the panel";
    }
    ASSERT_TRUE(test::waitUntil([&] { return !shows("Ombrelune glow"); })) << "gone with the device";
    EXPECT_TRUE(shows("Ombrelune panel")) << "the glow's fading closed the panel";

    auto phone = host.deviceAskingByCode(client);
    ASSERT_TRUE(phone);
    ASSERT_TRUE(test::waitUntil([&] { return shows("Ombrelune approval"); })) << host.logText();
    EXPECT_TRUE(shows("Ombrelune panel")) << "the approval panel's showing closed the tray panel";
    // "Allow" in the panel's approval row: its one orange button, right of the middle below the header.
    Orange allow;
    ASSERT_TRUE(test::waitUntil([&] {
        const Geometry panel = settledPanel();
        allow = orange({panel.x + panel.width / 2, panel.y + 80, panel.width / 2, 100});
        return allow.count > 200;
    }));
    click(allow.x, allow.y);
    ASSERT_TRUE(phone->expect<AuthOK>("auth_ok")) << host.logText();
    ASSERT_TRUE(test::waitUntil(glowUp)) << host.logText();
    EXPECT_TRUE(shows("Ombrelune panel")) << "\"Allow\" in the panel: the glow's showing closed the panel";
    EXPECT_TRUE(test::waitUntil([&] { return !shows("Ombrelune approval"); }));

    // The click that was lost on the desktop.
    clickInPanel(PanelRow::keepAwake);
    EXPECT_TRUE(test::waitUntil([&] {
        return test::readFile(host.dir.file("state") + "/settings.json").find(R"("keepAwake": false)") !=
               std::string::npos;
    })) << test::readFile(host.dir.file("state") + "/settings.json");
    screenshot("tray-panel-with-glow");

    clickInPanel(PanelRow::quit);
    expectOrderlyEnd(process, *phone);
}

// The desktop's light or dark mode, from a desktop portal on a private session bus: the first-run
// guide, the main window, an approval panel and the tray icon come up dark, turn light when the
// portal announces it, and dark again.
TEST_F(DesktopApplicationWithGlow, FollowsTheDesktopsDarkModeAtStartAndWhenItChanges) {
    test::MockPortal portal;
    portal.answerReadWith(1);
    host.environment["DBUS_SESSION_BUS_ADDRESS"] = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    auto process = host.startLogged();
    ASSERT_TRUE(test::waitUntil([&] { return shows("Welcome to Ombrelune"); }, test::HostProcess::patience))
        << host.logText();
    auto second = test::ChildProcess(host.arguments(), host.environment);
    EXPECT_EQ(second.waitExit(test::HostProcess::patience), 0);
    ASSERT_TRUE(test::waitUntil([&] { return showsMain(); })) << host.logText();
    SerialQueue client("test.client");
    auto phone = host.deviceAskingByCode(client);
    ASSERT_TRUE(phone);
    ASSERT_TRUE(test::waitUntil([&] { return shows("Ombrelune approval") && trayIconWindow(); })) << host.logText();

    // Each window mostly in its background of the appearance (the approval panel in its surface), and
    // (but for a few white letters on "Allow") nowhere in that of the other; the idle tray icon in
    // the text colour of a panel of the appearance: white on a dark desktop, black on a light one.
    struct Look {
        const char* name;
        uint32_t scheme;
        bool dark;
    };
    const Look looks[] = {{"dark", 1, true}, {"light", 2, false}, {"dark-again", 1, true}};
    std::string seen;
    auto looksLike = [&](bool dark) {
        const auto bg = [](bool dark) -> uint32_t { return dark ? 0x0E0D0C : 0xF7F4EF; };
        const auto surface = [](bool dark) -> uint32_t { return dark ? 0x1A1817 : 0xFFFFFF; };
        const auto ink = [](bool dark) -> uint32_t { return dark ? 0xFFFFFF : 0x000000; };
        struct Part {
            const char* name;
            Window window;
            uint32_t colour, otherColour;
            double least, mostOfTheOther;
        };
        const Part parts[] = {
            {"guide", managedWindow("Welcome to Ombrelune"), bg(dark), bg(!dark), 0.5, 0},
            {"main window", mainWindow(), bg(dark), bg(!dark), 0.05, 0},
            {"approval panel", managedWindow("Ombrelune approval"), surface(dark), surface(!dark), 0.3, 0.01},
            {"tray icon", trayIconWindow(), ink(dark), ink(!dark), 0.02, 0},
        };
        seen.clear();
        bool all = true;
        for (const Part& part : parts) {
            const double colour = share(part.window, part.colour), other = share(part.window, part.otherColour);
            seen += std::string(part.name) + " " + std::to_string(colour) + " / " + std::to_string(other) + "; ";
            all = all && colour > part.least && other <= part.mostOfTheOther;
        }
        return all;
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        if (&look != &looks[0]) portal.announce(look.scheme);
        EXPECT_TRUE(test::waitUntil([&] { return looksLike(look.dark); })) << seen;
        screenshot(std::string("appearance-") + look.name);
    }

    ::kill(process.pid(), SIGTERM);
    EXPECT_EQ(process.waitExit(test::HostProcess::patience), 0) << host.logText();
}

// A tray that is a StatusNotifierItem host reads the icon's pixels over the bus, and reads them
// again only when told of a new icon: on each change of mode the application tells it (NewIcon), and
// the idle arrow it reads is white for a dark desktop, black for a light one.
TEST_F(DesktopApplicationWithoutTray, AStatusNotifierTrayIsGivenTheIconAgainWhenTheModeChanges) {
    test::MockPortal portal;
    portal.answerReadWith(1);
    const std::string watcher = "org.kde.StatusNotifierWatcher";
    portal.start(watcher, {test::kPython, "-m", "dbusmock", watcher, "/StatusNotifierWatcher", watcher});
    const auto mockWatcher = [&](const std::string& method, std::vector<std::string> args) {
        return portal.call(watcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Mock." + method, std::move(args));
    };
    mockWatcher("AddProperty", {watcher, "IsStatusNotifierHostRegistered", "<true>"});
    mockWatcher("AddMethod", {watcher, "RegisterStatusNotifierItem", "s", "", ""});
    const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string newIcons = host.dir.file("new-icons.log");
    test::ChildProcess monitor(
        {"dbus-monitor", "--address", bus, "type='signal',interface='org.kde.StatusNotifierItem',member='NewIcon'"}, {},
        newIcons);
    // It has become a monitor once the bus has taken its name back.
    ASSERT_TRUE(test::waitUntil([&] { return test::readFile(newIcons).find("NameLost") != std::string::npos; }));
    host.environment["DBUS_SESSION_BUS_ADDRESS"] = bus;
    host.environment["LSAN_OPTIONS"] = "suppressions=" NORVALE_SOURCE_DIR "/tests/ui/lsan.supp";
    markOnboardingDone();
    auto process = host.startLogged();
    std::smatch registered;
    std::string calls;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            calls = mockWatcher("GetMethodCalls", {"RegisterStatusNotifierItem"});
            return std::regex_search(calls, registered, std::regex("<'([^']+)'>"));
        },
        test::HostProcess::patience))
        << host.logText();
    const std::string item = registered[1];

    // The opaque pixels of colour `rgb` (0xRRGGBB) in the images the host reads: ARGB, a byte each.
    const auto opaque = [&](uint32_t rgb) {
        const std::string pixmaps = portal.call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                                                {"org.kde.StatusNotifierItem", "IconPixmap"});
        long found = 0;
        const std::regex image("\\[byte ([^\\]]*)\\]");
        for (auto it = std::sregex_iterator(pixmaps.begin(), pixmaps.end(), image); it != std::sregex_iterator(); ++it) {
            std::istringstream bytes((*it)[1].str());
            std::vector<uint32_t> argb;
            for (std::string byte; std::getline(bytes, byte, ',');) argb.push_back(uint32_t(std::stoul(byte, nullptr, 16)));
            for (size_t i = 0; i + 3 < argb.size(); i += 4)
                found += argb[i] == 0xFF && (argb[i + 1] << 16 | argb[i + 2] << 8 | argb[i + 3]) == rgb;
        }
        return found;
    };
    const struct {
        const char* name;
        uint32_t scheme;
        bool dark;
    } looks[] = {{"dark", 1, true}, {"light", 2, false}, {"dark-again", 1, true}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        const size_t toldBefore = test::count(test::readFile(newIcons), "member=NewIcon");
        if (&look != &looks[0]) portal.announce(look.scheme);
        const uint32_t ink = look.dark ? 0xFFFFFF : 0x000000, otherInk = look.dark ? 0x000000 : 0xFFFFFF;
        EXPECT_TRUE(test::waitUntil([&] { return opaque(ink) > 0 && opaque(otherInk) == 0; }))
            << opaque(ink) << " / " << opaque(otherInk);
        if (&look != &looks[0]) {
            EXPECT_TRUE(test::waitUntil(
                [&] { return test::count(test::readFile(newIcons), "member=NewIcon") > toldBefore; }))
                << "the tray was not told of the new icon";
        }
    }

    ::kill(process.pid(), SIGTERM);
    EXPECT_EQ(process.waitExit(test::HostProcess::patience), 0) << host.logText();
}

TEST_F(DesktopApplicationWithoutTray, AtTheFirstLaunchTheGuideOpensInFrontOfTheMainWindowAndActive) {
    auto process = host.startLogged();
    Window guide = 0, main = 0;
    auto guideInFront = [&] {
        guide = managedWindow("Welcome to Ombrelune");
        main = mainWindow();
        return guide && main && shows("Welcome to Ombrelune") && showsMain() && activeWindow() == guide &&
               frontWindow() == guide;
    };
    EXPECT_TRUE(test::waitUntil(guideInFront, test::HostProcess::patience))
        << "active 0x" << std::hex << activeWindow() << ", front 0x" << frontWindow() << ", the guide 0x" << guide
        << ", the main window 0x" << main << "\n"
        << host.logText();
    EXPECT_FALSE(test::waitUntil([&] { return activeWindow() == main || frontWindow() == main; }, 2s))
        << "the main window came in front of the guide";
    screenshot("no-tray-first-launch");

    quitWithCtrlQIn("Welcome to Ombrelune", process);
    EXPECT_EQ(process.waitExit(test::HostProcess::patience), 0) << host.logText();
}

}  // namespace
