/*
 * Exercises the JPEG back-ends and the stream encoder that chooses between them, calibrates
 * quality and falls back when one fails. Synthetic images go in, and the results are decoded with
 * TurboJPEG, compared with the source or inspected for their markers. Fakes replace the back-ends
 * and the hardware session where a test has to force a failure or see what was passed down; they
 * write to counters and logs owned by the test, which must outlive the encoder. Later tests cover
 * size and quality changes, buffer reuse and refused input on encoders that are kept across
 * frames.
 */
#include "capture/CoreImageJPEGEncoder.hpp"
#include "capture/ImageIOJPEGEncoder.hpp"
#include "capture/JPEGCalibration.hpp"
#include "capture/JPEGEncodeError.hpp"
#include "capture/StreamJPEGEncoder.hpp"
#include "capture/VideoToolboxJPEGEncoder.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace norvale {
namespace {

// Ordered comparisons with NaN are false and converting it to an integer is undefined, so a plain
// range check can let it through. The tests therefore pass it explicitly.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A BGRA test image with smooth gradients, hard edges and a little texture, in rows padded
// beyond width * 4 so that a back-end ignoring the row stride shows up as a wrecked decode.
struct TestImage {
    int width, height;
    std::size_t stride;
    std::vector<std::uint8_t> pixels;

    // Members initialise in declaration order, so `stride` must stay declared before `pixels`,
    // whose size uses it. A 16-pixel row takes 64 + 36 = 100 bytes, and the 36 padding bytes keep
    // the value 0xEE.
    TestImage(int w, int h) : width(w), height(h), stride(std::size_t(w) * 4 + 36), pixels(stride * std::size_t(h), 0xEE) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = &pixels[std::size_t(y) * stride + std::size_t(x) * 4];
                const bool box = (x / 16 + y / 16) % 5 == 0;
                // The divisor is at least 1, so a one-pixel-wide image does not divide by zero;
                // otherwise the last column reaches exactly 255.
                p[0] = std::uint8_t(255 * x / std::max(1, w - 1));
                p[1] = std::uint8_t(255 * y / std::max(1, h - 1));
                // The wave stays within 38 to 218, so the conversion to a byte cannot wrap and add
                // edges that were not intended.
                p[2] = box ? 230 : std::uint8_t(128 + 90 * std::sin(x / 9.0) * std::cos(y / 13.0));
                p[3] = std::uint8_t(x * 7);  // alpha must be ignored
            }
        }
    }
    PixelView view() const { return {pixels.data(), width, height, stride}; }
};

// The defaults double as the result of a failed decode: a width of 0 makes the callers' size
// checks fail as well.
struct Decoded {
    int width = 0, height = 0, subsamp = -1;
    std::vector<std::uint8_t> bgrx;
};

Decoded decode(const Bytes& jpeg) {
    Decoded out;
    tjhandle tj = tjInitDecompress();
    int colorspace = 0;
    if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &out.width, &out.height, &out.subsamp, &colorspace) != 0) {
        tjDestroy(tj);
        // ADD_FAILURE records the failure and carries on, which is needed because the fatal macros
        // return without a value and cannot be used in a function that returns one.
        ADD_FAILURE() << "not a decodable JPEG";
        return {};
    }
    out.bgrx.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
    // A pitch of 0 tells TurboJPEG that the rows are tightly packed, which matches the width *
    // height * 4 buffer and the indexing in psnr().
    EXPECT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), out.bgrx.data(), out.width, 0, out.height, TJPF_BGRX, 0), 0);
    tjDestroy(tj);
    return out;
}

// Loops over the source's dimensions and indexes both images with them, so the caller must first
// have checked that the decoded size matches. Only B, G and R count; the fourth byte is skipped.
double psnr(const TestImage& src, const Decoded& dst) {
    double sum = 0;
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double d = double(src.pixels[std::size_t(y) * src.stride + std::size_t(x) * 4 + std::size_t(c)]) -
                                 double(dst.bgrx[(std::size_t(y) * std::size_t(dst.width) + std::size_t(x)) * 4 + std::size_t(c)]);
                sum += d * d;
            }
        }
    }
    const double mse = sum / (double(src.width) * src.height * 3);
    // Identical images would divide by zero, so they get a fixed 99 dB. For scale, a mean squared
    // error of about 36.6, or 6 levels per channel, gives 32.5 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

