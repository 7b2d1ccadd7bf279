// Key tracks played forward and sequence masters loaded: a track's tick
// costs the same however many keys it holds, and loading a master costs in
// proportion to its bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "sequa/interpolator.h"
#include "sequa/sequencebin.h"
#include "tests/support/sequa/masterwriter.h"

namespace {

using test::sequa::BinWriter;
using test::sequa::Bytes;
using test::sequa::Key3;
using test::sequa::MasterWriter;

// One tick of a position track of N keys a tenth of a second apart, played
// at 60 ticks a second; wraps to the start at the end (a backwards step).
void BM_TrackTick(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    std::vector<Key3> track;
    for (int i = 0; i < keys; ++i) track.push_back({0.1f * i, float(i), 0.0f, 0.0f});
    const Bytes bytes = test::sequa::KeyArray(track);
    Interpolator interpolator;
    interpolator.reset();
    interpolator.setKeys3d(static_cast<uint16_t>(keys), bytes.data());
    const float length = 0.1f * (keys - 1);
    vec3flt p;
    for (auto _ : state) {
        interpolator.advance(interpolator.mCurrentTime > length ? -length : 1.0f / 60.0f);
        benchmark::DoNotOptimize(interpolator.evaluate3d(&p));
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_TrackTick)->Arg(16)->Arg(4096);

// Validation and fix-up of a master of B bins of 64 position keys and a
// wait each: the cost per byte stays flat as the master grows.
void BM_MasterLoad(benchmark::State& state) {
    const int bins = static_cast<int>(state.range(0));
    MasterWriter writer;
    std::vector<Key3> keys(64, Key3{0, 1, 2, 3});
    for (int i = 0; i < 64; ++i) keys[i].time = float(i);
    for (int i = 0; i < bins; ++i) {
        BinWriter bin;
        bin.ActorTranslate({{1, 2, 3, uint32_t(i)}}, keys).Wait(1.0f);
        writer.Add(bin);
    }
    const Bytes image = writer.Build();
    for (auto _ : state) {
        SequenceMaster master(image.data(), image.size(), "bench.seq");
        if (master.isValid()) master.fixUp();
        benchmark::DoNotOptimize(master.getSequenceBin(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
    // Seconds per kilobyte of master: the rate inverted.
    state.counters["time_per_kb"] = benchmark::Counter(double(image.size()) / 1024.0,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_MasterLoad)->Arg(4)->Arg(256);

}  // namespace
