/*
 * Checks the JPEG header and tables used with VA-API, and that stream encoding still works on a
 * machine without such hardware. The header is proved by putting it before scan data from the
 * software encoder and comparing decoded pixels. The session test runs with or without a render
 * node and makes its stricter checks only where none exists. Image supplies the test pixels for
 * both.
 */
#include "capture/ImageIOJPEGEncoder.hpp"
#include "capture/JPEGEncodeError.hpp"
#include "capture/StreamJPEGEncoder.hpp"
#include "capture/VideoToolboxJPEGEncoder.hpp"
#include "linux/vaapi/JPEGHeader.hpp"
#include "linux/vaapi/VaapiJPEGSession.hpp"
#include "support/HostProcess.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <numeric>
#include <vector>

namespace norvale {
namespace {

// Owns its pixels, and view() only points into them, so the Image must outlive any view taken from
// it.
struct Image {
    int width, height;
    std::vector<std::uint8_t> bgra;
    Image(int w, int h) : width(w), height(h), bgra(std::size_t(w) * std::size_t(h) * 4) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = &bgra[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
                // Blue climbs by 3 a column and green by 5 a row, wrapping past 255 (column 86
                // gives 258, stored as 2). Red switches between 40 and 220 in squares of 8 pixels.
                // The picture thus has both slopes and hard edges.
                p[0] = std::uint8_t(x * 3), p[1] = std::uint8_t(y * 5), p[2] = std::uint8_t((x / 8 + y / 8) % 2 ? 220 : 40);
                p[3] = 255;
            }
    }
    PixelView view() const { return {bgra.data(), width, height, std::size_t(width) * 4}; }
};

// The offset just past the SOS segment: where the entropy-coded data begins.
std::size_t scanStart(const Bytes& jpeg) {
    // Starts after the two-byte SOI marker. A segment's length counts its own two bytes but not
    // the marker, so a segment at offset 2 with length 16 is followed by one at 20. Zero means no
    // SOS was found.
    std::size_t offset = 2;
    while (offset + 4 <= jpeg.size()) {
        const std::uint8_t marker = jpeg[offset + 1];
        const std::size_t length = be::read16(&jpeg[offset + 2]);
        offset += 2 + length;
        if (marker == 0xDA) return offset;
    }
    return 0;
}

TEST(VaapiJPEGHeader, StandardTablesAreComplete) {
    using namespace vaapi::JPEGTables;
    // bits holds the number of codes of each length, so its sum must equal the number of values.
    // For AC that is 16 runs times 10 sizes plus two special codes, 162.
    auto codes = [](const Huffman& h) { return std::accumulate(h.bits.begin(), h.bits.end(), std::size_t(0)); };
    EXPECT_EQ(codes(dcLuma()), dcLuma().valueCount);
    EXPECT_EQ(codes(dcChroma()), dcChroma().valueCount);
    EXPECT_EQ(codes(acLuma()), 162u);
    EXPECT_EQ(codes(acChroma()), 162u);

    // at() throws on an index past 63, and 64 marked places mean that no coefficient is left out.
    std::vector<bool> seen(64);
    for (auto index : zigzag) seen.at(index) = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 64);

    EXPECT_EQ(quantLuma(50)[0], 16);   // the base table itself
    EXPECT_EQ(quantLuma(50)[63], 99);
    EXPECT_EQ(quantChroma(100)[10], 1);
    EXPECT_EQ(quantLuma(1)[63], 255);  // clamped for baseline
}

// Our header in front of libjpeg-turbo's own scan data must decode to the very same pixels: the
// tables, sampling factors and selectors then match what every decoder expects.
TEST(VaapiJPEGHeader, ReadsAStandardScan) {
    // The qualities lie on both sides of 50, the point where the tables are unscaled. Neither 72
    // nor 40 is a multiple of 16, so blocks cut off at the edges are covered too.
    for (int quality : {40, 49, 68, 95}) {
        SCOPED_TRACE(quality);
        const Image image(72, 40);
        const Bytes reference = ImageIOJPEGEncoder::jpeg(image.view(), quality / 100.0);
        const std::size_t scan = scanStart(reference);
        ASSERT_GT(scan, 0u);

        Bytes spliced = vaapi::jpegHeader(image.width, image.height, quality);
        // The scan holds quantized values, so the header must be built for the same quality the
        // reference was encoded with; other tables would decode to other pixels.
        spliced.insert(spliced.end(), reference.begin() + std::ptrdiff_t(scan), reference.end());
        EXPECT_TRUE(StreamJPEGEncoder::isBaselineJPEG(spliced));

        const auto expected = test::decodeJPEG(reference);
        const auto actual = test::decodeJPEG(spliced);
        ASSERT_TRUE(expected);
        ASSERT_TRUE(actual);
        EXPECT_EQ(actual->width, 72);
        EXPECT_EQ(actual->height, 40);
        EXPECT_TRUE(actual->rgb == expected->rgb);
    }
}

// With the error_code overload a lookup that fails counts as absent instead of throwing.
bool renderNodePresent() {
    std::error_code ec;
    return std::filesystem::exists("/dev/dri/renderD128", ec);
}

TEST(VaapiJPEGSession, StreamEncoderFallsBackWhenTheHardwareCannotServe) {
    const Image image(96, 64);
    if (!renderNodePresent()) {
        try {
            vaapi::makeJPEGSession(image.width, image.height);
            FAIL() << "a session opened without a render node";
        } catch (const JPEGEncodeError& error) {
            EXPECT_EQ(error.which(), JPEGEncodeError::Case::sessionFailed);
            EXPECT_EQ(error.status(), -ENOENT);
        }
    }

    // The first factory offers no encoder. The second throws out of makeJPEGSession where no
    // session can be opened, and encode has to absorb that and still deliver a JPEG.
    StreamJPEGEncoder encoder(StreamJPEGEncoder::Kind::videoToolbox,
                              {[] { return nullptr; }, [] { return std::make_unique<VideoToolboxJPEGEncoder>(vaapi::makeJPEGSession); }});
    // More than one frame, so that the frames after a failed start are checked as well as the one
    // that met it.
    for (int frame = 0; frame < 3; ++frame) {
        const Bytes jpeg = encoder.encode(image.view(), 0.65);
        EXPECT_TRUE(StreamJPEGEncoder::isBaselineJPEG(jpeg));
        const auto decoded = test::decodeJPEG(jpeg);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, image.width);
    }
    if (!renderNodePresent()) {
        EXPECT_TRUE(encoder.vtFailed());
        EXPECT_EQ(encoder.name(), "ImageIO (calibrated)");
    }
}

}  // namespace
}  // namespace norvale
