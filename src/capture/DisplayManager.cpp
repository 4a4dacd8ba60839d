/*
 * Holds a snapshot of the display list under a lock and answers lookups from copies of it. reload
 * reads the provider, works out the sides, swaps the snapshot in and reports a difference. A
 * watcher started through startObserving drives it: its callback posts to the main queue, and the
 * reload runs there if the manager still exists.
 */
#include "capture/DisplayManager.hpp"

#include "capture/ExtendPlacement.hpp"

namespace norvale {

// current_ is declared ahead of provider_, so the parameter is called before it is moved from;
// swapping the two members would break this.
DisplayManager::DisplayManager(Provider provider)
    : current_(withSides(provider())), provider_(std::move(provider)) {}

DisplayManager::~DisplayManager() {
    // Stop the watcher before the rest goes; its thread may be about to post.
    observer_.reset();
}

std::optional<DisplayDescriptor> DisplayManager::main() const {
    auto list = displays();
    for (const auto& d : list)
        if (d.isMain) return d;
    if (list.empty()) return std::nullopt;
    return list.front();
}

std::optional<DisplayDescriptor> DisplayManager::display(uint32_t id) const {
    auto list = displays();
    for (const auto& d : list)
        if (d.id == id) return d;
    return std::nullopt;
}

std::vector<DisplayDescriptor> DisplayManager::displays() const {
    std::lock_guard guard(lock_);
    return current_;
}

void DisplayManager::reload() {
    auto fresh = withSides(provider_());
    ChangeCallback callback;
    bool changed;
    {
        std::lock_guard guard(lock_);
        changed = fresh != current_;
        current_ = fresh;
        // A copy lets the callback run unlocked, so it can call displays() or setOnChange without
        // deadlock.
        callback = onChange_;
    }
    if (changed && callback) callback(fresh);
}

void DisplayManager::setOnChange(ChangeCallback callback) {
    std::lock_guard guard(lock_);
    onChange_ = std::move(callback);
}

void DisplayManager::startObserving(std::unique_ptr<DisplayChangeWatcher> watcher, MainQueue& mainQueue) {
    // A strong capture could keep the manager alive through the watcher it owns.
    std::weak_ptr<DisplayManager> weak = weak_from_this();
    watcher->start([weak, &mainQueue] {
        mainQueue.post([weak] {
            if (auto self = weak.lock()) self->reload();
        });
    });
    observer_ = std::move(watcher);
}

std::vector<DisplayDescriptor> DisplayManager::withSides(std::vector<DisplayDescriptor> displays) {
    std::optional<uint32_t> mainId;
    for (const auto& d : displays)
        if (d.isMain) {
            mainId = d.id;
            break;
        }
    for (auto& d : displays) {
        // A side from the provider is discarded, so displays that aren't extended end up without
        // one.
        d.side.reset();
        if (!d.isExtended) continue;
        const DisplayDescriptor* reference = nullptr;
        if (mainId && *mainId != d.id) {
            for (const auto& other : displays)
                if (other.id == *mainId) {
                    reference = &other;
                    break;
                }
        } else {
            for (const auto& other : displays)
                if (other.id != d.id) {
                    reference = &other;
                    break;
                }
        }
        // A lone extended display finds no reference and keeps an empty side.
        if (reference) d.side = ExtendPlacement::side(d.bounds, reference->bounds);
    }
    return displays;
}

DisplayDescriptor DisplayManager::debugDisplay() {
    DisplayDescriptor d;
    d.id = 0x3A910002;
    d.name = "Virtual Display (debug)";
    d.bounds = Rect(-1920, -200, 1920, 1080);
    d.pixelWidth = 1920;
    d.pixelHeight = 1080;
    d.isVirtual = true;
    return d;
}

DisplayManager::Provider DisplayManager::withDebugDisplay(Provider provider) {
    // The provider is moved into the closure, which calls it afresh on each reading.
    return [provider = std::move(provider)] {
        auto list = provider();
        list.push_back(debugDisplay());
        return list;
    };
}

}  // namespace norvale
