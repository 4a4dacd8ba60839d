#include <gtest/gtest.h>
// After gtest: Xlib defines None as a macro.
#include <X11/Xlib.h>

#include <cstring>

#include "linux/x11/ShmImagePool.hpp"
#include "support/TestServers.hpp"

namespace norvale {
namespace {

TEST(ShmImagePool, HandsOutOnlyImagesNobodyHoldsAndOutlivesNothing) {
    test::XServer server(test::XServer::Kind::xvfb, 320, 240);
    Display* display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    std::shared_ptr<PixelBuffer> survivor;
    {
        ShmImagePool pool(display, 64, 32, 3);
        auto a = pool.take();
        ASSERT_TRUE(a) << pool.error();
        EXPECT_EQ(a->pixels->width(), 64);
        EXPECT_EQ(a->pixels->height(), 32);
        EXPECT_EQ(a->pixels->data(), reinterpret_cast<uint8_t*>(a->image->data));
        auto b = pool.take();  // a is still held: a second image
        ASSERT_TRUE(b);
        EXPECT_NE(b->pixels->data(), a->pixels->data());
        EXPECT_EQ(pool.size(), 2);

        // Let go of b: the next take reuses it instead of growing.
        const uint8_t* bData = b->pixels->data();
        b.reset();
        auto again = pool.take();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->pixels->data(), bData);
        EXPECT_EQ(pool.size(), 2);

        // With every image held at the limit there is none to give.
        auto c = pool.take();
        ASSERT_TRUE(c);
        EXPECT_FALSE(pool.take());
        EXPECT_EQ(pool.size(), 3);

        // A frame's buffer holds its image as long as the frame lives, even past the pool.
        std::memset(c->pixels->data(), 0x5A, c->pixels->byteCount());
        survivor = c->pixels;
    }
    EXPECT_EQ(survivor->row(31)[63 * 4 + 3], 0x5A);
    survivor.reset();
    XCloseDisplay(display);
}

}  // namespace
}  // namespace norvale
