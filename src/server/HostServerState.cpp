// The server's duties toward every signed-in device at once: the host state each is told, the
// reaction to changes of the machine, and the one shared sound capture fanned out to all listeners.
#include <cmath>

#include "capture/VideoPipeline.hpp"
#include "kit/AudioHeader.hpp"
#include "kit/Log.hpp"
#include "server/HostServer.hpp"

namespace norvale {

namespace {

const Logger log("server");

// A slow device loses sound rather than building up seconds of stale audio.
constexpr size_t audioBacklogLimit = 1048576;

const char* const audioNeedsPermissionText =
    "Allow Screen Recording for Ombrelune on the computer to hear its sound: Settings \u203a Privacy & "
    "Security \u203a Screen & System Audio Recording.";

bool wantsSound(const HostSession& session) {
    return session.phase == HostSession::Phase::ready && session.wantsAudio;
}

}  // namespace

bool HostServer::canExtend() const {
    bool allowed = !deps_.settings || deps_.settings->allowExtend();
    return allowed && deps_.virtualDisplays && deps_.virtualDisplays->isAvailable();
}

bool HostServer::canInput() const {
    return deps_.input.isTrusted && deps_.input.isTrusted() && !deps_.config.simulateNoAccessibility;
}

bool HostServer::canAudio() const {
    bool allowed = !deps_.settings || deps_.settings->allowAudio();
    return allowed && deps_.makeAudioSource != nullptr;
}

HostState HostServer::hostState(const HostSession& session) const {
    HostState state;
    std::vector<DisplayDescriptor> list;
    if (deps_.displays) list = deps_.displays->displays();
    for (const auto& d : list) {
        double scale = d.bounds.size.width > 0 ? std::round(d.pixelWidth / d.bounds.size.width * 100) / 100 : 1.0;
        state.displays.push_back(DisplayInfo::make(d.id, d.name, d.bounds.size.width, d.bounds.size.height, scale,
                                                   d.isMain, d.isExtended ? std::optional<bool>(true) : std::nullopt,
                                                   d.isExtended ? d.side : std::nullopt));
    }
    if (session.displayID) {
        state.display = *session.displayID;
    } else {
        auto main = std::find_if(list.begin(), list.end(), [](const auto& d) { return d.isMain; });
        state.display = main != list.end() ? main->id : (list.empty() ? 0 : list.front().id);
    }
    state.input = canInput();
    state.capture = deps_.captureAllowed ? deps_.captureAllowed() : false;
    state.keepAwake = deps_.settings ? deps_.settings->keepAwake() : false;
    state.canExtend = canExtend();
    if (session.extendedID && std::any_of(list.begin(), list.end(),
                                          [&](const auto& d) { return d.id == *session.extendedID; }))
        state.extended = *session.extendedID;
    state.canAudio = canAudio();
    return state;
}

void HostServer::broadcastState() {
    hop([](HostServer& s) {
        std::vector<DisplayDescriptor> list;
        if (s.deps_.displays) list = s.deps_.displays->displays();
        bool extendable = s.canExtend();
        auto live = s.sessions_;
        for (auto& [id, session] : live) {
            if (session->phase != HostSession::Phase::ready) continue;
            if (!extendable) session->extendNotAllowed();
            session->audioAvailabilityChanged();
            session->displaysChanged(list);
            session->sendStateIfChanged(false);
            auto& pipeline = session->pipeline;
            if (pipeline && pipeline->streaming() && pipeline->display() && !pipeline->display()->isVirtual) {
                bool allowed = s.deps_.captureAllowed ? s.deps_.captureAllowed() : false;
                if (allowed == pipeline->usingPlaceholder()) pipeline->replaceSource();
            }
        }
        s.syncAudio();
        s.publish();
    });
}

void HostServer::captureExclusionsChanged() {
    hop([](HostServer& s) {
        for (auto& [id, session] : s.sessions_)
            if (session->pipeline) session->pipeline->updateExclusions();
    });
}

void HostServer::syncAudio() {
    std::vector<std::shared_ptr<HostSession>> wanting;
    for (auto& [id, session] : sessions_)
        if (wantsSound(*session)) wanting.push_back(session);
    bool allowed = deps_.captureAllowed ? deps_.captureAllowed() : false;
    bool available = canAudio();
    if (available && !allowed) {
        for (auto& session : wanting) {
            if (session->audioFailureSent) continue;
            session->audioFailureSent = true;
            session->send(Notice{"notice", "warn", "audio_failed", audioNeedsPermissionText});
        }
    }
    bool wanted = !stopped_ && available && allowed && !wanting.empty();
    if (wanted) {
        if (audioSource_ || !deps_.makeAudioSource) return;
        auto source = deps_.makeAudioSource();
        if (!source) return;
        std::weak_ptr<HostServer> weakServer = weak_from_this();
        std::weak_ptr<AudioSource> weakSource = source;
        SerialQueue* queue = queue_;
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
        audioSource_ = source;
        folded_.note(LogLevel::info, "audio start",
                     "audio capture starting for " + std::to_string(wanting.size()) + " session(s)", "audio starts");
        source->start();
        publish();
    } else if (audioSource_) {
        auto source = std::move(audioSource_);
        audioSource_.reset();
        source->stop();
        publish();
    }
}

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
        if (wantsSound(*session)) audioListeners_.push_back(session);
    for (auto& session : audioListeners_) {
        if (!wantsSound(*session)) continue;
        header.seq = session->audioStats.seq++;
        if (session->connection->queuedBytes() <= audioBacklogLimit) {
            session->connection->sendAudio(header, packet.samples);
            ++session->audioStats.sent;
        } else {
            ++session->audioStats.dropped;
        }
    }
    audioListeners_.clear();
}

void HostServer::audioCaptureFailed(const std::string& text) {
    log.error("audio capture failed: ", text);
    auto source = std::move(audioSource_);
    audioSource_.reset();
    if (source) source->stop();
    for (auto& [id, session] : sessions_) {
        if (!wantsSound(*session) || session->audioFailureSent) continue;
        session->audioFailureSent = true;
        session->send(Notice{"notice", "warn", "audio_failed", "Ombrelune couldn\u2019t capture the computer\u2019s sound."});
    }
    publish();
}

}  // namespace norvale
