/*
 * Sample values written as plain numbers are packed into raw bytes, run through the format check
 * and the packetizer, and compared as 16-bit stereo pairs with results worked out by hand. The
 * packetizer tests feed buffers in and look at two things, the packets returned and the samples
 * still held in pending. The tone generator is driven with made-up nanosecond times, so a minute
 * of stall costs no waiting. Only the last test runs a source in real time, and there the
 * callbacks and the test thread share counters under a mutex.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>

#include "capture/AudioPacketizer.hpp"
#include "capture/PCMFormat.hpp"
#include "capture/ToneAudioSource.hpp"

using namespace norvale;

namespace {

// Copies raw bytes instead of converting, so NaN and values beyond 1.0 reach the packetizer
// unchanged.
Bytes floats(const std::vector<float>& values) {
    Bytes out(values.size() * 4);
    std::memcpy(out.data(), values.data(), out.size());  // little-endian host
    return out;
}
Bytes int16s(const std::vector<int16_t>& values) {
    Bytes out(values.size() * 2);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}
Bytes int32s(const std::vector<int32_t>& values) {
    Bytes out(values.size() * 4);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}
// Joins two bytes, low byte first, into one sample; the cast restores the sign, so FF FF becomes
// 65535 and then -1. Left and right samples stay interleaved in the result.
std::vector<int16_t> samplesOf(const AudioPacket& p) {
    std::vector<int16_t> out(p.samples.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(p.samples[2 * i] | p.samples[2 * i + 1] << 8);
    return out;
}
// The channel count is fixed at 2 and interleaved even where a test passes mono or split buffers.
// The results expected below follow the channel count given with each buffer instead.
PCMFormat format(PCMFormat::Sample sample, int64_t rate = 48000) { return {sample, rate, 2, true}; }

}  // namespace

TEST(PCMFormat, AcceptsOnlyLayoutsItCanRead) {
    AudioStreamDescription base;
    base.isFloat = true;
    base.bitsPerChannel = 32;
    base.channelsPerFrame = 2;
    // A fractional rate is accepted and must come out as the whole number 44100.
    base.sampleRate = 44100.4;
    auto ok = PCMFormat::from(base);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, (PCMFormat{PCMFormat::Sample::float32, 44100, 2, true}));

    struct Case {
        const char* what;
        std::function<void(AudioStreamDescription&)> change;
        // Left empty when the description has to be rejected.
        std::optional<PCMFormat::Sample> sample;
    };
    // Each case edits a fresh copy of the accepted base, which is why int32 need not set its 32
    // bits. Both ends of the rate range, 8000 and 192000, are themselves valid. Converting 1e300,
    // NaN or infinity to an integer is undefined in C++, so such rates have to be refused while
    // they are still doubles.
    const Case cases[] = {
        {"int16", [](auto& d) { d.isFloat = false, d.isSignedInteger = true, d.bitsPerChannel = 16; },
         PCMFormat::Sample::int16},
        {"int32", [](auto& d) { d.isFloat = false, d.isSignedInteger = true; }, PCMFormat::Sample::int32},
        {"24-bit", [](auto& d) { d.isFloat = false, d.isSignedInteger = true, d.bitsPerChannel = 24; }, {}},
        {"8-bit", [](auto& d) { d.isFloat = false, d.isSignedInteger = true, d.bitsPerChannel = 8; }, {}},
        {"unsigned", [](auto& d) { d.isFloat = false, d.bitsPerChannel = 16; }, {}},
        {"float64", [](auto& d) { d.bitsPerChannel = 64; }, {}},
        {"big-endian", [](auto& d) { d.isBigEndian = true; }, {}},
        {"not PCM", [](auto& d) { d.linearPCM = false; }, {}},
        {"no channels", [](auto& d) { d.channelsPerFrame = 0; }, {}},
        {"rate 0", [](auto& d) { d.sampleRate = 0; }, {}},
        {"rate below range", [](auto& d) { d.sampleRate = 7000; }, {}},
        {"rate above range", [](auto& d) { d.sampleRate = 384000; }, {}},
        {"rate beyond any integer", [](auto& d) { d.sampleRate = 1e300; }, {}},
        {"rate NaN", [](auto& d) { d.sampleRate = std::numeric_limits<double>::quiet_NaN(); }, {}},
        {"rate infinite", [](auto& d) { d.sampleRate = std::numeric_limits<double>::infinity(); }, {}},
        {"lowest rate", [](auto& d) { d.sampleRate = 8000; }, PCMFormat::Sample::float32},
        {"highest rate", [](auto& d) { d.sampleRate = 192000; }, PCMFormat::Sample::float32},
    };
    for (const auto& c : cases) {
        auto d = base;
        c.change(d);
        auto f = PCMFormat::from(d);
        EXPECT_EQ(f.has_value(), c.sample.has_value()) << c.what;
        // A mismatch has already been reported above; this keeps the test from reading an empty
        // optional.
        if (f && c.sample) {
            EXPECT_EQ(f->sample, *c.sample) << c.what;
        }
    }
    base.isNonInterleaved = true;
    EXPECT_FALSE(PCMFormat::from(base)->interleaved);
}

TEST(AudioPacketizer, ConvertsEachSampleKind) {
    struct Case {
        const char* what;
        PCMFormat::Sample sample;
        Bytes left, right;
        std::vector<int16_t> expected;  // left/right pairs
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"float", PCMFormat::Sample::float32, floats({1.0f, 2.0f, -1.0f, -3.0f, nan, 0.5f, -0.5f, 0.0f}),
         floats({0, 0, 0, 0, 0, 0, 0, 0}),
         {32767, 0, 32767, 0, -32767, 0, -32767, 0, 0, 0, 16384, 0, -16384, 0, 0, 0}},
        {"int16", PCMFormat::Sample::int16, int16s({-32768, 32767, 5, 0}), int16s({1, 2, 3, 4}),
         {-32768, 1, 32767, 2, 5, 3, 0, 4}},
        {"int32 keeps its upper half", PCMFormat::Sample::int32,
         int32s({0x12345678, int32_t(0x8000FFFF), 0x0000FFFF, -1}), int32s({0x7FFF0000, 0, 0x10000, 0}),
         {0x1234, 0x7FFF, int16_t(0x8000), 0, 0, 1, -1, 0}},
    };
    for (const auto& c : cases) {
        AudioPacketizer p;
        // Matches the rate in the format, so append sees no rate change. The cases hold 8 or 4
        // frames, multiples of two, which is why pending must end up empty.
        p.sampleRate = 100;  // two frames per packet
        auto packets = p.append({{c.left, 1}, {c.right, 1}}, format(c.sample, 100));
        std::vector<int16_t> got;
        for (auto& packet : packets) {
            EXPECT_EQ(packet.frames, 2) << c.what;
            auto s = samplesOf(packet);
            got.insert(got.end(), s.begin(), s.end());
        }
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_TRUE(p.pending.empty()) << c.what;
    }
}

TEST(AudioPacketizer, ChannelLayouts) {
    AudioPacketizer p;
    p.sampleRate = 50;  // one frame per packet
    auto f = format(PCMFormat::Sample::int16, 50);
    // All calls share one packetizer. That works because a packet is a single frame here, so no
    // call leaves samples behind for the next.
    auto pairs = [&](const std::vector<AudioPacketizer::Buffer>& buffers) {
        std::vector<int16_t> out;
        for (auto& packet : p.append(buffers, f)) {
            auto s = samplesOf(packet);
            out.insert(out.end(), s.begin(), s.end());
        }
        return out;
    };
    Bytes interleaved = int16s({1, 2, 3, 4});
    Bytes mono = int16s({7, 8});
    Bytes four = int16s({1, 2, 3, 4, 5, 6, 7, 8});
    // One frame against the two in mono: the shortest buffer sets the frame count, so the mixed
    // case below yields the single pair 7, 9.
    Bytes shortRight = int16s({9});
    EXPECT_EQ(pairs({{interleaved, 2}}), (std::vector<int16_t>{1, 2, 3, 4}));
    // A single channel is copied to both sides.
    EXPECT_EQ(pairs({{mono, 1}}), (std::vector<int16_t>{7, 7, 8, 8}));
    // With four channels only the first two of each frame are kept: 1, 2 from the first frame and
    // 5, 6 from the second.
    EXPECT_EQ(pairs({{four, 4}}), (std::vector<int16_t>{1, 2, 5, 6}));
    // A buffer with no channels adds no source and does not limit the frames.
    EXPECT_EQ(pairs({{four, 0}, {mono, 1}, {shortRight, 1}}), (std::vector<int16_t>{7, 9}));
    EXPECT_EQ(pairs({}), std::vector<int16_t>{});
    EXPECT_EQ(pairs({{Bytes{}, 2}}), std::vector<int16_t>{});
}

// Each call brings 1024 frames and a packet takes 960, so 64 are left over every time and five
// calls leave 320. The leftovers would fill a second packet only on the fifteenth call. Note that
// pending counts samples, two per frame, while 3840 counts bytes: 960 frames of two 2-byte
// samples.
TEST(AudioPacketizer, CarriesPartialPacketsAcrossCalls) {
    AudioPacketizer p;
    auto f = format(PCMFormat::Sample::float32);
    Bytes block = floats(std::vector<float>(1024 * 2, 0.25f));
    int packets = 0;
    for (int i = 0; i < 5; ++i) {
        auto made = p.append({{block, 2}}, f);
        ASSERT_EQ(made.size(), 1u) << "call " << i;
        EXPECT_EQ(made[0].frames, 960);
        EXPECT_EQ(made[0].sampleRate, 48000);
        EXPECT_EQ(made[0].samples.size(), 3840u);
        packets += int(made.size());
    }
    EXPECT_EQ(packets, 5);
    EXPECT_EQ(p.pending.size(), 320u * 2);

    // The frame limit lowers what is read; a negative one reads nothing.
    EXPECT_TRUE(p.append({{block, 2}}, f, 10).empty());
    // Ten more frames were read on top of the 320, still short of a packet.
    EXPECT_EQ(p.pending.size(), 330u * 2);
    EXPECT_TRUE(p.append({{block, 2}}, f, -1).empty());
    EXPECT_EQ(p.pending.size(), 330u * 2);
}

TEST(AudioPacketizer, RateChangeDropsPendingAndResizesPackets) {
    AudioPacketizer p;
    Bytes some = int16s(std::vector<int16_t>(500 * 2, 3));
    // 500 frames are fewer than the 960 of a packet at 48000, so all 1000 samples wait in pending.
    EXPECT_TRUE(p.append({{some, 2}}, format(PCMFormat::Sample::int16)).empty());
    EXPECT_EQ(p.pending.size(), 1000u);

    // The new rate is taken even when nothing is read.
    EXPECT_TRUE(p.append({}, format(PCMFormat::Sample::int16, 44100)).empty());
    EXPECT_EQ(p.sampleRate, 44100);
    EXPECT_TRUE(p.pending.empty());

    // Exactly one packet at the new rate, since 44100 / 50 = 882.
    Bytes more = int16s(std::vector<int16_t>(882 * 2, 3));
    auto made = p.append({{more, 2}}, format(PCMFormat::Sample::int16, 44100));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].frames, 882);
    EXPECT_EQ(made[0].sampleRate, 44100);
}

TEST(AudioPacket, Silence) {
    EXPECT_TRUE(AudioPacket{}.isSilent());
    EXPECT_TRUE((AudioPacket{Bytes(8, 0), 2, 48000}.isSilent()));
    // A single sample of value 1, the smallest step from zero, is enough to break silence; a
    // packet with no samples counts as silent.
    EXPECT_FALSE((AudioPacket{Bytes{0, 0, 1, 0}, 1, 48000}.isSilent()));
}

TEST(ToneGenerator, FirstTickAndMelody) {
    ToneGenerator tone;
    tone.start(1'000'000'000);
    EXPECT_TRUE(tone.tick(1'000'000'000).empty());  // two blocks, 882 frames: no packet yet
    EXPECT_EQ(tone.frames, 882);
    EXPECT_EQ(tone.packetizer.pending.size(), 882u * 2);

    // The 882 frames held are 78 short of a packet, so one more block of 441 is enough to complete
    // it.
    auto packets = tone.tick(1'010'000'000);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].frames, 960);
    EXPECT_FALSE(packets[0].isSilent());
    // The first note is louder on the left, the second on the right.
    auto [l0, r0] = ToneGenerator::frame(3000);
    EXPECT_NEAR(r0, l0 * 0.35f, 1e-6);
    // Frame 3000 lies in the first note and 15000 in the second, which begins at frame 12000. The
    // quieter side is 0.35 of the louder one.
    auto [l1, r1] = ToneGenerator::frame(15000);
    EXPECT_NEAR(l1, r1 * 0.35f, 1e-6);
    // Notes start from silence.
    EXPECT_EQ(ToneGenerator::frame(12000).first, 0.0f);

    // The first note is 261.63 Hz: count zero crossings of the left channel across it.
    int crossings = 0;
    for (int64_t n = 481; n < 9600; ++n)
        if ((ToneGenerator::frame(n - 1).first < 0) != (ToneGenerator::frame(n).first < 0)) ++crossings;
    // Two crossings make one cycle. The window is about 0.19 s, so a miscount by one shifts the
    // result by about 2.6 Hz, which the tolerance of 3 still admits.
    EXPECT_NEAR(crossings / 2.0 / ((9600 - 481) / 48000.0), 261.63, 3);
}

TEST(ToneGenerator, CatchUpAfterStallIsCapped) {
    ToneGenerator tone;
    tone.start(0);
    tone.tick(20'000'000);
    auto packets = tone.tick(60'000'000'000);  // a minute later
    // The extra 960 allows for frames already pending before this tick, which are always less than
    // one packet.
    EXPECT_LE(int64_t(packets.size()) * 960, ToneGenerator::maxBlocksPerTick * ToneGenerator::blockFrames + 960);
    EXPECT_GE(packets.size(), 4u);
    // And it goes on at the normal pace from there.
    auto next = tone.tick(60'020'000'000);
    // 20 ms is 960 frames, one packet's worth, and leftovers may complete a second. If the skipped
    // minute were still owed, this tick would return another large burst.
    EXPECT_LE(next.size(), 2u);
    EXPECT_GE(next.size(), 1u);
}

TEST(ToneAudioSource, DeliversOnItsQueueAndNothingAfterStop) {
    auto source = std::make_unique<ToneAudioSource>();
    std::mutex m;
    std::condition_variable cv;
    int packets = 0;
    bool stopped = false, lateDelivery = false;
    // Set before start(), so the queue never runs while the callback is being replaced.
    source->onPacket = [&](const AudioPacket& p) {
        std::lock_guard g(m);
        if (stopped) lateDelivery = true;
        if (p.frames == 960 && p.sampleRate == 48000) ++packets;
        cv.notify_all();
    };
    source->start();
    {
        // The wait gives up m while it sleeps so that deliveries can get in. The inner scope then
        // releases it before stop(), because a delivery already under way needs m to finish.
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return packets >= 3; }));
    }
    source->stop();
    {
        // Raised only after stop() has returned, so a delivery that was still finishing during
        // stop() is not counted as late.
        std::lock_guard g(m);
        stopped = true;
    }
    // Give the queue's next few ticks a chance to run, then look: stop() must have closed the door.
    auto more = std::make_unique<ToneAudioSource>();
    int witnessed = 0;
    std::mutex wm;
    std::condition_variable wcv;
    more->onPacket = [&](const AudioPacket&) {
        std::lock_guard g(wm);
        ++witnessed;
        wcv.notify_all();
    };
    more->start();
    {
        std::unique_lock lock(wm);
        ASSERT_TRUE(wcv.wait_for(lock, std::chrono::seconds(10), [&] { return witnessed >= 3; }));
    }
    more.reset();
    // Destroyed before the flag is read, so a packet sent during teardown would be caught too.
    source.reset();
    std::lock_guard g(m);
    EXPECT_FALSE(lateDelivery);
}
