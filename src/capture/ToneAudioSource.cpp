/*
 * Synthesizes a repeating four-note stereo melody and delivers it as audio packets in step with a
 * clock. start() posts the setup to the source's own serial queue, where a 10 ms timer calls
 * Core::tick(). That asks the generator for the blocks now due and passes the resulting packets to
 * onPacket. Delivery and stop() meet at deliveryLock, which guards the stopped flag.
 */
#include "capture/ToneAudioSource.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

namespace norvale {

namespace {

constexpr double melody[] = {261.63, 329.63, 392.0, 523.25};
constexpr int64_t noteFrames = 12000;

int64_t steadyNanos() {
    return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Writes each float low byte first whatever the host's byte order: 1.0f, with bits 0x3F800000,
// becomes 00 00 80 3F.
Bytes floatBytes(const std::vector<float>& values) {
    Bytes out(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        for (int b = 0; b < 4; ++b) out[i * 4 + size_t(b)] = uint8_t(bits >> (8 * b));
    }
    return out;
}

}  // namespace

void ToneGenerator::start(int64_t nowNanos) {
    // At 48 kHz, 20 ms are 960 frames, so a tick at this same instant yields two blocks of 441 and
    // leaves 78 frames due.
    startNanos = nowNanos - 20'000'000;
    frames = 0;
}

std::pair<float, float> ToneGenerator::frame(int64_t n) {
    const int64_t note = n / noteFrames;
    const double frequency = melody[note % 4];
    const int64_t within = n % noteFrames;
    // Fades in over 480 frames (10 ms) and out over the last 2400 (50 ms), so notes meet near
    // silence and the change of frequency does not click.
    const double attack = std::min(double(within) / 480.0, 1.0);
    const double release = double(noteFrames - within) / 2400.0;
    const double envelope = std::min(attack, release);
    const float value =
        float(std::sin(2.0 * std::numbers::pi * frequency * double(n) / double(sampleRate)) * 0.25 * envelope);
    if (note % 2 == 0) return {value, value * 0.35f};
    return {value * 0.35f, value};
}

std::vector<AudioPacket> ToneGenerator::tick(int64_t nowNanos) {
    const int64_t elapsed = std::max<int64_t>(nowNanos - startNanos, 0);
    const int64_t due = int64_t(double(elapsed) / 1e9 * double(sampleRate));
    // Jumping to exactly ten blocks before the due point makes the loop below produce 4410 frames
    // and end level with the clock.
    if (due - frames > maxBlocksPerTick * blockFrames) frames = due - maxBlocksPerTick * blockFrames;

    const PCMFormat format{PCMFormat::Sample::float32, sampleRate, 1, false};
    std::vector<AudioPacket> packets;
    std::vector<float> left(blockFrames), right(blockFrames);
    // Only whole blocks are made; a remainder waits for a later tick.
    while (frames + blockFrames <= due) {
        for (int64_t i = 0; i < blockFrames; ++i) {
            auto [l, r] = frame(frames + i);
            left[size_t(i)] = l;
            right[size_t(i)] = r;
        }
        frames += blockFrames;
        const Bytes l = floatBytes(left), r = floatBytes(right);
        auto made = packetizer.append({{l, 1}, {r, 1}}, format);
        packets.insert(packets.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    }
    return packets;
}

// Everything the queue's work touches; the work holds it, so it outlives the source by as long as
// a handler may still be running.
struct ToneAudioSource::Core {
    SerialQueue* queue = nullptr;
    ToneAudioSource::Uptime uptime;
    ToneGenerator generator;
    PacketCallback onPacket;
    // Made and used on the queue.
    std::unique_ptr<RepeatingTimer> timer;
    std::mutex deliveryLock;
    bool stopped = false;  // under deliveryLock

    void tick();
};

ToneAudioSource::ToneAudioSource(Uptime uptime)
    : core_(std::make_shared<Core>()), queue_(std::make_unique<SerialQueue>("app.norvale.audio.tone")) {
    core_->queue = queue_.get();
    core_->uptime = uptime ? std::move(uptime) : Uptime(steadyNanos);
}

// Ends the queue while core_ is still held, since the core keeps a plain pointer to it.
ToneAudioSource::~ToneAudioSource() { queue_.reset(); }

void ToneAudioSource::start() {
    // Copied here, so the owner must set onPacket before calling start(); a later change does not
    // reach the core.
    core_->onPacket = onPacket;
    queue_->post([core = core_] {
        core->generator.start(core->uptime());
        if (!core->timer) core->timer = std::make_unique<RepeatingTimer>(*core->queue);
        // A fixed-rate 10 ms tick; the timer skips the ticks a stall missed.
        std::weak_ptr<Core> weak = core;
        // The timer lives in the core, so a strong reference in its callback would keep the core
        // alive through itself.
        core->timer->start(std::chrono::steady_clock::duration::zero(), std::chrono::milliseconds(10), [weak] {
            if (auto self = weak.lock()) self->tick();
        });
    });
}

// Packets are made before the lock is taken, so stop() on another thread waits for delivery but
// not for synthesis.
void ToneAudioSource::Core::tick() {
    auto packets = generator.tick(uptime());
    std::lock_guard guard(deliveryLock);
    if (stopped) return;
    for (const auto& packet : packets)
        if (onPacket) onPacket(packet);
}

void ToneAudioSource::stop() {
    // Delivery holds this lock, so once stop() returns no packet is on its way to the owner. On
    // the queue itself (stop() called from onPacket) the lock is already held by this thread.
    if (queue_->isCurrent()) {
        core_->stopped = true;
    } else {
        std::lock_guard guard(core_->deliveryLock);
        core_->stopped = true;
    }
    // The timer is used on the queue, so it is stopped there too; a tick that runs before this
    // finds the stopped flag set.
    queue_->post([core = core_] {
        if (core->timer) core->timer->stop();
    });
}

}  // namespace norvale
