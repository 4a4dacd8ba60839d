#pragma once
// Extended displays as real X displays. A display is a spare, disconnected RandR output (the
// dummy driver's DUMMYn, a driver's VIRTUALn) turned on with a mode made for the request; where
// the server has no spare output, an outputless RandR 1.5 monitor on an enlarged framebuffer.
// A display's id is the atom of its monitor's name, as in the display list.
//
// X root coordinates cannot be negative, so a move that puts a display left of or above the
// others shifts the whole layout and grows the framebuffer. Used from the main queue only.
#include <X11/Xlib.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "capture/VirtualDisplayBackend.hpp"
#include "capture/VirtualDisplayRegistry.hpp"

namespace norvale {

class RandRVirtualDisplayBackend final : public VirtualDisplayBackend,
                                         public std::enable_shared_from_this<RandRVirtualDisplayBackend> {
public:
    // An empty name means $DISPLAY. Throws std::runtime_error when the display cannot be opened.
    static std::shared_ptr<RandRVirtualDisplayBackend> make(std::string displayName = {});
    ~RandRVirtualDisplayBackend() override;

    bool isAvailable() override;
    std::unique_ptr<VirtualDisplay> create(const VirtualDisplayDescriptor& descriptor) override;
    DisplayArrangement arrangement() override;
    std::optional<uint32_t> mainDisplayID() override;
    MoveOutcome move(const std::map<uint32_t, Point>& origins) override;

private:
    class OutputDisplay;
    class MonitorDisplay;
    struct Watch;
    explicit RandRVirtualDisplayBackend(Display* display, std::string displayName);
    // Sets the framebuffer to cover every active CRTC and monitor, and at least `atLeast`.
    void fitScreen(int atLeastWidth = 0, int atLeastHeight = 0);
    // The right edge of the layout in root pixels.
    int layoutRight();
    void watch(uint32_t id, std::function<void(uint32_t)> handler);
    void unwatch(uint32_t id);

    Display* display_;
    std::string displayName_;
    std::unique_ptr<Watch> watch_;
    std::set<std::string> reserved_;  // outputs handed out and not yet given back
};

}  // namespace norvale
