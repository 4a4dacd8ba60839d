// What a pairing code costs: encoding a link once (libqrencode, level Q); drawing the cached matrix
// as vector shapes, which a resize pays; repainting an unchanged view, which an animation frame
// pays; and, for contrast, a draw that encodes again, as a view without the matrix cache would.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "kit/BrowserPairURL.hpp"
#include "kit/PairURL.hpp"
#include "ui/components/QRCodeView.hpp"
#include "ui/components/QRMatrix.hpp"
#include "ui/snapshots/RenderHarness.hpp"

namespace {

using namespace norvale;

const Bytes kSecret(32, 0xA7);

std::string link(int which) {
    switch (which) {
    case 0: return PairURL{.hostID = "2F1C8A0B", .name = "Studio", .addresses = {"192.168.1.20"}, .secret = kSecret}.url();
    case 1:
        return PairURL{.hostID = "2F1C8A0B-5D4E-4F21-9C3B-7A1E0D5F6B2C",
                       .name = "Kitchen computer",
                       .addresses = {"192.168.1.20", "10.0.0.7", "172.16.4.2", "fd7a:115c:a1e0:ab12:4843:cd96:6258:b240",
                                     "2001:db8:85a3::8a2e:370:7334"},
                       .secret = kSecret}
            .url();
    default:
        return BrowserPairURL{.address = "192.168.1.20", .port = 47880, .hostID = "2F1C8A0B", .secret = kSecret}.string();
    }
}

const char* linkName(int which) { return which == 0 ? "short" : which == 1 ? "long-ipv6" : "browser"; }

void BM_Encode(benchmark::State& state) {
    const std::string text = link(int(state.range(0)));
    int size = 0;
    for (auto _ : state) {
        auto matrix = QRMatrix::make(text, "Q");
        size = matrix->size;
        benchmark::DoNotOptimize(matrix);
    }
    state.SetLabel(std::string(linkName(int(state.range(0)))) + ", " + std::to_string(size) + " modules");
}

void draw(benchmark::State& state, bool cached) {
    RenderHarness::application();
    const std::string text = link(int(state.range(0)));
    const qreal scale = qreal(state.range(1));
    QImage image(QSize(236, 236) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    int64_t n = 0;
    for (auto _ : state) {
        // A text never drawn before misses the cache and is encoded first.
        const std::string drawn = cached ? text : text + std::to_string(n++);
        QPainter p(&image);
        QRCodeView::paint(p, QRectF(0, 0, 236, 236), drawn, true, QRCodeView::pairingInk(), Qt::white);
    }
    state.SetLabel(std::string(linkName(int(state.range(0)))) + " at " + std::to_string(int(scale)) + "x");
}

void BM_DrawCached(benchmark::State& state) { draw(state, true); }

// A view repainted without change, as during an animation of the window around it.
void BM_ViewRepaint(benchmark::State& state) {
    RenderHarness::application();
    QRCodeView view(link(1), true, QRCodeView::pairingInk(), Qt::white);
    view.resize(236, 236);
    const qreal scale = qreal(state.range(0));
    QImage image(QSize(236, 236) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    for (auto _ : state) view.render(&image);
    state.SetLabel(std::string("long-ipv6 at ") + std::to_string(int(scale)) + "x");
}
void BM_DrawUncached(benchmark::State& state) { draw(state, false); }

BENCHMARK(BM_Encode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawCached)->ArgsProduct({{0, 1, 2}, {1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewRepaint)->DenseRange(1, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawUncached)->ArgsProduct({{0, 1}, {2}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
