// A device listening to this desktop's sound.
#include "kit/Log.hpp"
#include "kit/OnQueue.hpp"
#include "server/HostSession.hpp"

namespace norvale {

namespace {

// Keeps the device's wish for sound, passes it packets of the shared capture while that wish
// stands, and says why when there is none. Starting and stopping change the wish and tell the
// owner, which is asked to react each time. The wish stays set even when sound is refused, so
// later notices still find the listening device.
const Logger log("server");

const char* const audioOffText = "Sharing the computer\u2019s sound is turned off on this computer.";

}  // namespace

void HostSession::startAudio() {
    wantsAudio_ = true;
    audioFailureSent_ = false;
    if (deps_->settings && !deps_->settings->allowAudio()) {
        send(warn("audio_off", audioOffText));
        audioOffSent_ = true;
    } else if (!deps_->canAudio()) {
        audioFailed("This computer can\u2019t share its sound.");
    }
    if (auto o = owner()) o->audioWantChanged();
}

void HostSession::stopAudio() {
    // A repeated stop neither logs nor bothers the owner again.
    if (!wantsAudio_) return;
    wantsAudio_ = false;
    logAudioStats();
    if (auto o = owner()) o->audioWantChanged();
}

void HostSession::audioAvailabilityChanged() {
    bool allowed = !deps_->settings || deps_->settings->allowAudio();
    if (allowed) {
        // Rearms the notice: off, on, off warns a listening device twice; off, off only once.
        audioOffSent_ = false;
    } else if (wantsAudio_ && !audioOffSent_) {
        audioOffSent_ = true;
        send(warn("audio_off", audioOffText));
    }
}

void HostSession::audioFailed(const std::string& text) {
    if (phase_ != Phase::ready || !wantsAudio_ || audioFailureSent_) return;
    audioFailureSent_ = true;
    send(warn("audio_failed", text));
}

void HostSession::logAudioStats() const {
    if (audioStats_.seq == 0) return;
    log.info("session ", id_, " audio: ", audioStats_.sent, " packets sent, ", audioStats_.dropped,
             " dropped (backlog)");
}

void HostSession::sendAudio(AudioHeader header, ByteView samples) {
    NORVALE_ASSERT_ON(queue_);
    // A slow device loses sound rather than building up seconds of stale audio.
    constexpr size_t backlogLimit = 1048576;
    if (!wantsSound()) return;
    // Dropped packets take a number too: if 2 is dropped, the device gets 0, 1, 3.
    header.seq = audioStats_.seq++;
    if (connection_->queuedBytes() <= backlogLimit) {
        connection_->sendAudio(header, samples);
        ++audioStats_.sent;
    } else {
        ++audioStats_.dropped;
    }
}

}  // namespace norvale
