#include "linux/x11/ScreenCaptureSource.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <libyuv/scale_argb.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "capture/CursorOverlay.hpp"
#include "kit/Log.hpp"
#include "linux/x11/ExcludedWindowMask.hpp"
#include "linux/x11/RandRMonitors.hpp"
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

// A shared-memory XImage of one size.
class ShmImage {
public:
    ShmImage(Display* display, int width, int height) : display_(display) {
        Screen* screen = DefaultScreenOfDisplay(display);
        image_ = XShmCreateImage(display, DefaultVisualOfScreen(screen), unsigned(DefaultDepthOfScreen(screen)),
                                 ZPixmap, nullptr, &info_, unsigned(width), unsigned(height));
        if (!image_) return;
        if (image_->bits_per_pixel != 32 || image_->byte_order != LSBFirst) {
            error_ = "unsupported pixel format";
            return;
        }
        info_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
        if (info_.shmid < 0) return;
        void* address = shmat(info_.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(info_.shmid, IPC_RMID, nullptr);
            return;
        }
        info_.shmaddr = image_->data = static_cast<char*>(address);
        info_.readOnly = False;
        X11ErrorTrap trap(display);
        attached_ = XShmAttach(display, &info_) && trap.sync();
        // Marked for removal now: it goes away with the last detach, even if we crash.
        shmctl(info_.shmid, IPC_RMID, nullptr);
    }
    ~ShmImage() {
        if (attached_) {
            XShmDetach(display_, &info_);
            XSync(display_, False);
        }
        if (info_.shmaddr) shmdt(info_.shmaddr);
        if (image_) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
    }
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;

    bool ok() const { return attached_; }
    std::string error() const { return error_.empty() ? "MIT-SHM image unavailable" : error_; }
    XImage* image() const { return image_; }

private:
    Display* display_;
    XShmSegmentInfo info_{};
    XImage* image_ = nullptr;
    bool attached_ = false;
    std::string error_;
};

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
        shm_ = std::make_unique<ShmImage>(display_, area_.width, area_.height);
        if (!shm_->ok()) {
            error = shm_->error();
            return false;
        }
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
                shm_.reset();
                shm_ = std::make_unique<ShmImage>(display_, area_.width, area_.height);
                if (!shm_->ok()) {
                    log.error("stream stopped: ", shm_->error());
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

    // Takes a free buffer of the output size from the pool, or nothing when all are in use.
    std::shared_ptr<PixelBuffer> pooledBuffer(int width, int height) {
        if (poolWidth_ != width || poolHeight_ != height) {
            pool_.clear();
            poolWidth_ = width;
            poolHeight_ = height;
        }
        for (auto& buffer : pool_)
            if (buffer.use_count() == 1) {
                // The last holder released it on another thread; see its writes before ours.
                std::atomic_thread_fence(std::memory_order_acquire);
                return buffer;
            }
        if (int(pool_.size()) >= poolSize) return nullptr;
        auto made = PixelBuffers::make(width, height);
        if (!made) return nullptr;
        pool_.push_back(*made);
        return *made;
    }

    bool captureOnce(const Config& config) {
        int outWidth = config.width > 0 ? config.width : area_.width;
        int outHeight = config.height > 0 ? config.height : area_.height;
        auto buffer = pooledBuffer(outWidth, outHeight);
        if (!buffer) return false;

        XImage* image = shm_->image();
        {
            // The read waits for its reply, and an error comes back in its place: the call's
            // result says it all, and the trap only keeps the error out of the log.
            X11ErrorTrap trap(display_);
            if (!XShmGetImage(display_, DefaultRootWindow(display_), image, area_.x, area_.y, AllPlanes) ||
                trap.failed())
                return false;
        }
        uint64_t captured = monotonicNanos();
        auto* pixels = reinterpret_cast<uint8_t*>(image->data);
        size_t stride = size_t(image->bytes_per_line);
        maskExcludedWindows(display_, pixels, stride, {area_.x, area_.y, area_.width, area_.height});
        if (!cursor_.empty())
            compositeCursor(pixels, stride, area_.width, area_.height, cursor_.data(), cursorArea_.width,
                            cursorArea_.height, cursorArea_.x - area_.x, cursorArea_.y - area_.y);
        if (outWidth == area_.width && outHeight == area_.height) {
            copyOpaque(pixels, stride, buffer->data(), buffer->bytesPerRow(), outWidth, outHeight);
        } else {
            libyuv::ARGBScale(pixels, int(stride), area_.width, area_.height, buffer->data(),
                              int(buffer->bytesPerRow()), outWidth, outHeight, libyuv::kFilterBilinear);
            makeOpaque(buffer->data(), buffer->bytesPerRow(), outWidth, outHeight);
        }
        CapturedFrame frame{buffer, captured, monotonicNanos()};
        buffer.reset();
        owner_.deliver(frame);
        return true;
    }

    ScreenCaptureSource& owner_;
    Display* display_;
    Extensions ext_;
    Job job_;
    Area area_;
    std::unique_ptr<ShmImage> shm_;
    Damage damage_ = 0;
    XserverRegion region_ = 0;
    std::vector<uint32_t> cursor_;
    Area cursorArea_;
    unsigned long cursorSerial_ = 0;
    std::vector<std::shared_ptr<PixelBuffer>> pool_;
    int poolWidth_ = 0;
    int poolHeight_ = 0;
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
