#pragma once
// The display list: which screens the desktop has, read from a provider (the RandR reading on
// X11), kept current by reloads on the main queue, and told to the host through onChange.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/DisplayDescriptor.hpp"
#include "kit/MainQueue.hpp"

namespace norvale {

// Tells its callback, from a thread of its own, that the screen layout may have changed. It stops
// when destroyed; after that the callback is never called again.
class DisplayChangeWatcher {
public:
    virtual ~DisplayChangeWatcher() = default;
    virtual void start(std::function<void()> onChange) = 0;
};

class DisplayManager : public std::enable_shared_from_this<DisplayManager> {
public:
    using Provider = std::function<std::vector<DisplayDescriptor>()>;
    using ChangeCallback = std::function<void(const std::vector<DisplayDescriptor>&)>;

    // Reads the provider once; no callback is made.
    explicit DisplayManager(Provider provider);
    ~DisplayManager();
    DisplayManager(const DisplayManager&) = delete;
    DisplayManager& operator=(const DisplayManager&) = delete;

    // The first main display, else the first display; absent for an empty list.
    std::optional<DisplayDescriptor> main() const;
    std::optional<DisplayDescriptor> display(uint32_t id) const;
    std::vector<DisplayDescriptor> displays() const;

    // Reads the provider again; calls onChange on this thread, outside the lock, when the list
    // differs from the previous one (order included). Runs on the main queue in the host.
    void reload();
    void setOnChange(ChangeCallback callback);

    // Starts `watcher`; each change it reports posts a reload() to `mainQueue`, holding this
    // manager weakly. The manager must be owned by a std::shared_ptr, and `mainQueue` must outlive it.
    void startObserving(std::unique_ptr<DisplayChangeWatcher> watcher, MainQueue& mainQueue);

    // Fills in `side` for extended displays: their side of the main display, or of the first
    // other display when they are main themselves or no display is main.
    static std::vector<DisplayDescriptor> withSides(std::vector<DisplayDescriptor> displays);

    // The listed but never captured display that the fake-second-display switch adds.
    static DisplayDescriptor debugDisplay();
    // `provider`'s reading with the debug display appended last.
    static Provider withDebugDisplay(Provider provider);

private:
    mutable std::mutex lock_;
    std::vector<DisplayDescriptor> current_;
    ChangeCallback onChange_;
    Provider provider_;
    std::unique_ptr<DisplayChangeWatcher> observer_;
};

}  // namespace norvale
