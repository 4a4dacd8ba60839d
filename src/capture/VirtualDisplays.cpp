/*
 * Keeps at most one extended display per device, keyed by the lowercased device id. acquire reuses
 * or creates the entry, selectMode then polls on the main queue until the wanted mode is offered,
 * place moves the display to the requested side, and the completion gets its id. The entries have
 * no lock of their own: delayed steps come back through the main queue, hold the service weakly
 * and look their entry up again by key. Reuse and a lingering release raise the entry's
 * generation, which ends a poll begun before them. Giving a display up ends in remove.
 */
#include "capture/VirtualDisplays.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "kit/Ascii.hpp"
#include "kit/Log.hpp"
#include "kit/Seconds.hpp"

namespace norvale {

namespace {

const Logger logger("extend");

std::string sideSuffix(const std::optional<ExtendSide>& side) {
    return side ? ", " + std::string(wireText(*side)) : std::string();
}

int64_t scaleOf(const ExtendRequest& r) { return r.hiDPI ? 2 : 1; }

// The longer side in pixels, which decides whether a display can be reused: 1280x800 at 2x needs
// 2560, so a later 2560x1440 at 1x still fits it.
int64_t need(const ExtendRequest& r) { return std::max(r.width, r.height) * scaleOf(r); }

}  // namespace

// The service has to be owned by a shared_ptr, because timers and termination handlers reach it
// through weak_from_this. An empty clock selects the steady clock.
std::shared_ptr<VirtualDisplays> VirtualDisplays::make(std::shared_ptr<VirtualDisplayBackend> backend,
                                                       MainQueue& mainQueue, VirtualDisplayRegistry& registry,
                                                       Clock clock) {
    return std::shared_ptr<VirtualDisplays>(new VirtualDisplays(std::move(backend), mainQueue, registry,
                                                                clock ? std::move(clock) : Clock([] {
                                                                    return std::chrono::steady_clock::now();
                                                                })));
}

VirtualDisplays::VirtualDisplays(std::shared_ptr<VirtualDisplayBackend> backend, MainQueue& mainQueue,
                                 VirtualDisplayRegistry& registry, Clock clock)
    : backend_(std::move(backend)), mainQueue_(mainQueue), registry_(registry), clock_(std::move(clock)) {}

// Throws instead of locking: a call from another thread is a programming error.
void VirtualDisplays::requireMainQueue() const {
    if (!mainQueue_.isCurrent()) throw std::logic_error("extended displays are used from the main queue only");
}

bool VirtualDisplays::isAvailable() {
    // The backend is asked once; its answer, yes or no, holds for the life of the service.
    if (!available_) available_ = backend_->isAvailable();
    return *available_;
}

const VirtualDisplays::Entry* VirtualDisplays::entry(const std::string& deviceID) const {
    auto it = entries_.find(ascii::lowered(deviceID));
    return it == entries_.end() ? nullptr : &it->second;
}

VirtualDisplaySettings VirtualDisplays::settings(const ExtendRequest& r) {
    return {r.hiDPI, {{r.width, r.height, 60}}};
}

// A 32-bit FNV-1a hash of the lowercased id, so a device gets the same serial each time, whatever
// the case of its id. Zero is replaced by 1, so the serial is never 0.
uint32_t VirtualDisplays::serial(const std::string& deviceID) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : ascii::lowered(deviceID)) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash == 0 ? 1 : hash;
}

VirtualDisplayDescriptor VirtualDisplays::descriptor(const ExtendRequest& r) {
    VirtualDisplayDescriptor d;
    const int64_t s = scaleOf(r);
    d.name = r.name;
    // Both limits take the longer side, so the display can later turn from landscape to portrait
    // without being made anew: 1280x800 at 2x gives 2560 by 2560.
    d.maxPixelsWide = d.maxPixelsHigh = std::max(r.width, r.height) * s;
    // The physical size is chosen to give 220 pixels per inch: 2560 pixels become 2560 / 220 *
    // 25.4, about 295.6 mm.
    d.sizeInMillimeters = {double(r.width * s) / 220.0 * 25.4, double(r.height * s) / 220.0 * 25.4};
    d.vendorID = vendorID;
    d.productID = productID;
    d.serialNumber = serial(r.deviceID);
    return d;
}

