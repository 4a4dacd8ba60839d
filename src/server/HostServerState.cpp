// The server's duties toward every signed-in device at once: the host state each is told, the
// reaction to changes of the machine, and the one shared sound capture fanned out to all listeners.
#include <cmath>

#include "capture/VideoPipeline.hpp"
#include "kit/AudioHeader.hpp"
#include "kit/Log.hpp"
#include "server/HostServer.hpp"
#include "services/PermissionSteps.hpp"

namespace norvale {

namespace {

const Logger log("server");

const std::string audioNeedsPermissionText =
    "Allow Screen Recording for Ombrelune on the computer to hear its sound: " +
    std::string(PermissionSteps::screenRecording) + ".";

}  // namespace

// Without a settings store, extending counts as allowed. A missing or unavailable virtual display
// provider still turns it off.
bool HostServerDependencies::canExtend() const {
    bool allowed = !settings || settings->allowExtend();
    return allowed && virtualDisplays && virtualDisplays->isAvailable();
}

// An absent `isTrusted` callable answers false, so a host wired without input reports that it
// takes none.
bool HostServerDependencies::canInput() const {
    return input.isTrusted && input.isTrusted();
}

// This tests only the setting and that a factory exists. The capture permission is left out on
// purpose of the answer: syncAudio() checks it separately and tells the listening sessions when it
// is missing.
bool HostServerDependencies::canAudio() const {
    bool allowed = !settings || settings->allowAudio();
    return allowed && makeAudioSource != nullptr;
}

HostState HostServerDependencies::hostState(std::optional<uint32_t> displayID,
                                            std::optional<uint32_t> extendedID) const {
    HostState state;
    std::vector<DisplayDescriptor> list;
    if (displays) list = displays->displays();
    for (const auto& d : list) {
        // The scale is pixels per point, rounded to two decimals: 2560 pixels across 1707 points
        // give 1.4997, sent as 1.5. A display of zero width gets 1.0 instead of a division by
        // zero.
        double scale = d.bounds.size.width > 0 ? std::round(d.pixelWidth / d.bounds.size.width * 100) / 100 : 1.0;
        // The extended flag is sent as true or left out, never as false, and the side goes only
        // with an extended display.
        state.displays.push_back(DisplayInfo::make(d.id, d.name, d.bounds.size.width, d.bounds.size.height, scale,
                                                   d.isMain, d.isExtended ? std::optional<bool>(true) : std::nullopt,
                                                   d.isExtended ? d.side : std::nullopt));
    }
    // A given display id is passed on without a look at the list. With none given, the main
    // display is chosen, then the first one, and 0 stands for an empty list.
    if (displayID) {
        state.display = *displayID;
    } else {
        auto main = std::find_if(list.begin(), list.end(), [](const auto& d) { return d.isMain; });
        state.display = main != list.end() ? main->id : (list.empty() ? 0 : list.front().id);
    }
    state.input = canInput();
    state.capture = captureAllowed ? captureAllowed() : false;
    state.keepAwake = settings ? settings->keepAwake() : false;
    state.canExtend = canExtend();
    // An extended display that has left the list is not reported, even if the caller still holds
    // its id.
    if (extendedID && std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.id == *extendedID; }))
        state.extended = *extendedID;
    state.canAudio = canAudio();
    return state;
}

void HostServer::broadcastState() {
    hop([](HostServer& s) {
        std::vector<DisplayDescriptor> list;
        if (s.deps_->displays) list = s.deps_->displays->displays();
        bool extendable = s.deps_->canExtend();
        // The loop walks a copy because hostChanged() sends, and a send may end a session and take
        // it out of sessions_. The copy also keeps each session alive until its turn is over.
        auto live = s.sessions_;
        for (auto& [id, session] : live) session->hostChanged(list, extendable);
        s.syncAudio();
        s.publish();
    });
}

void HostServer::captureExclusionsChanged() {
    hop([](HostServer& s) {
        for (auto& [id, session] : s.sessions_) session->captureExclusionsChanged();
    });
}

