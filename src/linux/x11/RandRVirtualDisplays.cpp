/*
 * Adds virtual displays to a running X server through RandR, and moves and resizes them. create()
 * prefers a spare disconnected output, driven by a mode made to measure, and otherwise defines a
 * monitor without outputs over part of the root window. Either kind appears on the server at its
 * first successful apply(), which places it at the right edge of the layout and registers it with
 * watch(). Changes of size or place are bracketed by fitScreen(): the framebuffer must grow before
 * something is put there and can shrink only afterwards. The displays share the backend's
 * connection and hold the backend alive through a shared_ptr.
 */
#include "linux/x11/RandRVirtualDisplays.hpp"

#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

#include "capture/DisplayQuery.hpp"
#include "kit/Log.hpp"
#include "linux/x11/RandRDisplayProvider.hpp"
#include "linux/x11/RandRMonitors.hpp"
#include "linux/x11/X11ErrorTrap.hpp"

namespace norvale {

namespace {

const Logger logger("extend");

// Owns one snapshot of the server's CRTCs, outputs and modes; ptr is null when the request failed.
// It does not follow later changes, so code that has changed something takes a new one.
struct Resources {
    explicit Resources(Display* d) : ptr(XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d))) {}
    ~Resources() {
        if (ptr) XRRFreeScreenResources(ptr);
    }
    XRRScreenResources* ptr;
};

struct CrtcInfo {
    CrtcInfo(Display* d, XRRScreenResources* r, RRCrtc c) : ptr(r ? XRRGetCrtcInfo(d, r, c) : nullptr) {}
    ~CrtcInfo() {
        if (ptr) XRRFreeCrtcInfo(ptr);
    }
    XRRCrtcInfo* ptr;
};

// The result points into the snapshot and is valid only as long as that is.
const XRRModeInfo* findMode(XRRScreenResources* r, RRMode id) {
    for (int i = 0; r && i < r->nmode; ++i)
        if (r->modes[i].id == id) return &r->modes[i];
    return nullptr;
}

// A mode of our own for a size no monitor announced: plain blanking, 60 Hz.
RRMode createMode(Display* d, int width, int height) {
    char name[64];
    std::snprintf(name, sizeof name, "norvale-%dx%d", width, height);
    {
        // Mode names are unique on the server, so a mode left from an earlier call, or in use by
        // another display of the same size, is reused.
        Resources r(d);
        for (int i = 0; r.ptr && i < r.ptr->nmode; ++i)
            if (std::string(r.ptr->modes[i].name, r.ptr->modes[i].nameLength) == name) return r.ptr->modes[i].id;
    }
    // For 1920x1080 the totals are 2080 and 1110, which gives a dot clock of 2080 * 1110 * 60 =
    // 138528000 Hz.
    XRRModeInfo info{};
    info.width = unsigned(width);
    info.height = unsigned(height);
    info.hSyncStart = unsigned(width + 48);
    info.hSyncEnd = unsigned(width + 80);
    info.hTotal = unsigned(width + 160);
    info.vSyncStart = unsigned(height + 3);
    info.vSyncEnd = unsigned(height + 9);
    info.vTotal = unsigned(height + 30);
    info.dotClock = (unsigned long)info.hTotal * info.vTotal * 60;
    info.name = name;
    info.nameLength = unsigned(std::strlen(name));
    X11ErrorTrap trap(d);
    RRMode mode = XRRCreateMode(d, DefaultRootWindow(d), &info);
    return trap.sync() ? mode : None;
}

// Takes a fresh snapshot for each call, since the server refuses a configuration based on an
// outdated timestamp. Mode None with no outputs switches the CRTC off.
Status setCrtc(Display* d, RRCrtc crtc, int x, int y, RRMode mode, Rotation rotation, RROutput* outputs, int count) {
    Resources r(d);
    if (!r.ptr) return RRSetConfigFailed;
    return XRRSetCrtcConfig(d, r.ptr, crtc, CurrentTime, x, y, mode, rotation, outputs, count);
}

// Physical size at 96 dots per inch, fraction cut off: 1920 pixels give 508 mm and 1000 give 264.
int millimetres(int pixels) { return int(double(pixels) * 25.4 / 96.0); }

}  // namespace

