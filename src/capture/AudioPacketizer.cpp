/*
 * Converts the first two channels of each delivery to 16-bit stereo, queues them in pending and
 * cuts full packets from its front. append resets the queue on a rate change, picks the channels,
 * works out how many frames can be read and hands over to drain, which shares pending and
 * sampleRate with it. Because the remainder stays queued, two deliveries of 480 frames at 48 kHz
 * give no packet, then one.
 */
#include "capture/AudioPacketizer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace norvale {

namespace {

struct ChannelSource {
    const AudioPacketizer::Buffer* buffer;
    int channel;
};

int16_t convert(const uint8_t* at, PCMFormat::Sample sample) {
    switch (sample) {
    case PCMFormat::Sample::float32: {
        uint32_t bits = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // A NaN would pass the comparisons below and reach lround, whose result is then
        // unspecified.
        if (std::isnan(value)) return 0;
        if (value >= 1.0f) return 32767;
        double clamped = std::max(double(value), -1.0);
        // Scaling by 32767 maps -1.0 to -32767; 0.5 gives 16383.5, which rounds to 16384.
        return int16_t(std::lround(clamped * 32767.0));
    }
    case PCMFormat::Sample::int16: return int16_t(uint16_t(at[0] | at[1] << 8));
    // The two high bytes of the little-endian sample are kept; the low 16 bits are cut off without
    // rounding.
    case PCMFormat::Sample::int32: return int16_t(uint16_t(at[2] | at[3] << 8));
    }
    return 0;
}

}  // namespace

// 44100 Hz gives 882 frames. The floor of one keeps drain's loop finite when the rate is below 50.
int64_t AudioPacketizer::framesPerPacket() const { return std::max<int64_t>(sampleRate / 50, 1); }

std::vector<AudioPacket> AudioPacketizer::append(const std::vector<Buffer>& buffers, const PCMFormat& format,
                                                 std::optional<int64_t> frameLimit) {
    if (format.sampleRate != sampleRate) {
        pending.clear();
        sampleRate = format.sampleRate;
    }
    std::vector<ChannelSource> sources;
    for (const auto& buffer : buffers)
        for (int c = 0; c < buffer.channels && sources.size() < 2; ++c) sources.push_back({&buffer, c});
    if (sources.empty()) return {};
    const ChannelSource left = sources[0];
    const ChannelSource right = sources.size() > 1 ? sources[1] : sources[0];

    const size_t bytesPerSample = format.sample == PCMFormat::Sample::int16 ? 2 : 4;
    // The shortest buffer sets the count, so reads stay inside each buffer, and a trailing partial
    // frame is dropped: 10 bytes of 16-bit stereo make 2 frames.
    int64_t frames = std::numeric_limits<int64_t>::max();
    for (const auto& buffer : buffers)
        if (buffer.channels > 0)
            frames = std::min<int64_t>(frames, int64_t(buffer.data.size() / (bytesPerSample * size_t(buffer.channels))));
    if (frameLimit) {
        if (*frameLimit < 0) return {};
        frames = std::min(frames, *frameLimit);
    }
    if (frames <= 0) return {};

    auto sampleAt = [&](const ChannelSource& s, int64_t frame) {
        size_t index = size_t(s.channel) + size_t(s.buffer->channels) * size_t(frame);
        return convert(s.buffer->data.data() + index * bytesPerSample, format.sample);
    };
    pending.reserve(pending.size() + size_t(frames) * 2);
    for (int64_t j = 0; j < frames; ++j) {
        pending.push_back(sampleAt(left, j));
        pending.push_back(sampleAt(right, j));
    }
    return drain();
}

std::vector<AudioPacket> AudioPacketizer::drain() {
    const int64_t frames = framesPerPacket();
    const size_t samplesPerPacket = size_t(frames) * 2;
    std::vector<AudioPacket> packets;
    size_t offset = 0;
    // offset never passes the size, so the unsigned subtraction can't wrap.
    while (pending.size() - offset >= samplesPerPacket) {
        AudioPacket packet;
        packet.frames = frames;
        packet.sampleRate = sampleRate;
        packet.samples.resize(samplesPerPacket * 2);
        for (size_t i = 0; i < samplesPerPacket; ++i) {
            uint16_t v = uint16_t(pending[offset + i]);
            packet.samples[2 * i] = uint8_t(v & 0xFF);
            packet.samples[2 * i + 1] = uint8_t(v >> 8);
        }
        packets.push_back(std::move(packet));
        offset += samplesPerPacket;
    }
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(offset));
    return packets;
}

}  // namespace norvale
