// A device as an extra display of this desktop.
#include <algorithm>
#include <cmath>

#include "capture/VideoPipeline.hpp"
#include "kit/Log.hpp"
#include "server/HostSession.hpp"

namespace norvale {

namespace {

const Logger log("server");

const char* const extendOffText = "Using devices as extra displays is turned off on this computer.";
const char* const cannotExtendText = "This computer can\u2019t add a display for this device.";

std::string sideText(const std::optional<ExtendSide>& side, const char* none) {
    return side ? std::string(wireText(*side)) : std::string(none);
}

}  // namespace

// Checks the request, posts the work to the main queue and returns; the outcome comes back through
// extendFinished. Without a client nothing is sent. Each other refusal before the hand-off sends a
// warning and leaves the session's extend state as it was.
void HostSession::extend(int64_t width, int64_t height, bool hiDPI, std::optional<ExtendSide> side) {
    if (!client_) return;
    const auto& deps = *deps_;
    if (deps.settings && !deps.settings->allowExtend()) {
        send(warn("extend_off", extendOffText));
        return;
    }
    if (!deps.virtualDisplays || !deps.virtualDisplays->isAvailable()) {
        send(warn("extend_failed", cannotExtendText));
        return;
    }
    // Zero and negative sizes become 320, and 5000 becomes 4096. The hiDPI conversion works on the
    // clamped size, and its result is held to 4096 again.
    int64_t w = std::clamp<int64_t>(width, 320, 4096);
    int64_t h = std::clamp<int64_t>(height, 320, 4096);
    if (hiDPI) {
        auto [rw, rh] = ExtendRequest::retinaSize(double(w), double(h));
        w = std::min<int64_t>(rw, 4096);
        h = std::min<int64_t>(rh, 4096);
    }
    ExtendRequest request{id_, client_->deviceId, client_->name, w, h, hiDPI, side};
    // A repeat of the request already pending or fulfilled does nothing. The comparison comes
    // after clamping, so without hiDPI a width of 5000 followed by 4096 counts as the same request
    // if the rest matches.
    if (extendRequest_ == request) return;
    auto displays = deps.displays;
    auto service = deps.virtualDisplays;
    // The job holds its own copies and reaches the session through the reply alone. The display
    // list is reloaded before the reply, because extendFinished looks the new display up in it.
    const bool asked = onMainThenBack(MainJob::display, [displays, service, request](const Reply& reply) {
        service->acquire(request, [displays, request, reply](ExtendResult result) {
            if (displays) displays->reload();
            reply([request, result](HostSession& session) { session.extendFinished(request, result); });
        });
    });
    if (!asked) return;
    if (w != width || h != height)
        log.info("session ", id_, " asked for a ", width, "x", height, " pt extended display, gets ", w, "x", h, " pt");
    // Recorded once the job is handed over, so a failed hand-off can be tried again. A newer
    // request replaces an older one here, which makes the older answer stale in extendFinished.
    // This counts on the reply not running before extend returns.
    extendRequest_ = request;
    everExtended_ = true;
    ++extendInFlight_;
}

void HostSession::extendFinished(const ExtendRequest& request, const ExtendResult& result) {
    // Counted down before any return, for stale answers too; displaysChanged relies on zero
    // meaning that no answer is outstanding.
    --extendInFlight_;
    // An answer counts while the session is ready and still wants exactly this request. A stop or
    // a newer request in the meantime makes it stale, and it then changes nothing here but the
    // counter.
    bool current = phase_ == Phase::ready && extendRequest_ == request;
    if (!current) {
        // Nobody wants what this answer made any more; a display left behind would outlive its use.
        if (std::holds_alternative<uint32_t>(result) && deps_->virtualDisplays && deps_->mainQueue) {
            auto service = deps_->virtualDisplays;
            deps_->mainQueue->post([service, request] { service->abandon(request); });
        }
        return;
    }
    if (auto* error = std::get_if<ExtendError>(&result)) {
        std::string text = error->kind() == ExtendError::Kind::failed ? error->message() : cannotExtendText;
        log.error("session ", id_, ": extend failed: ", text);
        // Forgetting the request lets the device ask for the same size again; otherwise extend
        // would drop it as a repeat.
        extendRequest_.reset();
        send(warn("extend_failed", text));
        sendStateIfChanged(false);
        changed();
        return;
    }
    uint32_t made = std::get<uint32_t>(result);
    auto display = deps_->displays ? deps_->displays->display(made) : std::nullopt;
    if (!display) {
        extendRequest_.reset();
        send(warn("extend_failed", "The extended display didn\u2019t appear on the computer."));
        // What was made but cannot be seen is of no use to anyone: give it back at once.
        releaseExtendedDisplay(0);
        sendStateIfChanged(false);
        changed();
        return;
    }
    // extendedID_ is the display made for this session, displayID_ the one it shows. They start
    // out equal, and stopExtending compares them to decide whether the picture has to move.
    extendedID_ = made;
    displayID_ = made;
    if (pipeline_ && pipeline_->streaming()) pipeline_->configure(*display, pipeline_->settings());
    log.info("session ", id_, " extends to display ", made, " (", int64_t(display->bounds.size.width), "x",
             int64_t(display->bounds.size.height), " pt at ", int64_t(display->bounds.origin.x), ", ",
             int64_t(display->bounds.origin.y), "; ", sideText(display->side, "?"), ", asked ",
             sideText(request.side, "any"), ")");
    sendStateIfChanged(false);
    changed();
}

void HostSession::stopExtending() {
    if (!everExtended_) return;
    // Kept from before the reset below, to tell whether the session was showing the extended
    // display.
    auto extended = extendedID_;
    // With nothing asked for or made, this session owns no display: a stop repeated without end
    // must not queue releases on the main thread.
    if (extendRequest_ || extendedID_) releaseExtendedDisplay(0);
    // Clearing the request also covers an acquire still under way: its answer no longer matches,
    // and extendFinished abandons the display it made.
    extendRequest_.reset();
    extendedID_.reset();
    if (extended && displayID_ == extended && deps_->displays) {
        auto list = deps_->displays->displays();
        // The release is merely posted, so the list may still hold the extended display; both
        // searches skip its id. The main display is preferred, then the first other one. With no
        // other display, displayID_ keeps its value.
        auto other = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.isMain && d.id != *extended; });
        if (other == list.end())
            other = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id != *extended; });
        if (other != list.end()) {
            displayID_ = other->id;
            if (pipeline_ && pipeline_->streaming()) pipeline_->configure(*other, pipeline_->settings());
        }
    }
    sendStateIfChanged(false);
    changed();
}

