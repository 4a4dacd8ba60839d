#include "linux/x11/ShmImagePool.hpp"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>

#include "linux/x11/X11ErrorTrap.hpp"

namespace norvale {

struct ShmImagePool::Slot {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    bool attached = false;
    // Held here and by every frame showing it: a count of one means the image is free.
    std::shared_ptr<PixelBuffer> pixels;
};

ShmImagePool::ShmImagePool(Display* display, int width, int height, int limit)
    : display_(display), width_(width), height_(height), limit_(limit) {}

ShmImagePool::~ShmImagePool() {
    bool detached = false;
    for (auto& slot : slots_) {
        if (slot->attached) {
            XShmDetach(display_, &slot->info);
            detached = true;
        }
    }
    // The server must be done with the segments before a held frame is read without it.
    if (detached) XSync(display_, False);
    for (auto& slot : slots_) {
        if (slot->image) {
            slot->image->data = nullptr;  // the mapping belongs to the pixel buffer
            XDestroyImage(slot->image);
        }
    }
}

std::unique_ptr<ShmImagePool::Slot> ShmImagePool::makeSlot() {
    error_.clear();
    auto slot = std::make_unique<Slot>();
    Screen* screen = DefaultScreenOfDisplay(display_);
    slot->image = XShmCreateImage(display_, DefaultVisualOfScreen(screen), unsigned(DefaultDepthOfScreen(screen)),
                                  ZPixmap, nullptr, &slot->info, unsigned(width_), unsigned(height_));
    if (!slot->image) {
        error_ = "MIT-SHM image unavailable";
        return nullptr;
    }
    auto fail = [&](const char* why) {
        error_ = why;
        XDestroyImage(slot->image);
        return nullptr;
    };
    if (slot->image->bits_per_pixel != 32 || slot->image->byte_order != LSBFirst)
        return fail("unsupported pixel format");
    const std::size_t stride = std::size_t(slot->image->bytes_per_line);
    slot->info.shmid = shmget(IPC_PRIVATE, stride * std::size_t(height_), IPC_CREAT | 0600);
    if (slot->info.shmid < 0) return fail("MIT-SHM image unavailable");
    void* address = shmat(slot->info.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(slot->info.shmid, IPC_RMID, nullptr);
        return fail("MIT-SHM image unavailable");
    }
    slot->info.shmaddr = slot->image->data = static_cast<char*>(address);
    slot->info.readOnly = False;
    {
        X11ErrorTrap trap(display_);
        slot->attached = XShmAttach(display_, &slot->info) && trap.sync();
    }
    // Marked for removal now: it goes away with the last detach, even if we crash.
    shmctl(slot->info.shmid, IPC_RMID, nullptr);
    auto* bytes = static_cast<uint8_t*>(address);
    slot->pixels = std::make_shared<PixelBuffer>(width_, height_, stride, bytes, [bytes] { shmdt(bytes); });
    if (!slot->attached) {
        slot->image->data = nullptr;
        XDestroyImage(slot->image);
        error_ = "MIT-SHM image unavailable";
        return nullptr;  // the pixel buffer goes with the slot and unmaps the segment
    }
    return slot;
}

std::optional<ShmImagePool::Image> ShmImagePool::take() {
    for (auto& slot : slots_) {
        if (slot->pixels.use_count() == 1) {
            // The last holder let go on another thread: its reads happen before the server's next write.
            std::atomic_thread_fence(std::memory_order_acquire);
            return Image{slot->image, slot->pixels};
        }
    }
    if (size() >= limit_) return std::nullopt;
    auto slot = makeSlot();
    if (!slot) return std::nullopt;
    slots_.push_back(std::move(slot));
    return Image{slots_.back()->image, slots_.back()->pixels};
}

}  // namespace norvale
