#pragma once
// A test melody in place of the desktop's sound: four notes of a quarter second each, alternating
// between a louder left and a louder right channel, made in blocks of 441 frames on a 10 ms tick.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/AudioPacketizer.hpp"
#include "capture/AudioSource.hpp"
#include "kit/RepeatingTimer.hpp"
#include "kit/SerialQueue.hpp"

namespace norvale {

// The clock-driven part of the tone: what is due at a given uptime.
struct ToneGenerator {
    static constexpr int64_t sampleRate = 48000;
    static constexpr int64_t blockFrames = 441;
    // After a stall (a suspended process, a starved thread) the tone skips ahead rather than
    // flooding the devices with the whole missed stretch: at most this many blocks per tick.
    static constexpr int64_t maxBlocksPerTick = 10;

    AudioPacketizer packetizer;
    int64_t startNanos = 0;
    int64_t frames = 0;  // produced since startNanos, counting skipped stretches

    // Starts the clock so that 20 ms are already due at `nowNanos`.
    void start(int64_t nowNanos);
    std::vector<AudioPacket> tick(int64_t nowNanos);

    // The two channels of one frame of the melody.
    static std::pair<float, float> frame(int64_t n);
};

class ToneAudioSource final : public AudioSource {
public:
    using Uptime = std::function<int64_t()>;  // nanoseconds

    explicit ToneAudioSource(Uptime uptime = {});
    // Stops the queue and waits for it; never destroy the source from its own onPacket.
    ~ToneAudioSource() override;
    ToneAudioSource(const ToneAudioSource&) = delete;
    ToneAudioSource& operator=(const ToneAudioSource&) = delete;

    void start() override;
    void stop() override;

private:
    struct Core;
    std::shared_ptr<Core> core_;
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace norvale