void VirtualDisplays::acquire(const ExtendRequest& request, std::function<void(ExtendResult)> completion) {
    requireMainQueue();
    if (!isAvailable()) {
        completion(ExtendError::unsupported());
        return;
    }
    const std::string key = ascii::lowered(request.deviceID);
    auto it = entries_.find(key);
    // Reuse replaces the stored request only with one of equal or smaller need, so that need never
    // exceeds the limits the display was created with.
    if (it != entries_.end() && need(request) <= need(it->second.request)) {
        Entry& e = it->second;
        if (e.lingering) e.lingering->cancel();
        e.lingering.reset();
        // Ends a poll still running for the previous request: it finds another generation and
        // completes with an error.
        e.generation += 1;
        const ExtendRequest& old = e.request;
        const bool resized = request.width != old.width || request.height != old.height || request.hiDPI != old.hiDPI;
        const bool moving = !resized && request.side && request.side != old.side;
        // The arrangement has to be recorded before apply, which may make the system shift other
        // displays. A snapshot left by a request not yet placed is kept, as it shows the older
        // state.
        if (!request.side)
            e.before.reset();
        else if (!e.before)
            e.before = backend_->arrangement();
        e.request = request;
        if (resized && !e.display->apply(settings(request))) {
            completion(ExtendError::failed("The extended display couldn’t be resized."));
            return;
        }
        logger.info("extended display ", e.display->id(), " for ", peerValue(request.name), ": ", request.width, "x",
                    request.height, request.hiDPI ? "@2x" : "", resized ? " (resized)" : "",
                    moving ? " (moving)" : "", sideSuffix(request.side));
        selectMode(key, e.generation, clock_(), std::move(completion));
        return;
    }
    // The present display is too small for the request, so it goes before its successor is
    // created, and onRemove runs for it.
    if (it != entries_.end()) remove(key);

    std::optional<DisplayArrangement> before;
    if (request.side) before = backend_->arrangement();
    auto desc = descriptor(request);
    std::weak_ptr<VirtualDisplays> weak = weak_from_this();
    MainQueue* queue = &mainQueue_;
    // The handler may run on any thread, so it only posts to the main queue. It holds the service
    // weakly but the queue by plain pointer, so the queue has to outlive the display.
    desc.terminationHandler = [weak, queue](uint32_t id) {
        queue->post([weak, id] {
            if (auto self = weak.lock()) self->terminated(id);
        });
    };
    auto display = backend_->create(desc);
    if (!display || display->id() == 0) {
        completion(ExtendError::failed("The system didn’t create the extended display."));
        return;
    }
    if (!display->apply(settings(request))) {
        completion(ExtendError::failed("The system didn’t accept the extended display’s size."));
        return;
    }
    const uint32_t id = display->id();
    // Registered only once the size is accepted; on the returns above, the display is destroyed
    // without ever being listed.
    registry_.insert(id);
    entries_[key] = Entry{std::move(display), request, nullptr, 0, std::move(before)};
    logger.info("extended display ", id, " created for ", peerValue(request.name), ": ", request.width, "x", request.height,
                request.hiDPI ? "@2x" : "", sideSuffix(request.side));
    selectMode(key, 0, clock_(), std::move(completion));
}

