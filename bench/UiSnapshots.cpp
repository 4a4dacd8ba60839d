// What the whole snapshot set costs in-process: every screen light and dark plus the placeholder
// frame, into a fresh folder each time. The counters give the cost per image beside the floor a
// renderer pays that lets each image run its event loop for a quarter of a second of wall time.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <stdexcept>

#include "app/BackendAPI.hpp"
#include "ui/snapshots/RenderHarness.hpp"
#include "ui/snapshots/SnapshotRenderer.hpp"

namespace {

using namespace norvale;

constexpr double wallClockSettleSeconds = 0.25;

void BM_RenderAll(benchmark::State& state) {
    RenderHarness::application();
    int images = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const auto outcome = SnapshotRenderer::renderAll(dir.path().toStdString(), std::string(BackendAPI::defaultBaseURL()));
        if (!outcome.ok()) {
            state.SkipWithError(outcome.failures.front().c_str());
            return;
        }
        images = outcome.written;
    }
    state.counters["renders"] = images;
    state.counters["s_per_render"] = benchmark::Counter(double(images) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["floor_s_per_render"] = wallClockSettleSeconds;
}
BENCHMARK(BM_RenderAll)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
