#include "linux/x11/ScreenCaptureSource.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <vector>

#include "capture/CursorOverlay.hpp"
#include "capture/PixelBufferScaler.hpp"
#include "kit/Log.hpp"
#include "linux/x11/ExcludedWindowMask.hpp"
#include "linux/x11/RandRMonitors.hpp"
#include "linux/x11/ShmImagePool.hpp"
#include "linux/x11/X11ErrorTrap.hpp"

namespace norvale {

namespace {

const Logger log("capture");

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    bool intersects(const Area& o) const {
        return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
    bool operator==(const Area&) const = default;
};

std::chrono::steady_clock::duration frameInterval(int fps) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)) /
           std::max(fps, 1);
}

struct Extensions {
    int damageEvent = 0;
    int randrEvent = 0;
    int fixesEvent = 0;
};

}  // namespace

// The X resources of one running capture.
class ScreenCaptureSource::Session {
public:
    Session(ScreenCaptureSource& owner, Display* display, const Extensions& ext, const Job& job,
            const MonitorReading& monitor)
        : owner_(owner), display_(display), ext_(ext), job_(job),
          area_{monitor.x, monitor.y, monitor.width, monitor.height} {}

    ~Session() {
        if (damage_) XDamageDestroy(display_, damage_);
        if (region_) XFixesDestroyRegion(display_, region_);
        XRRSelectInput(display_, DefaultRootWindow(display_), 0);
        XSync(display_, False);
    }

    bool prepare(std::string& error) {
        Window root = DefaultRootWindow(display_);
        if (!makeImages(error)) return false;
        damage_ = XDamageCreate(display_, root, XDamageReportNonEmpty);
        region_ = XFixesCreateRegion(display_, nullptr, 0);
        XRRSelectInput(display_, root, RRScreenChangeNotifyMask);
        XSync(display_, False);
        return true;
    }

