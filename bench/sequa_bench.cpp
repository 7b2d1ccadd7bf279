// Key tracks played forward and sequence masters loaded: a track's tick
// costs the same however many keys it holds, and loading a master costs in
// proportion to its bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/startedengine.h"
#include "modules/sequa/sequainterfaceproject.h"
#include "sequa/interpolator.h"
#include "sequa/sequacamera.h"
#include "sequa/sequavfx.h"
#include "sequa/sequence.h"
#include "sequa/sequencebin.h"
#include "tools/sequawriter/masterwriter.h"

namespace {

using test::sequa::BinWriter;
using test::sequa::Bytes;
using test::sequa::Key1;
using test::sequa::Key3;
using test::sequa::Key4;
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

// One sequence frame of the objects that need no game behind them: the
// camera's position, rotation and sampled lens tracks, N effects' position
// and rotation tracks (advancing while no effect runs) and three screen
// effect tracks, every track inside a segment. The cost grows with N and
// nothing else; the frame allocates nothing (the object tests count it).
void BM_SequenceObjectsFrame(benchmark::State& state) {
    // The view and effect matrices are the engine's.
    bench::StartedEngine engine;
    if (!engine.started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const int numVfx = static_cast<int>(state.range(0));
    std::vector<Key3> path;
    std::vector<Key4> turns, lens;
    std::vector<Key1> amounts;
    for (int i = 0; i < 64; ++i) {
        path.push_back({float(i), float(i), 1.0f, 2.0f});
        turns.push_back({float(i), 0.0f, 0.38268343f * float(i % 2), 0.0f, i % 2 ? 0.9238795f : 1.0f});
        lens.push_back({float(i), 0.0f, 0.0f, 1.0f, 35.0f});
        amounts.push_back({float(i), float(i % 2)});
    }
    const Bytes pathBytes = test::sequa::KeyArray(path);
    const Bytes turnBytes = test::sequa::KeyArray(turns);
    const Bytes lensBytes = test::sequa::KeyArray(lens);
    const Bytes amountBytes = test::sequa::KeyArray(amounts);
    const Bytes origin(12, 0);
    Sequence sequence;
    SequaCamera camera;
    camera.init(&sequence);
    camera.setTranslateKeys(64, pathBytes.data());
    camera.setRotateKeys(64, turnBytes.data());
    camera.setFovKeysSampled(64, lensBytes.data());
    std::vector<SequaVfx> effects(static_cast<size_t>(numVfx));
    for (SequaVfx& vfx : effects) {
        vfx.init(&sequence, 0, "bench", origin.data());
        vfx.setTranslateKeys(64, pathBytes.data());
        vfx.setRotateKeys(64, turnBytes.data());
    }
    SequaScreenEffects& screen = sequence.mScreenEffects;
    auto setScreenKeys = [&] {
        screen.setBlurAmountKeys(64, amountBytes.data());
        screen.setBlurColourKeys(64, pathBytes.data());
        screen.setFocusDistanceKeys(64, amountBytes.data());
    };
    setScreenKeys();
    SequaInterface* previous = SequaInterface::smpInterface;
    SequaInterface::smpInterface = &SequaInterfaceProject::Get();
    const float length = 63.0f;
    float time = 0.0f;
    for (auto _ : state) {
        // Keys restart before the tracks would end, as a bin's next key
        // operation would restart them.
        const float dt = time > length - 1.0f ? -time : 1.0f / 60.0f;
        time += dt;
        if (dt < 0.0f) setScreenKeys();
        camera.tick(dt);
        for (SequaVfx& vfx : effects) vfx.tick(dt);
        // Restarted screen tracks begin at their own time 0.
        screen.tick(dt < 0.0f ? 0.0f : dt);
        benchmark::DoNotOptimize(SequaCamera::smCameraAngles);
    }
    SequaInterface::smpInterface = previous;
    state.SetItemsProcessed(int64_t(state.iterations()) * (numVfx + 1));
}
BENCHMARK(BM_SequenceObjectsFrame)->Arg(1)->Arg(128);

}  // namespace
