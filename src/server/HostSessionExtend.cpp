// A device as an extra display of this desktop, and a device listening to its sound.
#include <algorithm>
#include <cmath>

#include "capture/VideoPipeline.hpp"
#include "kit/Log.hpp"
#include "server/HostServer.hpp"
#include "server/HostSession.hpp"

namespace norvale {

namespace {

const Logger log("server");

const char* const extendOffText = "Using devices as extra displays is turned off on this computer.";
const char* const cannotExtendText = "This computer can\u2019t add a display for this device.";
const char* const audioOffText = "Sharing the computer\u2019s sound is turned off on this computer.";

Notice warn(std::string code, std::string text) { return Notice{"notice", "warn", std::move(code), std::move(text)}; }

std::string sideText(const std::optional<ExtendSide>& side, const char* none) {
    return side ? std::string(wireText(*side)) : std::string(none);
}

}  // namespace

void HostSession::extend(int64_t width, int64_t height, bool hiDPI, std::optional<ExtendSide> side) {
    auto s = server();
    if (!s || !client) return;
    const auto& deps = s->deps();
    if (deps.settings && !deps.settings->allowExtend()) {
        send(warn("extend_off", extendOffText));
        return;
    }
    if (!deps.virtualDisplays || !deps.virtualDisplays->isAvailable()) {
        send(warn("extend_failed", cannotExtendText));
        return;
    }
    int64_t w = std::clamp<int64_t>(width, 320, 4096);
    int64_t h = std::clamp<int64_t>(height, 320, 4096);
    if (hiDPI) {
        auto [rw, rh] = ExtendRequest::retinaSize(double(w), double(h));
        w = std::min<int64_t>(rw, 4096);
        h = std::min<int64_t>(rh, 4096);
    }
    ExtendRequest request{id, client->deviceId, client->name, w, h, hiDPI, side};
    if (extendRequest == request) return;
    if (w != width || h != height)
        log.info("session ", id, " asked for a ", width, "x", height, " pt extended display, gets ", w, "x", h, " pt");
    extendRequest = request;
    everExtended = true;
    ++extendInFlight;
    std::weak_ptr<HostSession> weak = weak_from_this();
    auto displays = deps.displays;
    auto service = deps.virtualDisplays;
    SerialQueue* host = &s->queue();
    deps.mainQueue->post([weak, displays, service, host, request] {
        service->acquire(request, [weak, displays, host, request](ExtendResult result) {
            if (displays) displays->reload();
            host->post([weak, request, result] {
                if (auto session = weak.lock()) session->extendFinished(request, result);
            });
        });
    });
}

void HostSession::extendFinished(const ExtendRequest& request, const ExtendResult& result) {
    --extendInFlight;
    auto s = server();
    bool current = phase == Phase::ready && extendRequest == request;
    if (!current) {
        // Nobody wants what this answer made any more; a display left behind would outlive its use.
        if (std::holds_alternative<uint32_t>(result) && s && s->deps().virtualDisplays && s->deps().mainQueue) {
            auto service = s->deps().virtualDisplays;
            s->deps().mainQueue->post([service, request] { service->abandon(request); });
        }
        return;
    }
    if (!s) return;
    if (auto* error = std::get_if<ExtendError>(&result)) {
        std::string text = error->kind() == ExtendError::Kind::failed ? error->message() : cannotExtendText;
        log.error("session ", id, ": extend failed: ", text);
        extendRequest.reset();
        send(warn("extend_failed", text));
        sendStateIfChanged(false);
        s->publish();
        return;
    }
    uint32_t made = std::get<uint32_t>(result);
    auto display = s->deps().displays ? s->deps().displays->display(made) : std::nullopt;
    if (!display) {
        extendRequest.reset();
        send(warn("extend_failed", "The extended display didn\u2019t appear on the computer."));
        // What was made but cannot be seen is of no use to anyone: give it back at once.
        releaseExtendedDisplay(0);
        sendStateIfChanged(false);
        s->publish();
        return;
    }
    extendedID = made;
    displayID = made;
    if (pipeline && pipeline->streaming()) pipeline->configure(*display, pipeline->settings());
    log.info("session ", id, " extends to display ", made, " (", int64_t(display->bounds.size.width), "x",
             int64_t(display->bounds.size.height), " pt at ", int64_t(display->bounds.origin.x), ", ",
             int64_t(display->bounds.origin.y), "; ", sideText(display->side, "?"), ", asked ",
             sideText(request.side, "any"), ")");
    sendStateIfChanged(false);
    s->publish();
}

void HostSession::stopExtending() {
    if (!everExtended) return;
    auto extended = extendedID;
    extendRequest.reset();
    extendedID.reset();
    releaseExtendedDisplay(0);
    auto s = server();
    if (!s) return;
    if (extended && displayID == extended && s->deps().displays) {
        auto list = s->deps().displays->displays();
        auto other = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.isMain && d.id != *extended; });
        if (other == list.end())
            other = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id != *extended; });
        if (other != list.end()) {
            displayID = other->id;
            if (pipeline && pipeline->streaming()) pipeline->configure(*other, pipeline->settings());
        }
    }
    sendStateIfChanged(false);
    s->publish();
}