    void run(Config config) {
        auto next = std::chrono::steady_clock::now();
        bool dirty = true;
        for (;;) {
            if (!owner_.waitWhileCurrent(job_.generation, next)) return;
            {
                std::lock_guard guard(owner_.lock_);
                if (owner_.streamConfigChanged_ && owner_.streamConfig_) {
                    config = *owner_.streamConfig_;
                    owner_.streamConfigChanged_ = false;
                    dirty = true;
                }
            }
            next += frameInterval(config.fps);
            auto now = std::chrono::steady_clock::now();
            if (next < now) next = now + frameInterval(config.fps);

            if (owner_.exclusionsChanged_.exchange(false)) dirty = true;
            if (!drainEvents(dirty)) return;
            bool cursorChanged = readCursor();
            if (!dirty && !cursorChanged) {
                ++owner_.unchangedTicks_;
                continue;
            }
            if (captureOnce(config))
                dirty = false;
        }
    }

private:
    // Applies damage and layout events; false when the display went away.
    bool drainEvents(bool& dirty) {
        bool layoutChanged = false, damaged = false;
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ext_.damageEvent + XDamageNotify) damaged = true;
            if (event.type == ext_.randrEvent + RRScreenChangeNotify) {
                XRRUpdateConfiguration(&event);
                layoutChanged = true;
            }
        }
        if (damaged) {
            // Take the accumulated damage, clearing it before the next read of the screen so that
            // drawing during that read shows up as damage next time.
            XDamageSubtract(display_, damage_, None, region_);
            int count = 0;
            XRectangle bounds;
            XRectangle* rects = XFixesFetchRegionAndBounds(display_, region_, &count, &bounds);
            for (int i = 0; i < count; ++i)
                if (area_.intersects({rects[i].x, rects[i].y, rects[i].width, rects[i].height})) dirty = true;
            if (rects) XFree(rects);
        }
        if (layoutChanged) {
            auto monitor = findRandRMonitor(display_, job_.display.id);
            if (!monitor) {
                log.error("stream stopped: display ", job_.display.id, " went away");
                std::lock_guard guard(owner_.lock_);
                if (owner_.generation_ == job_.generation) owner_.streamConfig_.reset();
                return false;
            }
            Area area{monitor->x, monitor->y, monitor->width, monitor->height};
            if (!(area == area_)) {
                area_ = area;
                std::string error;
                if (!makeImages(error)) {
                    log.error("stream stopped: ", error);
                    std::lock_guard guard(owner_.lock_);
                    if (owner_.generation_ == job_.generation) owner_.streamConfig_.reset();
                    return false;
                }
            }
            dirty = true;
        }
        return true;
    }

    // Reads the cursor; true when it moved or changed in a way that shows on this display.
    bool readCursor() {
        XFixesCursorImage* image = XFixesGetCursorImage(display_);
        if (!image) {
            bool had = !cursor_.empty();
            cursor_.clear();
            return had;
        }
        Area area{image->x - image->xhot, image->y - image->yhot, image->width, image->height};
        bool changed = !(area == cursorArea_) || image->cursor_serial != cursorSerial_;
        bool shows = area_.intersects(area) || (!cursor_.empty() && area_.intersects(cursorArea_));
        if (changed) {
            cursor_.resize(size_t(image->width) * image->height);
            for (size_t i = 0; i < cursor_.size(); ++i) cursor_[i] = uint32_t(image->pixels[i]);
            cursorArea_ = area;
            cursorSerial_ = image->cursor_serial;
        }
        XFree(image);
        return changed && shows;
    }

    // A fresh pool for the current area; frames of the old one stay readable while they are held.
    // False when shared memory cannot be had for it.
    bool makeImages(std::string& error) {
        images_.reset();
        images_ = std::make_unique<ShmImagePool>(display_, area_.width, area_.height, poolSize);
        if (images_->take()) return true;
        error = images_->error();
        return false;
    }

    // Everything drawn over the screen's pixels before a frame leaves the source happens here, in
    // the captured image itself.
    void finish(PixelBuffer& image) {
        // Approval codes never reach a device: their windows are painted over before the cursor.
        maskExcludedWindows(display_, image.data(), image.bytesPerRow(), {area_.x, area_.y, area_.width, area_.height});
        if (!cursor_.empty())
            compositeCursor(image.data(), image.bytesPerRow(), image.width(), image.height(), cursor_.data(),
                            cursorArea_.width, cursorArea_.height, cursorArea_.x - area_.x, cursorArea_.y - area_.y);
    }

    // Reads the screen into an image no frame holds; false when none is free (all held by slow
    // consumers at the pool's limit, of images or of scaled frames) or the read failed, so the next
    // tick tries again.
    bool captureOnce(const Config& config) {
        const int outWidth = config.width > 0 ? config.width : area_.width;
        const int outHeight = config.height > 0 ? config.height : area_.height;
        auto shot = images_->take();
        if (!shot) return false;
        {
            // The read waits for its reply, and an error comes back in its place: the call's
            // result says it all, and the trap only keeps the error out of the log.
            X11ErrorTrap trap(display_);
            if (!XShmGetImage(display_, DefaultRootWindow(display_), shot->image, area_.x, area_.y, AllPlanes) ||
                trap.failed())
                return false;
        }
        const uint64_t captured = monotonicNanos();
        finish(*shot->pixels);
        // The alpha byte stays as the server left it: every consumer reads BGRX.
        auto scaled = scaler_.scale(shot->pixels, outWidth, outHeight);
        shot.reset();
        if (!scaled) return false;
        CapturedFrame frame{std::move(*scaled), captured, monotonicNanos()};
        owner_.deliver(frame);
        return true;
    }

    ScreenCaptureSource& owner_;
    Display* display_;
    Extensions ext_;
    Job job_;
    Area area_;
    std::unique_ptr<ShmImagePool> images_;
    // Its own destinations, bounded like the images: a held scaled frame is never written over.
    PixelBufferScaler scaler_{poolSize};
    Damage damage_ = 0;
    XserverRegion region_ = 0;
    std::vector<uint32_t> cursor_;
    Area cursorArea_;
    unsigned long cursorSerial_ = 0;
};

ScreenCaptureSource::ScreenCaptureSource() : ScreenCaptureSource(Options{}) {}

ScreenCaptureSource::ScreenCaptureSource(Options options) : options_(std::move(options)) {
    thread_ = std::thread([this] { run(); });
}