// Who watches the server for displays that go away without us: RandR's change events, checked on
// the watcher's thread through a connection of its own.
struct RandRVirtualDisplayBackend::Watch {
    // Guards handlers and check, which the backend's callers and the watcher's thread both use.
    std::mutex lock;
    // The watcher's thread reads monitors through this connection and so stays off the backend's
    // own. It is open whenever handlers has an entry, because watch() adds none without it.
    Display* check = nullptr;
    std::map<uint32_t, std::function<void(uint32_t)>> handlers;
    std::unique_ptr<RandRWatcher> watcher;

    ~Watch() {
        // Destroying the watcher joins its thread, after which nobody uses check and it can be
        // closed.
        watcher.reset();
        if (check) XCloseDisplay(check);
    }
    // Finds the watched ids that a fresh reading no longer contains. Their entries are erased
    // first, so a handler is called once per registration, and the calls come after the lock is
    // released, so a handler can lead to unwatch() without deadlock.
    void changed() {
        std::vector<std::pair<uint32_t, std::function<void(uint32_t)>>> gone;
        {
            std::lock_guard guard(lock);
            for (auto it = handlers.begin(); it != handlers.end();) {
                if (!findRandRMonitor(check, it->first)) {
                    gone.emplace_back(it->first, it->second);
                    it = handlers.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& [id, handler] : gone)
            if (handler) handler(id);
    }
};

// A display on a real but disconnected output. Its position and size are read back from the CRTC
// instead of being remembered, so changes made by other clients show up.
class RandRVirtualDisplayBackend::OutputDisplay final : public VirtualDisplay {
public:
    OutputDisplay(std::shared_ptr<RandRVirtualDisplayBackend> backend, RROutput output, RRCrtc crtc, std::string name,
                  std::function<void(uint32_t)> handler)
        : backend_(std::move(backend)), output_(output), crtc_(crtc), name_(std::move(name)),
          handler_(std::move(handler)) {
        // The server names an output's monitor after the output, so the atom of that name is the
        // id later readings will report, known before the display is on.
        id_ = uint32_t(XInternAtom(backend_->display_, name_.c_str(), False));
    }
    ~OutputDisplay() override {
        Display* d = backend_->display_;
        // Comes first, so that our own switching off is not reported as a lost display.
        backend_->unwatch(id_);
        X11ErrorTrap trap(d);
        // The CRTC must stop using the mode before the mode can be taken from the output.
        setCrtc(d, crtc_, 0, 0, None, RR_Rotate_0, nullptr, 0);
        dropMode(mode_);
        backend_->fitScreen();
        trap.sync();
        // From here on findSpare() may hand the output out again.
        backend_->reserved_.erase(name_);
    }
    uint32_t id() const override { return id_; }

    // Uses only the first mode of the settings. With hiDPI the size is doubled, so 1440x900
    // becomes a mode of 2880x1800 pixels. Returns false for an empty list, or when the server
    // refuses the mode or the CRTC change.
    bool apply(const VirtualDisplaySettings& settings) override {
        if (settings.modes.empty()) return false;
        Display* d = backend_->display_;
        scale_ = settings.hiDPI ? 2 : 1;
        const int w = int(settings.modes.front().width * scale_), h = int(settings.modes.front().height * scale_);
        RRMode mode = createMode(d, w, h);
        if (mode == None) return false;
        X11ErrorTrap trap(d);
        if (mode != mode_) XRRAddOutputMode(d, output_, mode);
        int x = 0, y = 0;
        {
            Resources r(d);
            CrtcInfo info(d, r.ptr, crtc_);
            // A display already on keeps its place, which may have been changed since; a new one
            // goes to the right of all monitors, at the top.
            if (on_ && info.ptr) {
                x = info.ptr->x;
                y = info.ptr->y;
            } else {
                x = backend_->layoutRight();
            }
        }
        // The server rejects a CRTC that reaches beyond the framebuffer, so room is made first.
        backend_->fitScreen(x + w, y + h);
        Status status =
            setCrtc(d, crtc_, x, y, mode, RR_Rotate_0, &output_, 1);
        // The status answers for the CRTC change alone; the trap also catches errors of requests
        // without a reply, such as adding the mode to the output.
        if (status != RRSetConfigSuccess || !trap.sync()) return false;
        // The old mode can go only now that the CRTC runs the new one.
        if (mode_ != None && mode_ != mode) dropMode(mode_);
        mode_ = mode;
        backend_->fitScreen();
        // Watching starts once the monitor exists, otherwise the next change event would find it
        // missing and report it gone. Later calls keep the first registration.
        if (!on_) backend_->watch(id_, handler_);
        on_ = true;
        return true;
    }

    std::optional<VirtualDisplayMode> currentMode() override {
        Display* d = backend_->display_;
        Resources r(d);
        CrtcInfo info(d, r.ptr, crtc_);
        if (!info.ptr || info.ptr->mode == None) return std::nullopt;
        return modeOf(int(info.ptr->width), int(info.ptr->height));
    }
    std::vector<VirtualDisplayMode> modes() override {
        Display* d = backend_->display_;
        Resources r(d);
        std::vector<VirtualDisplayMode> out;
        XRROutputInfo* info = r.ptr ? XRRGetOutputInfo(d, r.ptr, output_) : nullptr;
        if (!info) return out;
        for (int i = 0; i < info->nmode; ++i)
            if (const XRRModeInfo* m = findMode(r.ptr, info->modes[i])) out.push_back(modeOf(int(m->width), int(m->height)));
        XRRFreeOutputInfo(info);
        return out;
    }
    // Switches to the first of the output's modes that equals the wanted one, at the same
    // position. Returns 0 on success, BadValue when the output cannot be read, BadMatch when no
    // mode fits, and otherwise the trapped X error or the RandR status plus one.
    int selectMode(const VirtualDisplayMode& wanted) override {
        Display* d = backend_->display_;
        Resources r(d);
        XRROutputInfo* info = r.ptr ? XRRGetOutputInfo(d, r.ptr, output_) : nullptr;
        if (!info) return BadValue;
        RRMode chosen = None;
        for (int i = 0; i < info->nmode && chosen == None; ++i)
            if (const XRRModeInfo* m = findMode(r.ptr, info->modes[i]))
                if (modeOf(int(m->width), int(m->height)) == wanted) chosen = m->id;
        XRRFreeOutputInfo(info);
        if (chosen == None) return BadMatch;
        CrtcInfo crtc(d, r.ptr, crtc_);
        X11ErrorTrap trap(d);
        const XRRModeInfo* m = findMode(r.ptr, chosen);
        const int x = crtc.ptr ? crtc.ptr->x : 0, y = crtc.ptr ? crtc.ptr->y : 0;
        backend_->fitScreen(x + int(m->width), y + int(m->height));
        Status status = setCrtc(d, crtc_, x, y, chosen, RR_Rotate_0, &output_, 1);
        backend_->fitScreen();
        if (!trap.sync()) return trap.errorCode();
        // RRSetConfigFailed, which is 3, comes out as 4.
        return status == RRSetConfigSuccess ? 0 : int(status) + 1;
    }
    // In root window pixels, not divided by the scale.
    Size boundsSize() override {
        Display* d = backend_->display_;
        Resources r(d);
        CrtcInfo info(d, r.ptr, crtc_);
        if (!info.ptr) return {};
        return {double(info.ptr->width), double(info.ptr->height)};
    }

private:
    // Converts pixels to the caller's units: at scale 2, 2880x1800 becomes width 1440, height 900
    // and pixel width 2880.
    VirtualDisplayMode modeOf(int pixelWidth, int pixelHeight) const {
        return {pixelWidth / scale_, pixelHeight / scale_, pixelWidth};
    }
    // Takes the mode off this output before destroying it, as the server keeps a mode that an
    // output still lists. None, the value before the first apply(), is ignored.
    void dropMode(RRMode mode) {
        if (mode == None) return;
        Display* d = backend_->display_;
        X11ErrorTrap trap(d);
        XRRDeleteOutputMode(d, output_, mode);
        XRRDestroyMode(d, mode);  // refused while another output still uses it; that is fine
        trap.sync();
    }

    std::shared_ptr<RandRVirtualDisplayBackend> backend_;
    RROutput output_;
    RRCrtc crtc_;
    std::string name_;
    // Kept until the first successful apply() registers it.
    std::function<void(uint32_t)> handler_;
    uint32_t id_ = 0;
    RRMode mode_ = None;
    // Pixels per unit of the requested size, 1 or 2, as set by the last apply().
    int scale_ = 1;
    // Set by the first successful apply() and never cleared.
    bool on_ = false;
};

// A display that is only a named rectangle of the root window, with no output or CRTC behind it.
// There is no mode to ask the server for, so the size is held in these fields and set() sends it.
class RandRVirtualDisplayBackend::MonitorDisplay final : public VirtualDisplay {
public:
    MonitorDisplay(std::shared_ptr<RandRVirtualDisplayBackend> backend, std::string name, Size millimetres,
                   std::function<void(uint32_t)> handler)
        : backend_(std::move(backend)), name_(std::move(name)), mm_(millimetres), handler_(std::move(handler)) {
        id_ = uint32_t(XInternAtom(backend_->display_, name_.c_str(), False));
    }
    ~MonitorDisplay() override {
        backend_->unwatch(id_);
        // Without a successful apply() there is no monitor to delete and no room to give back.
        if (!on_) return;
        Display* d = backend_->display_;
        X11ErrorTrap trap(d);
        XRRDeleteMonitor(d, DefaultRootWindow(d), Atom(id_));
        backend_->fitScreen();
        trap.sync();
    }
    uint32_t id() const override { return id_; }

    bool apply(const VirtualDisplaySettings& settings) override {
        if (settings.modes.empty()) return false;
        scale_ = settings.hiDPI ? 2 : 1;
        width_ = int(settings.modes.front().width * scale_);
        height_ = int(settings.modes.front().height * scale_);
        if (!on_) x_ = backend_->layoutRight(), y_ = 0;
        if (!set()) return false;
        if (!on_) backend_->watch(id_, handler_);
        on_ = true;
        return true;
    }
    std::optional<VirtualDisplayMode> currentMode() override {
        if (!on_) return std::nullopt;
        return VirtualDisplayMode{width_ / scale_, height_ / scale_, width_};
    }
    std::vector<VirtualDisplayMode> modes() override {
        if (!on_) return {};
        return {*currentMode()};
    }
    // Takes the width in pixels but scales the height up: at scale 2, a wanted 1280x800 with pixel
    // width 2560 becomes 2560x1600.
    int selectMode(const VirtualDisplayMode& wanted) override {
        width_ = int(wanted.pixelWidth);
        height_ = int(wanted.height * scale_);
        return set() ? 0 : BadMatch;
    }
    Size boundsSize() override { return {double(width_), double(height_)}; }

private:
    // Sends the rectangle held in the fields to the server: grows the framebuffer, removes the
    // monitor's former definition if there is one, adds the new one and trims the framebuffer.
    bool set() {
        Display* d = backend_->display_;
        // The monitor's place may have been moved since; keep it.
        for (const auto& m : readRandRMonitors(d))
            if (m.id == id_) x_ = m.x, y_ = m.y;
        X11ErrorTrap trap(d);
        backend_->fitScreen(x_ + width_, y_ + height_);
        // Zero outputs is what makes this a monitor of its own, not tied to any connector.
        XRRMonitorInfo* info = XRRAllocateMonitor(d, 0);
        info->name = Atom(id_);
        info->x = x_;
        info->y = y_;
        info->width = width_;
        info->height = height_;
        info->mwidth = int(mm_.width);
        info->mheight = int(mm_.height);
        if (on_) XRRDeleteMonitor(d, DefaultRootWindow(d), Atom(id_));
        XRRSetMonitor(d, DefaultRootWindow(d), info);
        XRRFreeMonitors(info);
        // Waits for the server's verdict on the new monitor before the framebuffer is fitted
        // again, which also happens after a failure and then gives back the unused room.
        bool ok = trap.sync();
        backend_->fitScreen();
        return ok;
    }

    std::shared_ptr<RandRVirtualDisplayBackend> backend_;
    std::string name_;
    Size mm_;
    std::function<void(uint32_t)> handler_;
    uint32_t id_ = 0;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0, scale_ = 1;
    bool on_ = false;
};

// Throws when the X display cannot be opened. The backend has to live in a shared_ptr, because
// create() calls shared_from_this().
std::shared_ptr<RandRVirtualDisplayBackend> RandRVirtualDisplayBackend::make(std::string displayName,
                                                                         bool spareOutputs) {
    installX11ErrorHandler();
    Display* d = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!d) throw std::runtime_error("cannot open X display " + displayName);
    return std::shared_ptr<RandRVirtualDisplayBackend>(new RandRVirtualDisplayBackend(d, std::move(displayName), spareOutputs));
}

RandRVirtualDisplayBackend::RandRVirtualDisplayBackend(Display* display, std::string displayName, bool spareOutputs)
    : display_(display), displayName_(std::move(displayName)), spareOutputs_(spareOutputs),
      watch_(std::make_unique<Watch>()) {}

RandRVirtualDisplayBackend::~RandRVirtualDisplayBackend() {
    // Ends the watcher's thread before the rest of the backend is taken down.
    watch_.reset();
    XCloseDisplay(display_);
}

namespace {

struct Spare {
    RROutput output = None;
    RRCrtc crtc = None;
    std::string name;
};

// A disconnected output that drives nothing, with a CRTC that drives nothing either.
std::optional<Spare> findSpare(Display* d, const std::set<std::string>& reserved) {
    Resources r(d);
    if (!r.ptr) return std::nullopt;
    std::set<RRCrtc> busy;
    for (int i = 0; i < r.ptr->ncrtc; ++i) {
        CrtcInfo info(d, r.ptr, r.ptr->crtcs[i]);
        // A CRTC counts as busy if it has a mode or any output attached.
        if (info.ptr && (info.ptr->mode != None || info.ptr->noutput > 0)) busy.insert(r.ptr->crtcs[i]);
    }
    for (int i = 0; i < r.ptr->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(d, r.ptr, r.ptr->outputs[i]);
        if (!info) continue;
        std::string name(info->name, size_t(info->nameLen));
        std::optional<Spare> found;
        // An output handed out by create() still looks unused until its apply(), so the reserved
        // names keep it from being given out twice. Only the CRTCs this output can be driven by
        // are tried.
        if (info->connection == RR_Disconnected && info->crtc == None && !reserved.count(name))
            for (int c = 0; c < info->ncrtc && !found; ++c)
                if (!busy.count(info->crtcs[c])) found = Spare{r.ptr->outputs[i], info->crtcs[c], name};
        XRRFreeOutputInfo(info);
        if (found) return found;
    }
    return std::nullopt;
}

}  // namespace

bool RandRVirtualDisplayBackend::isAvailable() {
    if (!hasRandRMonitors(display_)) return false;
    if (spareOutputs_ && findSpare(display_, reserved_)) return true;
    // An outputless monitor needs room: a framebuffer that can grow.
    int minW, minH, maxW, maxH;
    if (!XRRGetScreenSizeRange(display_, DefaultRootWindow(display_), &minW, &minH, &maxW, &maxH)) return false;
    // With a maximum width of 8192 and a screen 1920 wide there is room; with both at 1920 there
    // is none.
    return maxW > DisplayWidth(display_, DefaultScreen(display_));
}

// Chooses the kind of display and returns null without RandR 1.5. The output's name is reserved
// here and released by the display's destructor.
std::unique_ptr<VirtualDisplay> RandRVirtualDisplayBackend::create(const VirtualDisplayDescriptor& descriptor) {
    if (!hasRandRMonitors(display_)) return nullptr;
    auto self = shared_from_this();
    if (auto spare = spareOutputs_ ? findSpare(display_, reserved_) : std::nullopt) {
        reserved_.insert(spare->name);
        return std::make_unique<OutputDisplay>(self, spare->output, spare->crtc, spare->name,
                                               descriptor.terminationHandler);
    }
    char name[32];
    // Serial number 42 gives NORVALE-0000002A. The id is the atom of this name, so the same serial
    // number gets the same id again while the X server runs.
    std::snprintf(name, sizeof name, "NORVALE-%08X", descriptor.serialNumber);
    return std::make_unique<MonitorDisplay>(self, name, descriptor.sizeInMillimeters, descriptor.terminationHandler);
}

DisplayArrangement RandRVirtualDisplayBackend::arrangement() {
    VirtualDisplayRegistry none;
    DisplayArrangement out;
    for (const auto& d : DisplayQuery::describe(readRandRMonitors(display_), none)) out[d.id] = d.bounds;
    return out;
}

std::optional<uint32_t> RandRVirtualDisplayBackend::mainDisplayID() {
    VirtualDisplayRegistry none;
    for (const auto& d : DisplayQuery::describe(readRandRMonitors(display_), none))
        if (d.isMain) return d.id;
    return std::nullopt;
}

// Two monitors of 1920 side by side give 3840, and no monitors give 0.
int RandRVirtualDisplayBackend::layoutRight() {
    int right = 0;
    for (const auto& m : readRandRMonitors(display_)) right = std::max(right, m.x + m.width);
    return right;
}

// Sets the framebuffer to the smallest size that holds every active CRTC, every monitor and the
// given minimum, within the server's limits. Callers pass the coming right and bottom edges to
// make room before a change, and call it without them afterwards to trim what is no longer needed.
void RandRVirtualDisplayBackend::fitScreen(int atLeastWidth, int atLeastHeight) {
    Display* d = display_;
    Window root = DefaultRootWindow(d);
    int w = std::max(atLeastWidth, 1), h = std::max(atLeastHeight, 1);
    {
        Resources r(d);
        for (int i = 0; r.ptr && i < r.ptr->ncrtc; ++i) {
            CrtcInfo info(d, r.ptr, r.ptr->crtcs[i]);
            if (!info.ptr || info.ptr->mode == None) continue;
            w = std::max(w, info.ptr->x + int(info.ptr->width));
            h = std::max(h, info.ptr->y + int(info.ptr->height));
        }
    }
    int count = 0;
    // Monitors without outputs have no CRTC, so the loop above cannot see them.
    if (XRRMonitorInfo* monitors = XRRGetMonitors(d, root, False, &count)) {
        for (int i = 0; i < count; ++i) {
            w = std::max(w, monitors[i].x + monitors[i].width);
            h = std::max(h, monitors[i].y + monitors[i].height);
        }
        XRRFreeMonitors(monitors);
    }
    int minW, minH, maxW, maxH;
    if (XRRGetScreenSizeRange(d, root, &minW, &minH, &maxW, &maxH)) {
        w = std::clamp(w, minW, maxW);
        h = std::clamp(h, minH, maxH);
    }
    const int screen = DefaultScreen(d);
    if (w == DisplayWidth(d, screen) && h == DisplayHeight(d, screen)) return;
    XRRSetScreenSize(d, root, w, h, millimetres(w), millimetres(h));
    // Makes a refused size reach the client now, while the caller's error trap is still in place.
    XSync(d, False);
}

// Moves the displays named in origins, given relative to the main display, and leaves the others
// where they are unless the whole layout has to shift. Targets are worked out first and then
// applied under a server grab. The result is 0, or the first failing RandR status plus one, or
// else the trapped X error.
RandRVirtualDisplayBackend::MoveOutcome RandRVirtualDisplayBackend::move(const std::map<uint32_t, Point>& origins) {
    Display* d = display_;
    Window root = DefaultRootWindow(d);
    const auto readings = readRandRMonitors(d);
    auto main = mainDisplayID();
    int mainX = 0, mainY = 0;
    for (const auto& m : readings)
        if (main && m.id == *main) mainX = m.x, mainY = m.y;

    struct Target {
        MonitorReading reading;
        int x, y;
    };
    std::vector<Target> targets;
    // Starting from 0 means the layout shifts only when something lies left of or above the root's
    // origin. With a main display at 0 and another, 1280 wide, sent to -1280, minX is -1280: the
    // other lands at 0 and the main one at 1280.
    int minX = 0, minY = 0;
    for (const auto& m : readings) {
        Target t{m, m.x, m.y};
        if (auto it = origins.find(m.id); it != origins.end())
            t.x = int(it->second.x) + mainX, t.y = int(it->second.y) + mainY;
        minX = std::min(minX, t.x);
        minY = std::min(minY, t.y);
        targets.push_back(t);
    }
    // Root coordinates start at 0: shift everything right and down by what went below it.
    int right = 0, bottom = 0;
    for (auto& t : targets) {
        t.x -= minX;
        t.y -= minY;
        right = std::max(right, t.x + t.reading.width);
        bottom = std::max(bottom, t.y + t.reading.height);
    }

    // Holds back all other clients until the layout is complete. That includes the watcher's check
    // connection, which could otherwise read the list while a monitor is deleted and not yet added
    // again, and report it lost.
    XGrabServer(d);
    X11ErrorTrap trap(d);
    // Both the old and the new places must fit while the displays are moved one by one.
    fitScreen(right, bottom);
    int result = 0;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(d, root, False, &count);
    Resources r(d);
    for (const auto& t : targets) {
        // Compared after the shift, so a display missing from origins is still moved if the whole
        // layout shifted.
        if (t.x == t.reading.x && t.y == t.reading.y) continue;
        const XRRMonitorInfo* info = nullptr;
        for (int i = 0; monitors && i < count; ++i)
            if (uint32_t(monitors[i].name) == t.reading.id) info = &monitors[i];
        if (!info) continue;
        if (info->noutput == 0) {
            XRRMonitorInfo* moved = XRRAllocateMonitor(d, 0);
            moved->name = info->name;
            moved->x = t.x;
            moved->y = t.y;
            moved->width = info->width;
            moved->height = info->height;
            moved->mwidth = info->mwidth;
            moved->mheight = info->mheight;
            // The server will not redefine a monitor in place: take it away and add it anew.
            XRRDeleteMonitor(d, root, info->name);
            XRRSetMonitor(d, root, moved);
            XRRFreeMonitors(moved);
            continue;
        }
        XRROutputInfo* output = r.ptr ? XRRGetOutputInfo(d, r.ptr, info->outputs[0]) : nullptr;
        if (!output) continue;
        CrtcInfo crtc(d, r.ptr, output->crtc);
        if (crtc.ptr) {
            // Mode, rotation and outputs are passed back as read, so only the position changes.
            Status status = XRRSetCrtcConfig(d, r.ptr, output->crtc, CurrentTime, t.x, t.y, crtc.ptr->mode,
                                             crtc.ptr->rotation, crtc.ptr->outputs, crtc.ptr->noutput);
            // The first failure is kept, and the remaining displays are still moved.
            if (status != RRSetConfigSuccess && result == 0) result = int(status) + 1;
        }
        XRRFreeOutputInfo(output);
    }
    if (monitors) XRRFreeMonitors(monitors);
    fitScreen();
    if (!trap.sync() && result == 0) result = trap.errorCode();
    XUngrabServer(d);
    // Sends the ungrab at once; left in Xlib's buffer, it would keep every other client waiting.
    XSync(d, False);
    return {true, result};
}

// Registers the handler to be called when the monitor with this id disappears, replacing an
// earlier one for the same id. The connection and the watcher are made on first use and then serve
// all displays.
void RandRVirtualDisplayBackend::watch(uint32_t id, std::function<void(uint32_t)> handler) {
    std::lock_guard guard(watch_->lock);
    if (!watch_->check) watch_->check = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
    if (!watch_->check) return;
    watch_->handlers[id] = std::move(handler);
    if (!watch_->watcher) {
        watch_->watcher = std::make_unique<RandRWatcher>(displayName_);
        // The plain pointer stays valid because Watch's destructor joins the watcher's thread
        // before the object goes.
        Watch* w = watch_.get();
        watch_->watcher->start([w] { w->changed(); });
    }
}

// An unknown id is ignored, so the destructors can call this for a display that was never switched
// on. The lock makes it wait for a check in progress.
void RandRVirtualDisplayBackend::unwatch(uint32_t id) {
    std::lock_guard guard(watch_->lock);
    watch_->handlers.erase(id);
}

}  // namespace norvale
