#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "capture/PixelBufferPool.hpp"

namespace norvale {
namespace {

TEST(PixelBufferPool, HandsBackWhatItsHoldersLetGo) {
    EXPECT_FALSE(PixelBufferPool::make(0, 10));
    EXPECT_FALSE(PixelBufferPool::make(10, PixelBuffers::maxDimension + 1));

    auto pool = PixelBufferPool::make(32, 16);
    ASSERT_TRUE(pool);
    std::vector<std::shared_ptr<PixelBuffer>> held;
    for (int i = 0; i < 6; ++i) held.push_back(pool->take());
    std::set<const PixelBuffer*> made;
    for (const auto& b : held) {
        ASSERT_TRUE(b);
        EXPECT_EQ(b->width(), 32);
        EXPECT_EQ(b->height(), 16);
        made.insert(b.get());
        b->row(0)[0] = 0xAB;  // a new buffer starts out cleared: this marks one that was used
    }
    EXPECT_EQ(made.size(), held.size()) << "a held buffer was handed out twice";

    // Let go on another thread, as the encoder does; only keepFree of them wait for reuse.
    std::thread([&held] { held.clear(); }).join();
    std::set<const PixelBuffer*> reused;
    for (std::size_t i = 0; i <= PixelBufferPool::keepFree; ++i) {
        held.push_back(pool->take());
        if (held.back()->row(0)[0] == 0xAB) reused.insert(held.back().get());
    }
    EXPECT_EQ(reused.size(), PixelBufferPool::keepFree);
    EXPECT_EQ(held.back()->row(0)[0], 0) << "more buffers were kept than keepFree";

    // A buffer outlives its pool and is freed, not returned, when let go.
    pool.reset();
    held.back()->row(15)[0] = 1;
    held.clear();
}

}  // namespace
}  // namespace norvale
