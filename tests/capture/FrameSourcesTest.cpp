#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <turbojpeg.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>

#include "capture/FixtureFrameSource.hpp"
#include "capture/PlaceholderSource.hpp"
#include "support/FrameInbox.hpp"
#include "support/TestServers.hpp"

namespace norvale {
namespace {

using test::FrameInbox;

bool sameBytes(const PixelBuffer& a, const PixelBuffer& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), size_t(a.width()) * 4) != 0) return false;
    return true;
}

bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// Pixels in the band whose brightness passes `threshold`.
int brightPixels(const PixelBuffer& b, int top, int bottom, int threshold) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < b.width(); ++x) {
            uint32_t p = b.pixel(x, y);
            if (int((p >> 16) & 0xFF) > threshold && int((p >> 8) & 0xFF) > threshold && int(p & 0xFF) > threshold)
                ++count;
        }
    return count;
}

TEST(PlaceholderRenderer, CardAsPNG) {
    const int W = 1280, H = 800;
    auto card = PlaceholderRenderer::render(W, H, "Display 2");
    ASSERT_TRUE(card);
    // Written beside the build for a person to look at, then read back as any viewer would.
    std::string path = std::string(NORVALE_BINARY_DIR) + "/placeholder-card.png";
    cairo_surface_t* out = cairo_image_surface_create_for_data((*card)->data(), CAIRO_FORMAT_ARGB32, W, H,
                                                               int((*card)->bytesPerRow()));
    ASSERT_EQ(cairo_surface_write_to_png(out, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(out);
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), W);
    EXPECT_EQ(cairo_image_surface_get_height(png), H);
    auto pixel = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, cairo_image_surface_get_data(png) + y * cairo_image_surface_get_stride(png) + x * 4, 4);
        return v;
    };
    // Background (0.055, 0.051, 0.047) where the glow has faded out.
    EXPECT_TRUE(near(pixel(0, 0), 0xFF0E0D0C, 2)) << std::hex << pixel(0, 0);
    EXPECT_TRUE(near(pixel(W - 1, H - 1), 0xFF0E0D0C, 2)) << std::hex << pixel(W - 1, H - 1);
    // The tile's gradient at its centre, and the glow brightening the background beside it.
    EXPECT_GT((pixel(W / 2, int(0.38 * H) + 60) >> 16) & 0xFF, 0xF0u);
    EXPECT_GT((pixel(W / 2 - 200, int(0.38 * H)) >> 16) & 0xFF, 0x30u);
    cairo_surface_destroy(png);

    // Text: the title's near-white glyphs fill its band below the tile; the body names the display.
    const double u = 8;
    const int B = int(0.38 * H + 9 * u);
    EXPECT_GT(brightPixels(**card, B + int(6 * u), B + int(14 * u), 200), 500);
    EXPECT_EQ(brightPixels(**card, B + int(14 * u), H, 200), 0);  // the body is grey
    auto other = PlaceholderRenderer::render(W, H, "this computer");
    ASSERT_TRUE(other);
    bool titleSame = true, bodySame = true;
    for (int y = B; y < H; ++y) {
        bool same = std::memcmp((*card)->row(y), (*other)->row(y), size_t(W) * 4) == 0;
        (y < B + int(14 * u) ? titleSame : bodySame) &= same;
    }
    EXPECT_TRUE(titleSame);
    EXPECT_FALSE(bodySame);
    EXPECT_EQ(PlaceholderRenderer::body("Display 2").rfind("Ombrelune can control Display 2, but the system", 0), 0u);
    EXPECT_EQ(PlaceholderRenderer::body("x"),
              "Ombrelune can control x, but the system needs your OK before it can show the screen. On the computer, "
              "make sure Ombrelune runs in your desktop session on X11 (DISPLAY is set and the display lets it "
              "connect).");

    EXPECT_FALSE(PlaceholderRenderer::render(0, 10, "x"));
    auto tiny = PlaceholderRenderer::render(3, 2, "x");
    ASSERT_TRUE(tiny);
}