// Settles the mode, then places the display and completes with its id. A system may offer the mode
// only some time after apply, so a missing one is looked for again every 100 ms; `started` is
// passed along unchanged so that the 2 s limit covers all tries together.
void VirtualDisplays::selectMode(const std::string& key, int64_t generation,
                                 std::chrono::steady_clock::time_point started,
                                 std::function<void(ExtendResult)> completion) {
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.generation != generation) {
        completion(ExtendError::failed("The extended display was removed."));
        return;
    }
    Entry& e = it->second;
    VirtualDisplay& display = *e.display;
    const uint32_t id = display.id();
    const ExtendRequest& r = e.request;
    // The pixel width tells a 2x mode from a 1x mode of the same point size: 1280x800 at 2x looks
    // for 1280, 800, 2560.
    const VirtualDisplayMode wanted{r.width, r.height, r.width * scaleOf(r)};

    // The size to place is the display's own bounds once the mode is settled: the same as the
    // mode's size where a point is a point, and the right figure where the arrangement counts pixels.
    Size size;
    if (display.currentMode() == wanted) {
        size = display.boundsSize();
    } else {
        auto modes = display.modes();
        auto found = std::find(modes.begin(), modes.end(), wanted);
        if (found != modes.end()) {
            int result = display.selectMode(*found);
            // A failed switch is only logged: the display exists and is usable, so it is still
            // placed and its id returned.
            if (result != 0)
                logger.error("extended display ", id, ": selecting ", found->width, "x", found->height, " failed (",
                             result, ")");
            size = display.boundsSize();
        } else if (clock_() - started < std::chrono::seconds(2)) {
            std::weak_ptr<VirtualDisplays> weak = weak_from_this();
            mainQueue_.postAfter(std::chrono::milliseconds(100),
                                 [weak, key, generation, started, completion = std::move(completion)]() mutable {
                                     if (auto self = weak.lock())
                                         self->selectMode(key, generation, started, std::move(completion));
                                 });
            return;
        } else {
            // Running out of time is no failure for the caller either; the display is placed with
            // the bounds it has.
            logger.error("extended display ", id, ": the system never offered ", r.width, "x", r.height,
                         r.hiDPI ? "@2x" : "", "; keeping its own mode");
            size = display.boundsSize();
        }
    }
    if (r.side) {
        // The snapshot serves one placement; the next request with a side records a new one.
        auto before = std::move(e.before);
        e.before.reset();
        place(id, *r.side, size, before);
    }
    completion(id);
}