void HostSession::extendNotAllowed() {
    if (!extendRequest && !extendedID) return;
    send(warn("extend_off", extendOffText));
    stopExtending();
}

void HostSession::displaysChanged(const std::vector<DisplayDescriptor>& list) {
    auto find = [&](uint32_t wanted) {
        return std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == wanted; });
    };
    if (extendedID && extendInFlight == 0 && find(*extendedID) == list.end()) {
        extendedID.reset();
        extendRequest.reset();
        send(warn("extend_failed", "The extended display was removed on the computer."));
    }
    if (!displayID) return;
    auto held = find(*displayID);
    if (held != list.end()) {
        if (pipeline && pipeline->streaming() && pipeline->display() != *held)
            pipeline->configure(*held, pipeline->settings());
        return;
    }
    auto main = std::find_if(list.begin(), list.end(), [](const auto& d) { return d.isMain; });
    if (main == list.end()) main = list.begin();
    if (main == list.end()) {
        displayID.reset();
        return;
    }
    displayID = main->id;
    if (pipeline && pipeline->streaming()) pipeline->configure(*main, pipeline->settings());
}

void HostSession::releaseExtendedDisplay(double linger) {
    auto s = server();
    if (!client || !s || !s->deps().virtualDisplays || !s->deps().mainQueue) return;
    auto service = s->deps().virtualDisplays;
    auto displays = s->deps().displays;
    auto deviceID = client->deviceId;
    int64_t session = id;
    s->deps().mainQueue->post([service, displays, deviceID, session, linger] {
        service->release(deviceID, session, linger);
        if (linger <= 0 && displays) displays->reload();
    });
}

void HostSession::startAudio() {
    auto s = server();
    if (!s) return;
    wantsAudio = true;
    audioFailureSent = false;
    if (s->deps().settings && !s->deps().settings->allowAudio()) {
        send(warn("audio_off", audioOffText));
        audioOffSent = true;
        s->syncAudio();
        s->publish();
        return;
    }
    if (!s->canAudio()) audioFailed("This computer can\u2019t share its sound.");
    s->syncAudio();
    s->publish();
}

void HostSession::stopAudio() {
    if (!wantsAudio) return;
    wantsAudio = false;
    logAudioStats();
    if (auto s = server()) {
        s->syncAudio();
        s->publish();
    }
}

void HostSession::audioAvailabilityChanged() {
    auto s = server();
    bool allowed = !s || !s->deps().settings || s->deps().settings->allowAudio();
    if (allowed) {
        audioOffSent = false;
    } else if (wantsAudio && !audioOffSent) {
        audioOffSent = true;
        send(warn("audio_off", audioOffText));
    }
}

void HostSession::audioFailed(const std::string& text) {
    if (phase != Phase::ready || !wantsAudio || audioFailureSent) return;
    audioFailureSent = true;
    send(warn("audio_failed", text));
}

void HostSession::logAudioStats() const {
    if (audioStats.seq == 0) return;
    log.info("session ", id, " audio: ", audioStats.sent, " packets sent, ", audioStats.dropped, " dropped (backlog)");
}

}  // namespace norvale
