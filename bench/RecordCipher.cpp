// Sealing and opening whole records at the sizes the connection sees: control messages (1 KiB), video
// frames (64 KiB) and large frames (1 MiB). Each sealed record includes its nonce setup and tag.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "kit/NorvaleCrypto.hpp"
#include "kit/RecordCipher.hpp"

using namespace norvale;

namespace {

SymmetricKey benchKey() {
    SymmetricKey key;
    const Bytes random = NorvaleCrypto::randomBytes(key.size());
    std::copy(random.begin(), random.end(), key.begin());
    return key;
}

void BM_Seal(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    const Bytes plaintext = NorvaleCrypto::randomBytes(size);
    RecordCipher cipher(benchKey());
    for (auto _ : state) {
        Bytes sealed = cipher.seal(plaintext);
        benchmark::DoNotOptimize(sealed.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_Open(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    const SymmetricKey key = benchKey();
    // A ring of consecutive records that stays in cache (as the peer tool's single buffer does);
    // the receiver starts over with a fresh cipher at the end of the ring.
    const size_t count = std::clamp<size_t>((size_t(4) << 20) / size, 4, 4096);
    std::vector<Bytes> ring;
    RecordCipher sender(key);
    const Bytes plaintext = NorvaleCrypto::randomBytes(size);
    for (size_t i = 0; i < count; ++i) ring.push_back(sender.seal(plaintext));
    RecordCipher receiver(key);
    size_t next = 0;
    for (auto _ : state) {
        if (next == count) {
            receiver = RecordCipher(key);
            next = 0;
        }
        Bytes opened = receiver.open(ring[next++]);
        benchmark::DoNotOptimize(opened.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

}  // namespace

BENCHMARK(BM_Seal)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_Open)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

BENCHMARK_MAIN();
