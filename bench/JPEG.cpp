// JPEG back-ends and the scaler on desktop-like frames at each preset's quality.
// `bench_JPEG --write-ppm FILE W H` writes the same frame as a PPM so that a peer tool can encode
// exactly the pixels measured here.
#include "capture/CoreImageJPEGEncoder.hpp"
#include "capture/ImageIOJPEGEncoder.hpp"
#include "capture/JPEGCalibration.hpp"
#include "capture/PixelBufferScaler.hpp"
#include "capture/StreamJPEGEncoder.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace norvale;

// A deterministic stand-in for a desktop: a gradient wallpaper, flat windows with title bars,
// rows of glyph-like strokes, and a photo-like panel of smooth noise.
std::vector<std::uint8_t> desktopRGB(int w, int h) {
    std::vector<std::uint8_t> rgb(std::size_t(w) * std::size_t(h) * 3);
    std::uint32_t seed = 12345;
    auto rnd = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    auto put = [&](int x, int y, int r, int g, int b) {
        std::uint8_t* p = &rgb[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
        p[0] = std::uint8_t(std::clamp(r, 0, 255));
        p[1] = std::uint8_t(std::clamp(g, 0, 255));
        p[2] = std::uint8_t(std::clamp(b, 0, 255));
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) put(x, y, 30 + 60 * x / w, 60 + 80 * y / h, 140 + 60 * (x + y) / (w + h));

    struct Win { int x, y, w, h; };
    const Win windows[] = {{w / 20, h / 12, w / 2, h / 2}, {w / 3, h / 3, w / 2, h / 2 + h / 8}};
    for (const auto& win : windows) {
        for (int y = win.y; y < std::min(h, win.y + win.h); ++y) {
            for (int x = win.x; x < std::min(w, win.x + win.w); ++x) {
                const bool title = y < win.y + 28;
                put(x, y, title ? 225 : 250, title ? 225 : 250, title ? 230 : 250);
            }
        }
        // Text: short dark strokes in lines, like glyphs at 13 px.
        for (int line = win.y + 40; line + 14 < std::min(h, win.y + win.h); line += 20) {
            int x = win.x + 12;
            const int end = std::min(w, win.x + win.w - 12 - int(rnd() % 200));
            while (x < end) {
                const int glyph = 5 + int(rnd() % 5);
                for (int gx = 0; gx < glyph && x + gx < end; ++gx) {
                    for (int gy = 0; gy < 13; ++gy) {
                        if ((rnd() & 3) == 0) put(x + gx, line + gy, 20, 20, 25);
                    }
                }
                x += glyph + 2 + ((rnd() % 7) == 0 ? 6 : 0);
            }
        }
    }
    // Photo panel: a few octaves of smooth value noise.
    const int px = w * 3 / 5, py = h / 10, pw = w / 3, ph = h / 3;
    for (int y = py; y < std::min(h, py + ph); ++y) {
        for (int x = px; x < std::min(w, px + pw); ++x) {
            const double v = std::sin(x * 0.021) * std::cos(y * 0.017) + 0.5 * std::sin(x * 0.11 + y * 0.07) +
                             0.25 * std::sin((x - y) * 0.31);
            const int n = int(rnd() % 9) - 4;
            put(x, y, int(120 + 60 * v) + n, int(100 + 50 * std::cos(v * 2)) + n, int(80 + 40 * v) + n);
        }
    }
    return rgb;
}

const PixelBuffer& frame(int w, int h) {
    static std::map<std::pair<int, int>, std::shared_ptr<PixelBuffer>> cache;
    auto& slot = cache[{w, h}];
    if (!slot) {
        slot = *PixelBuffers::make(w, h);
        const auto rgb = desktopRGB(w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* s = &rgb[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
                std::uint8_t* d = slot->row(y) + std::size_t(x) * 4;
                d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
            }
        }
    }
    return *slot;
}

constexpr double presets[] = {0.85, 0.65, 0.45};  // high, balanced, low on the stream's scale
const char* presetName(double q) { return q > 0.8 ? "high" : q > 0.6 ? "balanced" : "low"; }

void report(benchmark::State& state, const PixelBuffer& image, std::size_t bytes, double streamQuality) {
    state.counters["bytes"] = double(bytes);
    state.counters["quality"] = jpegQualityPercent(JPEGCalibration::imageIOQuality(streamQuality));
    state.counters["Mpix/s"] = benchmark::Counter(double(image.width()) * image.height() / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(presetName(streamQuality));
}

// Encodes until the run ends, then reports the last image's size at the preset's quality.
template <typename Encode>
void encodeAndReport(benchmark::State& state, const PixelBuffer& image, double streamQuality, Encode encode) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto jpeg = encode();
        bytes = jpeg.size();
        benchmark::DoNotOptimize(jpeg.data());
    }
    report(state, image, bytes, streamQuality);
}