// Works out where the display goes relative to a reference display and moves it there, together
// with displays that need putting back. Failures are only logged, so acquire still succeeds with
// the display where the system left it.
void VirtualDisplays::place(uint32_t id, ExtendSide side, Size size, const std::optional<DisplayArrangement>& before) {
    const std::string sideName(wireText(side));
    const DisplayArrangement now = backend_->arrangement();
    std::vector<std::pair<double, uint32_t>> byX;
    for (const auto& [other, rect] : now) byX.push_back({rect.minX(), other});
    // Gives the display ids from left to right; a stable sort keeps the arrangement's order for
    // displays with the same left edge.
    std::stable_sort(byX.begin(), byX.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<uint32_t> order;
    for (auto& [x, other] : byX) order.push_back(other);

    auto reference = ExtendPlacement::reference(id, backend_->mainDisplayID(), order);
    std::optional<ExtendPlacement::Plan> plan;
    // Without an earlier snapshot the present arrangement stands in for it.
    if (reference) plan = ExtendPlacement::plan(id, side, size, *reference, before ? *before : now, now);
    if (!plan) {
        logger.notice("extended display ", id, ": no other display to place it ", sideName, " of");
        return;
    }
    auto current = now.find(id);
    // Skips the reconfiguration when nothing would change, as on a repeated request for the same
    // side.
    if (plan->restore.empty() && current != now.end() && current->second.origin == plan->origin) {
        logger.info("extended display ", id, " is already ", sideName, " of display ", *reference);
        return;
    }
    std::map<uint32_t, Point> origins;
    // Origins are cut to whole units towards zero, so -1279.5 becomes -1279. The new display's own
    // origin is written last and wins over any entry for the same id.
    for (const auto& [other, point] : plan->restore) origins[other] = {std::trunc(point.x), std::trunc(point.y)};
    origins[id] = {std::trunc(plan->origin.x), std::trunc(plan->origin.y)};
    auto outcome = backend_->move(origins);
    if (!outcome.begun) {
        logger.error("extended display ", id, ": couldn’t start moving it ", sideName);
        return;
    }
    if (outcome.result != 0) {
        logger.error("extended display ", id, ": moving it ", sideName, " of display ", *reference, " failed (",
                     outcome.result, ")");
        return;
    }
    auto ref = now.find(*reference);
    std::string restored;
    for (const auto& [other, point] : plan->restore) restored += (restored.empty() ? "" : ", ") + std::to_string(other);
    logger.info("extended display ", id, " placed ", sideName, " of display ", *reference, " (",
                ref == now.end() ? 0 : int64_t(ref->second.width()), "x",
                ref == now.end() ? 0 : int64_t(ref->second.height()), " pt) at (", int64_t(plan->origin.x), ", ",
                int64_t(plan->origin.y), ")",
                restored.empty() ? "" : "; put back display(s) the system had moved: " + restored);
}

void VirtualDisplays::release(const std::string& deviceID, int64_t session, double linger) {
    requireMainQueue();
    const std::string key = ascii::lowered(deviceID);
    auto it = entries_.find(key);
    // A device that reconnected has a newer session in its entry, so a late release from the old
    // session must not take the display away.
    if (it == entries_.end() || it->second.request.session != session) return;
    Entry& e = it->second;
    if (e.lingering) e.lingering->cancel();
    e.lingering.reset();
    if (linger > 0) {
        std::weak_ptr<VirtualDisplays> weak = weak_from_this();
        // Ends a mode poll still under way, as the session that asked is gone. The timer below is
        // cancelled if acquire reuses the display in time.
        e.generation += 1;
        e.before.reset();
        logger.info("extended display ", e.display->id(), " kept for ", int64_t(linger), " s in case ",
                    peerValue(e.request.name), " reconnects");
        e.lingering = mainQueue_.postAfter(fromSeconds(linger), [weak, key] {
            if (auto self = weak.lock()) self->remove(key);
        });
        return;
    }
    remove(key);
}

void VirtualDisplays::abandon(const ExtendRequest& request) {
    requireMainQueue();
    const std::string key = ascii::lowered(request.deviceID);
    auto it = entries_.find(key);
    // The whole request has to match, so a newer one for the same device keeps its display. A
    // lingering display was already released and is being kept for the next session, so it stays
    // too.
    if (it == entries_.end() || it->second.request != request || it->second.lingering) return;
    remove(key);
}

// The entry leaves the map and the registry before its display is destroyed, and onRemove runs
// last, so whatever it looks up already finds the display gone. An unknown key does nothing.
void VirtualDisplays::remove(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    Entry entry = std::move(it->second);
    entries_.erase(it);
    if (entry.lingering) entry.lingering->cancel();
    const uint32_t id = entry.display->id();
    registry_.remove(id);
    entry.display.reset();
    logger.info("extended display ", id, " removed");
    if (onRemove) onRemove();
}

// An id with no entry is ignored, as when the notice arrives after the display was removed.
void VirtualDisplays::terminated(uint32_t id) {
    for (const auto& [key, e] : entries_) {
        if (e.display->id() == id) {
            logger.notice("extended display ", id, " was terminated by the system");
            // Copied because remove erases the map node that owns the key; the loop has to end
            // right after for the same reason.
            std::string k = key;
            remove(k);
            return;
        }
    }
}

void VirtualDisplays::removeAll() {
    // The keys are collected first, since remove erases from the map and would invalidate a loop
    // over it.
    std::vector<std::string> keys;
    for (const auto& [key, e] : entries_) keys.push_back(key);
    for (const auto& key : keys) remove(key);
}

}  // namespace norvale