Bytes progressiveJPEG(const TestImage& image) {
    tjhandle tj = tjInitCompress();
    // Starting from null with size 0 makes TurboJPEG allocate the buffer, so it has to be released
    // with tjFree, after the bytes have been copied out.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj, image.pixels.data(), image.width, int(image.stride), image.height, TJPF_BGRX, &out, &size,
                          TJSAMP_420, 70, TJFLAG_PROGRESSIVE),
              0);
    Bytes bytes(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// A back-end double that records what it was asked and answers as told.
struct FakeEncoder : JPEGEncoding {
    enum class Mode { fail, progressive, baseline };
    Mode mode;
    // Not owned, and `calls` is dereferenced without a check, whereas `qualities` may be null.
    // Keeping the counts outside lets them survive the encoder dropping or recreating its
    // back-end.
    int* calls;
    std::vector<double>* qualities;
    FakeEncoder(Mode m, int* c, std::vector<double>* q) : mode(m), calls(c), qualities(q) {}
    std::string name() const override { return "Fake"; }
    Bytes encode(const PixelView& view, double quality) override {
        // Counted before the mode is looked at, so that a call that throws still shows up.
        ++*calls;
        if (qualities) qualities->push_back(quality);
        if (mode == Mode::fail) throw JPEGEncodeError::encodeFailed(-12902);
        // Only the dimensions come from the view; the progressive output shows the generated
        // pattern, not the caller's pixels.
        TestImage image(view.width, view.height);
        if (mode == Mode::progressive) return progressiveJPEG(image);
        Bytes bytes = ImageIOJPEGEncoder::jpeg(view, 0.3);
        // A comment segment placed right after the two-byte start marker: its length of 6 covers
        // the two length bytes and four letters. The stream stays a valid baseline JPEG, so the
        // encoder under test accepts it.
        bytes.insert(bytes.begin() + 2, {0xFF, 0xFE, 0x00, 0x06, 'f', 'a', 'k', 'e'});  // marks it as ours
        return bytes;
    }
};

// After the two start bytes, index 3 holds the comment marker's code and index 6 the first letter
// of the text.
bool fromFake(const Bytes& jpeg) { return jpeg.size() > 8 && jpeg[3] == 0xFE && jpeg[6] == 'f'; }

StreamJPEGEncoder::Backends fakes(FakeEncoder::Mode coreImage, FakeEncoder::Mode videoToolbox, int* ciCalls,
                                  int* vtCalls, std::vector<double>* ciQualities = nullptr,
                                  std::vector<double>* vtQualities = nullptr) {
    // The order is Core Image, then VideoToolbox. The lambdas copy the pointers, not the counters,
    // so the caller's variables must outlive the encoder that holds these factories.
    return {[=] { return std::make_unique<FakeEncoder>(coreImage, ciCalls, ciQualities); },
            [=] { return std::make_unique<FakeEncoder>(videoToolbox, vtCalls, vtQualities); }};
}

TEST(JPEGCalibration, TablePointsAndWorkedValues) {
    const std::pair<double, double> cases[] = {
        {0.45, 0.40}, {0.55, 0.44}, {0.65, 0.49}, {0.75, 0.56}, {0.85, 0.68},  // the table itself
        {0.5, 0.42},  {0.72, 0.539}, {0.80, 0.62}, {1.0, 0.86}, {0.0, 0.22},   // between and beyond
    };
    // Values between points are interpolated linearly: 0.72 gives 0.49 + 0.7 * 0.07 = 0.539.
    // Values beyond the ends continue the nearest segment: 1.0 gives 0.68 + 0.15 * 1.2 = 0.86, and
    // 0.0 gives 0.40 - 0.45 * 0.4 = 0.22.
    for (const auto& [spec, expected] : cases) {
        EXPECT_NEAR(JPEGCalibration::imageIOQuality(spec), expected, 1e-12) << "spec " << spec;
    }
    for (const auto& [spec, expected] : JPEGCalibration::points) EXPECT_EQ(JPEGCalibration::imageIOQuality(spec), expected);
}

TEST(StreamJPEGEncoder, CalibratedQualityIsClampedAndNaNBecomesTheFloor) {
    // Clamping comes after calibration: 2.0 extrapolates to 2.06 and is cut to 0.95, and -1.0 to
    // -0.18 and is raised to 0.05, while 1.0 keeps its calibrated 0.86.
    const std::pair<double, double> cases[] = {{0.65, 0.49}, {2.0, 0.95}, {-1.0, 0.05}, {nan, 0.05}, {1.0, 0.86}};
    for (const auto& [given, expected] : cases) {
        int ciCalls = 0, vtCalls = 0;
        std::vector<double> qualities;
        StreamJPEGEncoder encoder(StreamJPEGEncoder::Kind::coreImage,
                                  fakes(FakeEncoder::Mode::baseline, FakeEncoder::Mode::fail, &ciCalls, &vtCalls, &qualities));
        TestImage image(16, 16);
        encoder.encode(image.view(), given);
        ASSERT_EQ(qualities.size(), 1u);
        EXPECT_NEAR(qualities[0], expected, 1e-12) << "given " << given;
    }
    // The back-ends' own integer conversion guards NaN as well.
    EXPECT_EQ(jpegQualityPercent(nan), 5);
    // Numbers out of range stop at 1 and 100 percent; NaN has its own result of 5, matching the
    // 0.05 floor above.
    EXPECT_EQ(jpegQualityPercent(0.49), 49);
    EXPECT_EQ(jpegQualityPercent(2.0), 100);
    EXPECT_EQ(jpegQualityPercent(-1.0), 1);
}

// The JPEG length field counts its own two bytes, hence payload + 2. A payload may be at most
// 65533, or the 16-bit length would wrap.
Bytes segment(std::uint8_t marker, std::size_t payload) {
    Bytes out{0xFF, marker};
    be::put16(out, std::uint16_t(payload + 2));
    out.insert(out.end(), payload, 0x11);
    return out;
}

Bytes jpegOf(std::initializer_list<Bytes> parts) {
    Bytes out{0xFF, 0xD8};
    for (const auto& part : parts) append(out, part);
    // Two filler bytes and the end marker close each stream, so that a rejected case fails for the
    // reason in its name and not for a missing ending.
    append(out, Bytes{0x00, 0x00, 0xFF, 0xD9});
    return out;
}

TEST(StreamJPEGEncoder, BaselineDetection) {
    const Bytes app0 = segment(0xE0, 14), dqt = segment(0xDB, 65), sof0 = segment(0xC0, 15), sof1 = segment(0xC1, 15),
                sof2 = segment(0xC2, 15), sos = segment(0xDA, 10);
    Bytes farApp;
    // Each segment takes 2 + 2 + 65533 = 65537 bytes, so five make 327685, beyond the 262144 the
    // detector is expected to search.
    for (int i = 0; i < 5; ++i) append(farApp, segment(0xE1, 65533));  // pushes the frame marker past 256 KiB

    struct Case {
        const char* name;
        Bytes data;
        bool baseline;
    };
    const Case cases[] = {
        {"just SOI and EOI", {0xFF, 0xD8, 0xFF, 0xD9}, false},
        {"APP0, DQT, SOF0", jpegOf({app0, dqt, sof0}), true},
        {"extended sequential SOF1", jpegOf({app0, sof1}), true},
        {"progressive SOF2", jpegOf({app0, dqt, sof2}), false},
        {"scan before any frame", jpegOf({app0, sos, sof0}), false},
        {"fill bytes before SOF0", jpegOf({app0, Bytes{0xFF}, sof0}), true},
        {"garbage where a marker belongs", jpegOf({app0, Bytes{0x00}, sof0}), false},
        {"frame marker beyond 256 KiB", jpegOf({farApp, sof0}), false},
        {"no end marker", [&] { Bytes b = jpegOf({sof0}); b.pop_back(); return b; }(), false},
        {"no start marker", [&] { Bytes b = jpegOf({sof0}); b[1] = 0xD9; return b; }(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(StreamJPEGEncoder::isBaselineJPEG(c.data), c.baseline) << c.name;

    TestImage image(40, 24);
    EXPECT_TRUE(StreamJPEGEncoder::isBaselineJPEG(ImageIOJPEGEncoder::jpeg(image.view(), 0.5)));
    EXPECT_FALSE(StreamJPEGEncoder::isBaselineJPEG(progressiveJPEG(image)));
}

TEST(StreamJPEGEncoder, KindsAndLabels) {
    using Kind = StreamJPEGEncoder::Kind;
    for (Kind kind : {Kind::imageIO, Kind::coreImage, Kind::videoToolbox}) {
        EXPECT_EQ(StreamJPEGEncoder::kindFromString(StreamJPEGEncoder::rawValue(kind)), kind);
    }
    EXPECT_EQ(StreamJPEGEncoder::rawValue(Kind::coreImage), "coreimage");
    // Matching is exact: different case, a trailing space or an inner space gives no kind at all.
    for (const char* other : {"", "ImageIO", "imageio ", "video toolbox", "vaapi"}) {
        EXPECT_EQ(StreamJPEGEncoder::kindFromString(other), std::nullopt) << other;
    }
    EXPECT_EQ(StreamJPEGEncoder(Kind::imageIO).name(), "ImageIO (calibrated)");
    EXPECT_EQ(StreamJPEGEncoder(Kind::coreImage).name(), "Core Image (calibrated)");
    EXPECT_EQ(StreamJPEGEncoder(Kind::videoToolbox).name(), "VideoToolbox (uncalibrated)");
}

TEST(StreamJPEGEncoder, HardwareFailureOrNonBaselineOutputFallsBackForGood) {
    for (auto mode : {FakeEncoder::Mode::fail, FakeEncoder::Mode::progressive}) {
        int ciCalls = 0, vtCalls = 0;
        StreamJPEGEncoder encoder(StreamJPEGEncoder::Kind::videoToolbox,
                                  fakes(FakeEncoder::Mode::baseline, mode, &ciCalls, &vtCalls));
        TestImage image(48, 32);
        for (int i = 0; i < 3; ++i) {
            const Bytes jpeg = encoder.encode(image.view(), 0.65);
            EXPECT_TRUE(StreamJPEGEncoder::isBaselineJPEG(jpeg));
            // The Core Image fake would leave its mark, so unmarked output together with ciCalls
            // staying 0 shows that the fallback goes straight to ImageIO.
            EXPECT_FALSE(fromFake(jpeg));
            EXPECT_EQ(encoder.name(), "ImageIO (calibrated)");
        }
        // Three frames but one hardware call: after the first failure, or the first non-baseline
        // result, the hardware is not tried again by this encoder.
        EXPECT_EQ(vtCalls, 1);
        EXPECT_EQ(ciCalls, 0);
        EXPECT_TRUE(encoder.vtFailed());
    }
}

TEST(StreamJPEGEncoder, WorkingHardwareGetsTheStreamQualityUnchanged) {
    int ciCalls = 0, vtCalls = 0;
    std::vector<double> vtQualities;
    StreamJPEGEncoder encoder(StreamJPEGEncoder::Kind::videoToolbox,
                              fakes(FakeEncoder::Mode::fail, FakeEncoder::Mode::baseline, &ciCalls, &vtCalls, nullptr, &vtQualities));
    TestImage image(48, 32);
    EXPECT_TRUE(fromFake(encoder.encode(image.view(), 0.72)));
    EXPECT_TRUE(fromFake(encoder.encode(image.view(), 0.45)));
    // Calibration would have turned these into 0.539 and 0.40; the hardware path has to receive
    // the stream's own numbers.
    EXPECT_EQ(vtQualities, (std::vector<double>{0.72, 0.45}));
    EXPECT_EQ(encoder.name(), "VideoToolbox (uncalibrated)");
}

TEST(StreamJPEGEncoder, WithoutHardwareTheRealBackEndFallsBack) {
    // No hardware session factory is installed in the tests, so opening a session fails.
    StreamJPEGEncoder encoder(StreamJPEGEncoder::Kind::videoToolbox);
    TestImage image(64, 48);
    const Decoded decoded = decode(encoder.encode(image.view(), 0.85));
    EXPECT_EQ(decoded.width, 64);
    EXPECT_EQ(encoder.name(), "ImageIO (calibrated)");
}

TEST(StreamJPEGEncoder, CoreImageFailureFallsBackOneFrameAtATime) {
    int ciCalls = 0, vtCalls = 0;
    StreamJPEGEncoder encoder(StreamJPEGEncoder::Kind::coreImage,
                              fakes(FakeEncoder::Mode::fail, FakeEncoder::Mode::baseline, &ciCalls, &vtCalls));
    TestImage image(48, 32);
    for (int i = 1; i <= 2; ++i) {
        const Bytes jpeg = encoder.encode(image.view(), 0.65);
        EXPECT_EQ(decode(jpeg).width, 48);
        // Unlike the hardware path, Core Image is tried again for each frame, so its call count
        // follows the loop and the name does not change.
        EXPECT_EQ(ciCalls, i);
        EXPECT_EQ(encoder.name(), "Core Image (calibrated)");
    }
    EXPECT_EQ(vtCalls, 0);
}

TEST(StreamJPEGEncoder, OnlyTheTurboJPEGErrorReachesTheCaller) {
    int ciCalls = 0, vtCalls = 0;
    StreamJPEGEncoder encoder(StreamJPEGEncoder::Kind::videoToolbox,
                              fakes(FakeEncoder::Mode::fail, FakeEncoder::Mode::fail, &ciCalls, &vtCalls));
    try {
        // The hardware fake throws its own encodeFailed first; the empty view then makes the
        // fallback fail too, and that second error, imageFailed, is the one that must come out.
        encoder.encode(PixelView{}, 0.65);
        FAIL() << "an empty image encoded";
    } catch (const JPEGEncodeError& error) {
        EXPECT_EQ(error.which(), JPEGEncodeError::Case::imageFailed);
    }
}

// Records the hardware session's life so the encoder's reuse rules can be checked.
struct SessionLog {
    std::vector<std::pair<int, int>> created;
    std::vector<double> qualities;
    std::vector<std::int64_t> frames;
    // Works once: the session clears it as it throws, so the encode after a failure succeeds.
    bool failNextEncode = false;
};

struct FakeSession : HardwareJPEGSession {
    SessionLog* log;
    explicit FakeSession(SessionLog* l) : log(l) {}
    void setQuality(double quality) override { log->qualities.push_back(quality); }
    Bytes encode(const PixelView& image, std::int64_t frame) override {
        // Logged before the possible throw, so a failed frame's number appears in the list as
        // well.
        log->frames.push_back(frame);
        if (log->failNextEncode) {
            log->failNextEncode = false;
            throw JPEGEncodeError::encodeFailed(-1);
        }
        return ImageIOJPEGEncoder::jpeg(image, 0.5);
    }
};

TEST(VideoToolboxJPEGEncoder, SessionFollowsTheFrameSizeAndQualityIsSentOnChange) {
    SessionLog log;
    VideoToolboxJPEGEncoder encoder([&](int w, int h) {
        log.created.emplace_back(w, h);
        return std::make_unique<FakeSession>(&log);
    });
    TestImage small(32, 16), large(64, 40);

    encoder.encode(small.view(), 0.65);
    encoder.encode(small.view(), 0.65);
    encoder.encode(small.view(), 0.8);
    encoder.encode(large.view(), 0.8);  // new size: new session, quality sent again
    EXPECT_EQ(log.created, (std::vector<std::pair<int, int>>{{32, 16}, {64, 40}}));
    // Four frames send three qualities: the repeated 0.65 is skipped, 0.8 is a change, and the new
    // session needs 0.8 again because it starts without the old one's setting.
    EXPECT_EQ(log.qualities, (std::vector<double>{0.65, 0.8, 0.8}));

    log.failNextEncode = true;
    EXPECT_THROW(encoder.encode(large.view(), 0.8), JPEGEncodeError);
    EXPECT_FALSE(encoder.hasSession());
    encoder.encode(large.view(), 0.8);
    // The size had not changed, so the third session exists only because the failure discarded the
    // second.
    EXPECT_EQ(log.created.size(), 3u);
    EXPECT_EQ(log.qualities.back(), 0.8);
    // Numbering runs on across sessions and failures: the failed encode used 5, and the retry in a
    // new session gets 6 rather than starting over at 1.
    EXPECT_EQ(log.frames, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
}

TEST(VideoToolboxJPEGEncoder, NoFactoryMeansSessionFailed) {
    VideoToolboxJPEGEncoder encoder(HardwareJPEGSessionFactory{});
    TestImage image(16, 16);
    // Only JPEGEncodeError is caught, so any other exception raised by calling an empty factory
    // would fail the test.
    try {
        encoder.encode(image.view(), 0.5);
        FAIL();
    } catch (const JPEGEncodeError& error) {
        EXPECT_EQ(error.which(), JPEGEncodeError::Case::sessionFailed);
    }
}

TEST(SoftwareEncoders, DecodeCloseToTheSourceAtEachPreset) {
    ImageIOJPEGEncoder imageIO;
    CoreImageJPEGEncoder coreImage;
    StreamJPEGEncoder facadeImageIO(StreamJPEGEncoder::Kind::imageIO), facadeCoreImage(StreamJPEGEncoder::Kind::coreImage);
    JPEGEncoding* encoders[] = {&imageIO, &coreImage, &facadeImageIO, &facadeCoreImage};
    // Odd sizes exercise partial MCUs; the padded stride exercises row addressing.
    const TestImage images[] = {TestImage(320, 200), TestImage(97, 61)};
    // Must stay in order of falling quality, because each size is compared with the one before.
    // The facades get the same PSNR floors although they calibrate first, for example 0.85 to
    // 0.68.
    const std::pair<double, double> presets[] = {{0.85, 33.0}, {0.65, 32.5}, {0.45, 32.0}};
    for (auto* encoder : encoders) {
        for (const auto& image : images) {
            // Reset for each image, and started at the largest value so that the first preset has
            // nothing to beat.
            std::size_t previous = std::numeric_limits<std::size_t>::max();
            for (const auto& [quality, minPSNR] : presets) {
                SCOPED_TRACE(encoder->name() + " " + std::to_string(image.width) + " q " + std::to_string(quality));
                const Bytes jpeg = encoder->encode(image.view(), quality);
                EXPECT_TRUE(StreamJPEGEncoder::isBaselineJPEG(jpeg));
                const Decoded decoded = decode(jpeg);
                // Fatal on purpose: psnr() reads the decoded pixels using the source's dimensions
                // and would run past the buffer if they were smaller.
                ASSERT_EQ(decoded.width, image.width);
                ASSERT_EQ(decoded.height, image.height);
                EXPECT_EQ(decoded.subsamp, TJSAMP_420);
                EXPECT_GT(psnr(image, decoded), minPSNR);
                EXPECT_LT(jpeg.size(), previous);  // lower quality, fewer bytes
                previous = jpeg.size();
            }
        }
    }
}

// The encoders write each JPEG into room sized from the frames before, grown as it fills: a frame
// far larger than the last (noise: hundreds of kilobytes after a few) and a small one after it come
// out byte for byte as a fresh encoder makes them.
TEST(SoftwareEncoders, OutputDoesNotDependOnEarlierFrameSizes) {
    TestImage noisy(1000, 700);
    // A fixed seed gives the same noise on each run. The unsigned arithmetic wraps by definition,
    // and the top byte is used because the low bits of such a generator repeat quickly.
    std::uint32_t seed = 1;
    for (auto& byte : noisy.pixels) {
        seed = seed * 1664525u + 1013904223u;
        byte = std::uint8_t(seed >> 24);
    }
    const TestImage small(97, 61);
    // Covers growth from small to large, shrinking back, and a large frame following a small one
    // again, all on the same encoder.
    const TestImage* sequence[] = {&small, &noisy, &small, &noisy};
    ImageIOJPEGEncoder imageIO;
    CoreImageJPEGEncoder coreImage;
    for (JPEGEncoding* encoder : {static_cast<JPEGEncoding*>(&imageIO), static_cast<JPEGEncoding*>(&coreImage)}) {
        for (const TestImage* image : sequence) {
            SCOPED_TRACE(encoder->name() + " " + std::to_string(image->width));
            const Bytes jpeg = encoder->encode(image->view(), 0.85);
            if (image == &noisy) {
                EXPECT_GT(jpeg.size(), 400'000u);
            }
            const Bytes fresh = encoder == &imageIO ? ImageIOJPEGEncoder().encode(image->view(), 0.85)
                                                    : CoreImageJPEGEncoder().encode(image->view(), 0.85);
            EXPECT_EQ(jpeg, fresh);
            EXPECT_EQ(decode(jpeg).width, image->width);
        }
    }
}

// The stream seals the libjpeg back-end's JPEG in the encoder's own buffer: while the stream holds
// a frame's bytes no later frame is written there, and once it lets go the buffer is used again.
TEST(SoftwareEncoders, SharedOutputIsReusedOnlyOnceLetGo) {
    const TestImage first(320, 200), second(200, 320);
    CoreImageJPEGEncoder encoder;
    SharedBytes held = encoder.encodeShared(first.view(), 0.8);
    // An independent copy, so that a later overwrite of the held bytes can be detected.
    const Bytes heldCopy(held.view().begin(), held.view().end());
    EXPECT_EQ(decode(heldCopy).width, 320);

    SharedBytes next = encoder.encodeShared(second.view(), 0.8);
    EXPECT_NE(next.data(), held.data());
    EXPECT_TRUE(std::equal(held.view().begin(), held.view().end(), heldCopy.begin(), heldCopy.end()));
    EXPECT_EQ(Bytes(next.view().begin(), next.view().end()), CoreImageJPEGEncoder().encode(second.view(), 0.8));

    // Kept only to compare addresses; it is not read through after the buffer is let go.
    const std::uint8_t* reused = held.data();
    // Joining at once guarantees that the release has finished before the next encode, while still
    // dropping the bytes on another thread than the one encoding.
    std::thread([&held] { held = {}; }).join();  // the stream lets go on the host queue
    next = {};
    const SharedBytes again = encoder.encodeShared(first.view(), 0.8);
    // Both buffers are free by now, and the one handed out first is expected back.
    EXPECT_EQ(again.data(), reused) << "a let-go buffer was not reused";
    EXPECT_EQ(Bytes(again.view().begin(), again.view().end()), heldCopy);
}

TEST(SoftwareEncoders, RefuseImagesTheyCannotEncode) {
    ImageIOJPEGEncoder imageIO;
    CoreImageJPEGEncoder coreImage;
    // Wider than JPEG allows: libjpeg reports it through its error exit, which must unwind cleanly.
    std::vector<std::uint8_t> wide(70000 * 4 * 2);
    // JPEG stores dimensions in 16 bits, so 70000 exceeds the format's 65535. The buffer really
    // holds both rows, which leaves the width as the only reason to refuse.
    const PixelView tooWide{wide.data(), 70000, 2, 70000 * 4};
    // A row of 100 BGRA pixels needs 400 bytes, so a stride of 10 would make the rows overlap.
    const PixelView badStride{wide.data(), 100, 2, 10};
    for (JPEGEncoding* encoder : {static_cast<JPEGEncoding*>(&imageIO), static_cast<JPEGEncoding*>(&coreImage)}) {
        for (const PixelView& view : {tooWide, badStride, PixelView{}}) {
            try {
                encoder->encode(view, 0.5);
                ADD_FAILURE() << encoder->name() << " encoded " << view.width << "x" << view.height;
            } catch (const JPEGEncodeError& error) {
                EXPECT_EQ(error.which(), JPEGEncodeError::Case::imageFailed);
            }
        }
        // And the encoder still works afterwards.
        TestImage image(20, 20);
        // The same encoder has just thrown three times; a valid frame must still succeed, so no
        // failed attempt may leave state behind that spoils the next.
        EXPECT_EQ(decode(encoder->encode(image.view(), 0.5)).width, 20);
    }
}

}  // namespace
}  // namespace norvale