TEST(PlaceholderRenderer, TheTitleStaysWholeOnNarrowDisplays) {
    // The width over the height of the title's ink: about the same at any size while the whole title
    // is drawn on one line; a title wrapped into its one-line box loses its last word, a fifth of it.
    auto inkRatio = [](int W, int H) {
        auto card = PlaceholderRenderer::render(W, H, "Display 2");
        const double u = std::min(W, H) / 100.0;
        const int top = int(0.38 * H + 15 * u), bottom = int(0.38 * H + 23 * u);
        int left = W, right = -1, high = H, low = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < W; ++x) {
                uint32_t p = (*card)->pixel(x, y);
                if (std::min({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF}) < 160) continue;
                left = std::min(left, x), right = std::max(right, x), high = std::min(high, y), low = std::max(low, y);
            }
        return right < 0 ? 0.0 : double(right - left + 1) / double(low - high + 1);
    };
    const double whole = inkRatio(1280, 800);
    for (auto [W, H] : {std::pair{1080, 1920}, {390, 844}, {2560, 600}})
        EXPECT_GT(inkRatio(W, H), 0.9 * whole) << W << "x" << H;
}

TEST(PlaceholderRenderer, DrawsInTheViewsFontNotAFallback) {
    // The faces fontconfig gives for the card's two weights: a missing family would come back as
    // another one (DejaVu Sans), a missing weight as a bolder or lighter face.
    PangoFontMap* fonts = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(fonts);
    for (auto [weight, expected] : {std::pair{"Semi-Bold", PANGO_WEIGHT_SEMIBOLD}, {"", PANGO_WEIGHT_NORMAL}}) {
        const std::string name = std::string(PlaceholderRenderer::fontFamily) + " " + weight;
        PangoFontDescription* wanted = pango_font_description_from_string(name.c_str());
        pango_font_description_set_absolute_size(wanted, 24 * PANGO_SCALE);
        PangoFont* font = pango_font_map_load_font(fonts, context, wanted);
        ASSERT_TRUE(font) << name;
        PangoFontDescription* got = pango_font_describe(font);
        EXPECT_STREQ(pango_font_description_get_family(got), "Inter") << name;
        EXPECT_EQ(pango_font_description_get_weight(got), expected) << name;
        pango_font_description_free(got);
        g_object_unref(font);
        pango_font_description_free(wanted);
    }
    g_object_unref(context);
}

TEST(PlaceholderSource, OneCardPerStartAndSizeChange) {
    auto source = std::make_shared<PlaceholderSource>();
    FrameInbox inbox(*source);
    DisplayDescriptor display;
    display.name = "Display 2";
    source->start(display, 320, 200, 30);
    auto first = inbox.frame(1);
    ASSERT_TRUE(first);
    EXPECT_TRUE(sameBytes(*first->pixelBuffer, **PlaceholderRenderer::render(320, 200, "Display 2")));
    EXPECT_EQ(first->displayTime, first->arrival);

    source->reconfigure(320, 200, 60);  // same size: nothing
    source->stop();
    source->reconfigure(400, 300, 60);  // new size, no display any more
    auto second = inbox.frame(2);
    ASSERT_TRUE(second);
    EXPECT_TRUE(sameBytes(*second->pixelBuffer, **PlaceholderRenderer::render(400, 300, "this computer")));
    source->updateExclusions();
    source->start(display, 400, 300, 60);  // every start makes a card
    ASSERT_TRUE(inbox.frame(3));
    // A card still queued when the source goes is dropped without harm.
    source->reconfigure(640, 480, 30);
    source.reset();
}

void writePNG(const std::string& path, int w, int h, const std::function<uint32_t(int, int)>& colour) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    auto* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = colour(x, y);
            std::memcpy(data + y * cairo_image_surface_get_stride(s) + x * 4, &c, 4);
        }
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

// Left half red, right half blue.
uint32_t halves(int x, int w) { return x < w / 2 ? 0xFFFF0000 : 0xFF0000FF; }