// Brings the one shared capture in line with the current wishes and may be called at any time. A
// running source is left alone when another listener joins, since audioPacket() gathers its
// listeners anew for each packet. It stops once nobody wants sound, the setting or permission
// goes, or the server stops.
void HostServer::syncAudio() {
    std::vector<std::shared_ptr<HostSession>> wanting;
    for (auto& [id, session] : sessions_)
        if (session->wantsSound()) wanting.push_back(session);
    bool allowed = deps_->captureAllowed ? deps_->captureAllowed() : false;
    bool available = deps_->canAudio();
    if (available && !allowed)
        for (auto& session : wanting) session->audioFailed(audioNeedsPermissionText);
    bool wanted = !stopped_ && available && allowed && !wanting.empty();
    if (wanted) {
        if (audioSource_ || !deps_->makeAudioSource) return;
        auto source = deps_->makeAudioSource();
        if (!source) return;
        // The source owns these callbacks and the server owns the source, so strong references
        // here would keep both alive for good.
        std::weak_ptr<HostServer> weakServer = weak_from_this();
        std::weak_ptr<AudioSource> weakSource = source;
        SerialQueue* queue = queue_;
        // The packet is copied and handed to the host queue, which outlives the server. The
        // identity test drops packets that were still queued when their source was stopped or
        // replaced.
        source->onPacket = [weakServer, weakSource, queue](const AudioPacket& packet) {
            queue->post([weakServer, weakSource, packet] {
                auto server = weakServer.lock();
                auto source = weakSource.lock();
                if (!server || !source || server->audioSource_ != source) return;
                server->audioPacket(packet);
            });
        };
        source->onFailure = [weakServer, weakSource, queue](const std::string& text) {
            queue->post([weakServer, weakSource, text] {
                auto server = weakServer.lock();
                auto source = weakSource.lock();
                if (!server || !source || server->audioSource_ != source) return;
                server->audioCaptureFailed(text);
            });
        };
        // Stored before publish(), because audioRunning() looks only at this pointer and the
        // sessions' snapshots depend on it.
        audioSource_ = source;
        folded_.note(LogLevel::info, "audio start",
                     "audio capture starting for " + std::to_string(wanting.size()) + " session(s)", "audio starts");
        source->start();
        publish();
    } else if (audioSource_) {
        // The member is emptied before stop(), so packets already queued fail the identity test
        // and the snapshot shows sound as off.
        auto source = std::move(audioSource_);
        audioSource_.reset();
        source->stop();
        publish();
    }
}

// The header declares two channels of 16-bit PCM for each packet, so the samples must already have
// that layout. The frame count travels in 16 bits and must stay at or below 65535; 20 ms at 48000
// Hz is 960.
void HostServer::audioPacket(const AudioPacket& packet) {
    AudioHeader header;
    header.sampleRate = uint32_t(packet.sampleRate);
    header.codec = AudioHeader::pcm16;
    header.channels = 2;
    header.frames = uint16_t(packet.frames);
    // A send may end its session and take it out of the table, so the listeners are gathered first,
    // into a list kept between packets rather than a fresh copy of the table each time.
    audioListeners_.clear();
    for (auto& [id, session] : sessions_)
        if (session->wantsSound()) audioListeners_.push_back(session);
    for (auto& session : audioListeners_) session->sendAudio(header, packet.samples);
    // Emptied at once so that an ended session is not held until the next packet; the vector keeps
    // its capacity.
    audioListeners_.clear();
}

void HostServer::audioCaptureFailed(const std::string& text) {
    log.error("audio capture failed: ", text);
    // With the member empty, late packets are ignored and a later syncAudio() can build a new
    // source.
    auto source = std::move(audioSource_);
    audioSource_.reset();
    if (source) source->stop();
    for (auto& [id, session] : sessions_)
        session->audioFailed("Ombrelune couldn\u2019t capture the computer\u2019s sound.");
    publish();
}

}  // namespace norvale
