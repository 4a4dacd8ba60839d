#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "capture/PixelBufferPool.hpp"

namespace norvale {
namespace {

TEST(PixelBufferPool, HandsBackWhatItsHoldersLetGoAndStopsAtItsLimit) {
    EXPECT_FALSE(PixelBufferPool::make(0, 10));
    EXPECT_FALSE(PixelBufferPool::make(10, PixelBuffers::maxDimension + 1));
    EXPECT_FALSE(PixelBufferPool::make(10, 10, 0));

    auto pool = PixelBufferPool::make(32, 16, 3);
    ASSERT_TRUE(pool);
    std::vector<std::shared_ptr<PixelBuffer>> held;
    for (int i = 0; i < 3; ++i) held.push_back(pool->take());
    std::set<const PixelBuffer*> made;
    for (const auto& b : held) {
        ASSERT_TRUE(b);
        EXPECT_EQ(b->width(), 32);
        EXPECT_EQ(b->height(), 16);
        made.insert(b.get());
        b->row(0)[0] = 0xAB;  // a new buffer starts out cleared: this marks one that was used
    }
    EXPECT_EQ(made.size(), held.size()) << "a held buffer was handed out twice";
    EXPECT_FALSE(pool->take()) << "grew beyond its limit while every buffer was held";

    // Let go on another thread, as the encoder does: exactly that buffer comes back, and once all
    // are back the pool hands out only those it made.
    const PixelBuffer* released = held[1].get();
    std::thread([&held] { held[1].reset(); }).join();
    held[1] = pool->take();
    EXPECT_EQ(held[1].get(), released);
    std::thread([&held] { held.clear(); }).join();
    for (int i = 0; i < 3; ++i) {
        held.push_back(pool->take());
        ASSERT_TRUE(held.back());
        EXPECT_TRUE(made.count(held.back().get()));
        EXPECT_EQ(held.back()->row(0)[0], 0xAB);
    }
    EXPECT_FALSE(pool->take());

    // A buffer outlives its pool and is freed, not returned, when let go.
    pool.reset();
    held.back()->row(15)[0] = 1;
    held.clear();
}

}  // namespace
}  // namespace norvale
