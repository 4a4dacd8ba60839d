#pragma once
// SoundPlayer on libcanberra: plays a freedesktop sound-theme event through the desktop's sound
// server (PulseAudio or PipeWire's Pulse server). The context is made on the first play and kept;
// when it cannot be made, or a sound is missing, the play is dropped with one debug line.
// Main thread; libcanberra plays on its own threads.
#include <string>

#include "services/SoundPlayer.hpp"

struct ca_context;

namespace norvale {

class CanberraSoundPlayer final : public SoundPlayer {
public:
    CanberraSoundPlayer() = default;
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer&) = delete;
    CanberraSoundPlayer& operator=(const CanberraSoundPlayer&) = delete;

    void play(const std::string& eventId) override;
    // The result of the last play: 0 when it started, else libcanberra's (negative) error code.
    int lastResult() const { return lastResult_; }

private:
    ca_context* context_ = nullptr;
    int lastResult_ = 0;
};

}  // namespace norvale