TEST(FixtureFrameSource, DecodesPNGAndJPEG) {
    test::TempDir dir;
    writePNG(dir.file("a.png"), 40, 20, [](int x, int) { return halves(x, 40); });
    auto png = FixtureFrameSource::decode(dir.file("a.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ((*png)->width(), 40);
    EXPECT_EQ((*png)->pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ((*png)->pixel(39, 19), 0xFF0000FFu);

    std::vector<uint8_t> rgb(64 * 32 * 3);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &rgb[size_t(y * 64 + x) * 3];
            p[0] = x < 32 ? 255 : 0;
            p[2] = x < 32 ? 0 : 255;
        }
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, rgb.data(), 64, 0, 32, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0), 0);
    std::ofstream(dir.file("b.jpg"), std::ios::binary).write(reinterpret_cast<char*>(jpeg), long(size));
    tjFree(jpeg);
    tjDestroy(tj);
    auto decoded = FixtureFrameSource::decode(dir.file("b.jpg"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ((*decoded)->width(), 64);
    EXPECT_TRUE(near((*decoded)->pixel(4, 4), 0xFFFF0000, 8));
    EXPECT_TRUE(near((*decoded)->pixel(60, 28), 0xFF0000FF, 8));

    std::ofstream(dir.file("c.png")) << "not an image";
    EXPECT_FALSE(FixtureFrameSource::decode(dir.file("c.png")));
    EXPECT_FALSE(FixtureFrameSource::decode(dir.file("missing.png")));
}

TEST(FixtureFrameSource, DotSizeAndPlace) {
    struct Case {
        int width;
        long tick;
        int diameter;
        int x;
    };
    const Case cases[] = {
        {1920, 1, 24, 7}, {959, 1, 12, 7}, {960, 1, 12, 7}, {1920, 300, 24, 2100 % 1896},
        {13, 5, 12, 0},   {8, 9, 12, 0},   {100, 13, 12, 91 % 88},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FixtureFrameSource::dotDiameter(c.width), c.diameter) << c.width;
        EXPECT_EQ(FixtureFrameSource::dotX(c.width, c.tick), c.x) << c.width << " tick " << c.tick;
    }
}

TEST(FixtureFrameSource, ReplaysTheImageStretchedWithAMovingDot) {
    test::TempDir dir;
    std::string path = dir.file("pattern.png");
    std::ofstream(path) << "unreadable for now";
    auto source = std::make_shared<FixtureFrameSource>(path);
    FrameInbox inbox(*source);
    source->start(DisplayDescriptor{}, 200, 100, 60);

    // Unreadable: no timer and no frames. Once readable, the same size loads it again.
    writePNG(path, 10, 10, [](int x, int) { return halves(x, 10); });
    source->reconfigure(200, 100, 60);
    auto first = inbox.frame(1);
    auto second = inbox.frame(2);
    ASSERT_TRUE(first && second);
    const PixelBuffer& f = *first->pixelBuffer;
    ASSERT_EQ(f.width(), 200);
    ASSERT_EQ(f.height(), 100);
    EXPECT_EQ(f.pixel(2, 2), 0xFFFF0000u);      // stretched: the left half is red
    EXPECT_EQ(f.pixel(197, 97), 0xFF0000FFu);   // and the right half blue
    // The dot (1.0, 0.36, 0.18): 12 px, its lower edge 12 px above the bottom, 7 px further right
    // in each frame.
    const uint32_t dot = 0xFFFF5C2E;
    EXPECT_TRUE(near(f.pixel(7 + 6, 100 - 18), dot, 2)) << std::hex << f.pixel(13, 82);
    EXPECT_EQ(f.pixel(7 + 6, 100 - 11), 0xFFFF0000u);
    EXPECT_TRUE(near(second->pixelBuffer->pixel(14 + 6, 100 - 18), dot, 2));
    EXPECT_EQ(second->pixelBuffer->pixel(7 + 1, 100 - 18), 0xFFFF0000u);
    EXPECT_NE(first->pixelBuffer.get(), second->pixelBuffer.get());

    source->reconfigure(1920, 1080, 60);
    std::optional<CapturedFrame> big;
    for (size_t n = 3; (big = inbox.frame(n)) && big->pixelBuffer->width() != 1920; ++n) {}
    ASSERT_TRUE(big);
    EXPECT_EQ(big->pixelBuffer->height(), 1080);
    source->stop();
    source.reset();  // a timer that fires later finds nothing to deliver to
}

}  // namespace
}  // namespace norvale