void HostSession::extendNotAllowed() {
    // Without a request or an extended display there is nothing to end, so the device gets no
    // warning.
    if (!extendRequest_ && !extendedID_) return;
    send(warn("extend_off", extendOffText));
    stopExtending();
}

void HostSession::displaysChanged(const std::vector<DisplayDescriptor>& list) {
    auto find = [&](uint32_t wanted) {
        return std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == wanted; });
    };
    // While an acquire is unanswered, a missing display is not taken as removed, since it may be
    // the one being replaced. After a removal displayID_ still names the lost display, and the
    // code below moves the session to another.
    if (extendedID_ && extendInFlight_ == 0 && find(*extendedID_) == list.end()) {
        extendedID_.reset();
        extendRequest_.reset();
        send(warn("extend_failed", "The extended display was removed on the computer."));
    }
    if (!displayID_) return;
    auto held = find(*displayID_);
    if (held != list.end()) {
        // The id can stay while the description changes, such as its bounds; the pipeline is
        // configured again when the two differ.
        if (pipeline_ && pipeline_->streaming() && pipeline_->display() != *held)
            pipeline_->configure(*held, pipeline_->settings());
        return;
    }
    auto main = std::find_if(list.begin(), list.end(), [](const auto& d) { return d.isMain; });
    // Falls back to the first display when none is marked main. For an empty list this is end()
    // again, and the session is left without a display.
    if (main == list.end()) main = list.begin();
    if (main == list.end()) {
        displayID_.reset();
        return;
    }
    displayID_ = main->id;
    if (pipeline_ && pipeline_->streaming()) pipeline_->configure(*main, pipeline_->settings());
}

// Posts the release and leaves extendedID_ and extendRequest_ to the caller. The client must still
// be set, as its device id is copied here for the later job. The display list is reloaded at once
// when linger is zero or less; a positive linger skips that.
void HostSession::releaseExtendedDisplay(double linger) {
    if (!client_ || !deps_->virtualDisplays || !deps_->mainQueue) return;
    auto service = deps_->virtualDisplays;
    auto displays = deps_->displays;
    auto deviceID = client_->deviceId;
    int64_t session = id_;
    deps_->mainQueue->post([service, displays, deviceID, session, linger] {
        service->release(deviceID, session, linger);
        if (linger <= 0 && displays) displays->reload();
    });
}

}  // namespace norvale