ScreenCaptureSource::~ScreenCaptureSource() {
    {
        std::lock_guard guard(lock_);
        quit_ = true;
        ++generation_;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ScreenCaptureSource::start(const DisplayDescriptor& display, int width, int height, int fps) {
    stop();
    {
        std::lock_guard guard(lock_);
        ++generation_;
        job_ = Job{generation_, display, Config{width, height, fps}};
    }
    wake_.notify_all();
}

void ScreenCaptureSource::reconfigure(int width, int height, int fps) {
    {
        std::lock_guard guard(lock_);
        // A start still looking for its display keeps the configuration it was given.
        if (!streamConfig_) return;
        streamConfig_ = Config{width, height, fps};
        streamConfigChanged_ = true;
    }
    wake_.notify_all();
}

void ScreenCaptureSource::updateExclusions() {
    // The root window holds every window's pixels: each frame paints over the registered windows
    // itself, so a change only asks for a fresh frame even when nothing on screen moved.
    exclusionsChanged_ = true;
}

void ScreenCaptureSource::stop() {
    {
        std::lock_guard guard(lock_);
        ++generation_;
        streamConfig_.reset();
        job_.reset();
    }
    wake_.notify_all();
}

bool ScreenCaptureSource::isCurrent(long generation) {
    std::lock_guard guard(lock_);
    return generation_ == generation && !quit_;
}

bool ScreenCaptureSource::waitWhileCurrent(long generation, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock guard(lock_);
    wake_.wait_until(guard, deadline,
                     [&] { return generation_ != generation || quit_ || streamConfigChanged_; });
    return generation_ == generation && !quit_;
}

void ScreenCaptureSource::run() {
    Display* display = nullptr;
    Extensions ext;
    for (;;) {
        Job job;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [&] { return quit_ || job_.has_value(); });
            if (quit_) break;
            job = *job_;
            job_.reset();
        }

        if (!display) {
            installX11ErrorHandler();
            display = XOpenDisplay(options_.displayName.empty() ? nullptr : options_.displayName.c_str());
            int error, major = 0, minor = 0;
            Bool pixmaps;
            const char* missing = nullptr;
            if (!display)
                missing = "cannot open the X display";
            else if (!XShmQueryVersion(display, &major, &minor, &pixmaps))
                missing = "the X server has no MIT-SHM";
            else if (!XDamageQueryExtension(display, &ext.damageEvent, &error) ||
                     !XDamageQueryVersion(display, &major, &minor))
                missing = "the X server has no DAMAGE";
            else if (!XFixesQueryExtension(display, &ext.fixesEvent, &error) ||
                     !XFixesQueryVersion(display, &major, &minor))
                missing = "the X server has no XFIXES";
            else if (!XRRQueryExtension(display, &ext.randrEvent, &error))
                missing = "the X server has no RANDR";
            if (missing) {
                log.error("capture start failed: ", missing);
                if (display) XCloseDisplay(display);
                display = nullptr;
                continue;
            }
        }

        std::optional<MonitorReading> monitor;
        bool given_up = false;
        for (int looks = 0;; ++looks) {
            monitor = findRandRMonitor(display, job.display.id);
            if (monitor) break;
            if (looks + 1 >= options_.lookups || !isCurrent(job.generation)) {
                log.error("display ", job.display.id, " not available to X11 capture");
                given_up = true;
                break;
            }
            if (!waitWhileCurrent(job.generation, std::chrono::steady_clock::now() + options_.lookupInterval)) {
                given_up = true;
                break;
            }
        }
        if (given_up) continue;

        Session session(*this, display, ext, job, *monitor);
        std::string error;
        if (!session.prepare(error)) {
            log.error("capture start failed: ", error);
            continue;
        }
        {
            std::lock_guard guard(lock_);
            if (generation_ != job.generation) continue;
            streamConfig_ = job.config;
            streamConfigChanged_ = false;
        }
        log.info("capture started display=", job.display.id, " ", monitor->width, "x", monitor->height, "@",
                 job.config.fps);
        session.run(job.config);
    }
    if (display) XCloseDisplay(display);
}

}  // namespace norvale