// The back-ends at the calibrated quality, as the stream encoder hands it to them, into the memory
// the stream seals from.
template <typename Encoder>
void encodeBackEnd(benchmark::State& state) {
    const PixelBuffer& image = frame(int(state.range(0)), int(state.range(1)));
    const double streamQuality = presets[state.range(2)];
    const double q = JPEGCalibration::imageIOQuality(streamQuality);
    Encoder encoder;
    encodeAndReport(state, image, streamQuality, [&] { return encoder.encodeShared(image, q); });
}

// The stream encoder of each kind, given the stream's own quality. Without a hardware session
// on the machine the hardware kind runs its fallback, which is what a user of it would get.
void encodeStream(benchmark::State& state) {
    const PixelBuffer& image = frame(int(state.range(0)), int(state.range(1)));
    const double streamQuality = presets[state.range(2)];
    StreamJPEGEncoder encoder(static_cast<StreamJPEGEncoder::Kind>(state.range(3)));
    encodeAndReport(state, image, streamQuality, [&] { return encoder.encodeShared(image, streamQuality); });
    state.SetLabel(std::string(presetName(streamQuality)) + " " + encoder.name());
}

void scale(benchmark::State& state) {
    const PixelBuffer& source = frame(int(state.range(0)), int(state.range(1)));
    std::shared_ptr<const PixelBuffer> shared(&source, [](const PixelBuffer*) {});
    PixelBufferScaler scaler;
    const int w = int(state.range(2)), h = int(state.range(3));
    for (auto _ : state) {
        auto out = scaler.scale(shared, w, h);
        if (!out) state.SkipWithError("scaling failed");
        benchmark::DoNotOptimize(out);
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(source.width()) * source.height() / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void sizesAndPresets(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{2560, 1600}})
        for (int p = 0; p < 3; ++p) b->Args({w, h, p});
    b->Unit(benchmark::kMillisecond)->MinTime(0.7)->UseRealTime();
}

// The software kinds are the back-end rows above plus calibration; the hardware kind is shown
// for what it does on this machine.
void streamKinds(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{2560, 1600}})
        for (int p = 0; p < 3; ++p) b->Args({w, h, p, int(StreamJPEGEncoder::Kind::videoToolbox)});
    b->Unit(benchmark::kMillisecond)->MinTime(0.3)->UseRealTime();
}

BENCHMARK_TEMPLATE(encodeBackEnd, ImageIOJPEGEncoder)->Name("turbojpeg")->Apply(sizesAndPresets);
BENCHMARK_TEMPLATE(encodeBackEnd, CoreImageJPEGEncoder)->Name("libjpeg")->Apply(sizesAndPresets);
BENCHMARK(encodeStream)->Name("stream")->Apply(streamKinds);
BENCHMARK(scale)
    ->Name("scale")
    ->Args({1920, 1080, 1280, 720})
    ->Args({2560, 1600, 1920, 1200})
    ->Args({2560, 1600, 1280, 800})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();

int writePPM(const char* path, int w, int h) {
    const auto rgb = desktopRGB(w, h);
    FILE* f = std::fopen(path, "wb");
    if (!f) return 1;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    return (std::fclose(f) == 0 && ok) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--write-ppm") == 0) return writePPM(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
