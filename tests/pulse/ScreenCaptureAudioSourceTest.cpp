/*
 * Records real sound from a private PulseAudio server and checks packet size, pitch, quiet after
 * stop, and the report when no server answers. Collector gathers what a source delivers under one
 * mutex, and the tests wait on its condition variable. The server is chosen through the
 * environment, so that is set before a source starts.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "linux/pulse/ScreenCaptureAudioSource.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

struct Collector {
    std::mutex m;
    std::condition_variable cv;
    std::vector<AudioPacket> packets;
    std::vector<std::string> failures;
    // Set by the test once stop has returned; a packet arriving after that raises lateDelivery.
    bool closed = false;
    bool lateDelivery = false;

    // Call it before start. The callbacks keep a pointer to this collector, so it has to outlive
    // the source's deliveries.
    void attach(AudioSource& source) {
        source.onPacket = [this](const AudioPacket& p) {
            std::lock_guard g(m);
            if (closed) lateDelivery = true;
            packets.push_back(p);
            cv.notify_all();
        };
        source.onFailure = [this](const std::string& message) {
            std::lock_guard g(m);
            failures.push_back(message);
            cv.notify_all();
        };
    }
    // The predicate runs with m held and so must not lock it again. False means the time ran out.
    template <typename P> bool waitFor(P predicate, std::chrono::seconds timeout = std::chrono::seconds(15)) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, timeout, [&] { return predicate(); });
    }
};

// Frequency of the left channel from its rising zero crossings.
double leftFrequency(const std::vector<AudioPacket>& packets) {
    // Samples are interleaved 16-bit stereo, low byte first: four bytes a frame, the left channel
    // in the first two. Bytes 0x34 0x12 become 0x1234.
    std::vector<int16_t> left;
    for (const auto& p : packets)
        for (size_t i = 0; i + 3 < p.samples.size(); i += 4) left.push_back(int16_t(p.samples[i] | p.samples[i + 1] << 8));
    int rising = 0;
    size_t first = 0, last = 0;
    for (size_t i = 1; i < left.size(); ++i)
        if (left[i - 1] < 0 && left[i] >= 0) {
            if (rising == 0) first = i;
            last = i;
            ++rising;
        }
    // n crossings span n - 1 periods: 441 of them across 48000 frames give 440 Hz. Fewer than two
    // span no period and give 0.
    return rising < 2 ? 0 : (rising - 1) / (double(last - first) / 48000.0);
}

}  // namespace

TEST(ScreenCaptureAudioSource, RecordsTheDefaultSinksMonitor) {
    PulseServer pulse;
    pulse.exportEnvironment();
    auto player = pulse.playSine(440, 30);

    Collector collected;
    auto source = std::make_unique<ScreenCaptureAudioSource>();
    collected.attach(*source);
    source->start();
    // A failure ends the wait too, so its message is shown at once instead of after the timeout.
    ASSERT_TRUE(collected.waitFor([&] { return collected.packets.size() >= 30 || !collected.failures.empty(); }))
        << "no sound arrived from the null sink's monitor";
    {
        std::lock_guard g(collected.m);
        ASSERT_TRUE(collected.failures.empty()) << collected.failures.front();
        for (const auto& p : collected.packets) {
            // 960 frames at 48000 Hz are 20 ms, and at four bytes a frame make 3840 bytes.
            EXPECT_EQ(p.frames, 960);
            EXPECT_EQ(p.sampleRate, 48000);
            EXPECT_EQ(p.samples.size(), 3840u);
            EXPECT_FALSE(p.isSilent());
        }
        // Skip the first packets, which may hold the start of the tone.
        std::vector<AudioPacket> steady(collected.packets.begin() + 10, collected.packets.end());
        // At least 20 packets remain, 0.4 s or about 176 periods, so being off by one crossing
        // shifts the result by some 2.5 Hz, within the tolerance of 5.
        EXPECT_NEAR(leftFrequency(steady), 440, 5);
    }

    source->stop();
    {
        // Set only after stop has returned, so packets delivered while it was stopping do not
        // count as late.
        std::lock_guard g(collected.m);
        collected.closed = true;
    }
    // A second source on the same server shows time going by while the stopped one stays quiet.
    Collector witness;
    ScreenCaptureAudioSource other;
    witness.attach(other);
    other.start();
    ASSERT_TRUE(witness.waitFor([&] { return witness.packets.size() >= 10; }));
    other.stop();
    // Destroyed before the check, so a packet sent during destruction would be caught as well.
    source.reset();
    std::lock_guard g(collected.m);
    EXPECT_FALSE(collected.lateDelivery);
}

TEST(ScreenCaptureAudioSource, ReportsTheServersMessageWhenItCannotConnect) {
    // Nothing listens at a path in this fresh folder, so the connection must fail.
    TempDir dir;
    ::setenv("PULSE_SERVER", ("unix:" + dir.file("missing")).c_str(), 1);
    Collector collected;
    ScreenCaptureAudioSource source;
    collected.attach(source);
    source.start();
    ASSERT_TRUE(collected.waitFor([&] { return !collected.failures.empty(); }));
    std::lock_guard g(collected.m);
    EXPECT_FALSE(collected.failures.front().empty());
    EXPECT_TRUE(collected.packets.empty());
}
