/*
 * Checks how scaling a pixel buffer shares, reuses and refuses memory, as well as what ends up in
 * it. A request for the source's own size hands the source back; another size fills a buffer from
 * a pool kept for that target size. A held result keeps its buffer out of the pool and letting go
 * of it makes the buffer available again, so the tests steer reuse by scope and `reset()` and
 * recognise it by comparing addresses.
 */
#include "capture/PixelBufferScaler.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace norvale {
namespace {

// Left half blue, right half red (0xAARRGGBB).
std::shared_ptr<const PixelBuffer> halves(int width, int height) {
    auto buffer = *PixelBuffers::make(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = x < width / 2 ? 0xFF0000FFu : 0xFFFF0000u;
            std::memcpy(buffer->row(y) + x * 4, &pixel, 4);
        }
    }
    return buffer;
}

// Filtering may shave a couple of levels off a flat colour; anything more is wrong content.
::testing::AssertionResult closeTo(std::uint32_t actual, std::uint32_t expected) {
    // Each channel, alpha included, is compared by itself, since subtracting whole words would let
    // one channel borrow from the next: 0xFF0300FC passes against 0xFF0000FF (3 off in red and in
    // blue), while a blue of 0xFB is 4 off and fails.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > 3) return ::testing::AssertionFailure() << std::hex << actual << " vs " << expected;
    }
    return ::testing::AssertionSuccess();
}

TEST(PixelBufferScaler, SameSizeIsReturnedUntouched) {
    PixelBufferScaler scaler;
    const auto source = halves(64, 48);
    const auto result = scaler.scale(source, 64, 48);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->get(), source.get());
    // No pool is set up when nothing has to be scaled.
    EXPECT_EQ(scaler.poolSize(), (PixelBufferScaler::Size{0, 0}));
}

TEST(PixelBufferScaler, ScalesToFillKeepingTheContent) {
    PixelBufferScaler scaler;
    const auto result = scaler.scale(halves(200, 100), 50, 30);
    ASSERT_TRUE(result);
    const PixelBuffer& out = **result;
    ASSERT_EQ(out.width(), 50);
    ASSERT_EQ(out.height(), 30);
    // The width shrinks by 4, so the colour edge at source column 100 lands at 25; columns 20 and
    // 29 keep clear of the pixels that filtering may blend there.
    for (int y = 0; y < 30; ++y) {
        EXPECT_TRUE(closeTo(out.pixel(0, y), 0xFF0000FFu));
        EXPECT_TRUE(closeTo(out.pixel(20, y), 0xFF0000FFu));
        EXPECT_TRUE(closeTo(out.pixel(29, y), 0xFFFF0000u));
        EXPECT_TRUE(closeTo(out.pixel(49, y), 0xFFFF0000u));
    }
}

TEST(PixelBufferScaler, PoolIsReusedWhileTheSizeHolds) {
    PixelBufferScaler scaler;
    const auto source = halves(128, 64);
    const PixelBuffer* first = nullptr;
    const PixelBuffer* second = nullptr;
    {
        auto a = scaler.scale(source, 64, 32);
        ASSERT_TRUE(a);
        first = a->get();
        auto b = scaler.scale(source, 64, 32);  // `a` is still in use: a second buffer
        ASSERT_TRUE(b);
        second = b->get();
        EXPECT_NE(second, first);
    }
    auto again = scaler.scale(source, 64, 32);
    ASSERT_TRUE(again);
    // Both buffers came free at the end of the block; which of them is taken first is left open.
    EXPECT_TRUE(again->get() == first || again->get() == second);
    EXPECT_EQ(scaler.poolSize(), (PixelBufferScaler::Size{64, 32}));

    // A new size replaces the pool; a buffer from the old one stays valid until released.
    auto other = scaler.scale(source, 32, 16);
    ASSERT_TRUE(other);
    EXPECT_EQ(scaler.poolSize(), (PixelBufferScaler::Size{32, 16}));
    EXPECT_TRUE(closeTo((*again)->pixel(0, 0), 0xFF0000FFu));
    again.reset();
}

// A consumer keeping scaled frames never finds them written over: once the pool's buffers are all
// held, scaling gives nothing (the capture skips that frame) until one comes back.
TEST(PixelBufferScaler, HeldScaledFrameIsNeverWrittenOver) {
    // A single flat colour lets the scaled result be compared exactly, without the tolerance of
    // `closeTo`.
    auto flat = [](std::uint32_t pixel) {
        auto buffer = *PixelBuffers::make(40, 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) std::memcpy(buffer->row(y) + x * 4, &pixel, 4);
        return std::shared_ptr<const PixelBuffer>(buffer);
    };
    auto allAre = [](const PixelBuffer& b, std::uint32_t pixel) {
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                if (b.pixel(x, y) != pixel) return false;
        return true;
    };
    // With a limit of three, the three colours below use up the pool and the fourth request finds
    // no free buffer.
    PixelBufferScaler scaler(3);
    const std::uint32_t colours[] = {0xFF102030u, 0xFF405060u, 0xFF708090u};
    std::vector<PixelBufferScaler::Buffer> held;
    for (auto colour : colours) held.push_back(*scaler.scale(flat(colour), 20, 10));
    EXPECT_FALSE(scaler.scale(flat(0xFFFFFFFFu), 20, 10));
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_TRUE(allAre(*held[i], colours[i])) << i;

    const PixelBuffer* second = held[1].get();
    held[1].reset();
    auto next = scaler.scale(flat(0xFFFFFFFFu), 20, 10);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->get(), second);
    EXPECT_TRUE(allAre(**next, 0xFFFFFFFFu));
    EXPECT_TRUE(allAre(*held[0], colours[0]));
    EXPECT_TRUE(allAre(*held[2], colours[2]));
}

TEST(PixelBufferScaler, ImpossibleTargetsGiveNothing) {
    PixelBufferScaler scaler;
    const auto source = halves(16, 16);
    EXPECT_FALSE(scaler.scale(source, 0, 10));
    EXPECT_FALSE(scaler.scale(source, 10, -1));
    // One past the limit, with the other side and the source valid, so the width alone can be the
    // reason for refusal.
    EXPECT_FALSE(scaler.scale(source, PixelBuffers::maxDimension + 1, 10));
    EXPECT_FALSE(scaler.scale(nullptr, 10, 10));
}

}  // namespace
}  // namespace norvale
