// Frames per second of the track cycle and the voice update with 24
// performances of a looping track that keys on a one-shot note every 150 ms
// (about 2 voices starting, 2 ending and 24 rendered each frame, no steal),
// and allocations per second of a voice taken by a hard steal when all 40
// voices are busy. The audio system runs over the software sound device's
// default with the driver thread off; the provider has no bank loaded, so
// the library's own work is not counted.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <vector>

#include "audio/game/cmn/asession.h"
#include "audio/game/cmn/sequence.h"
#include "audio/game/cmn/track.h"
#include "audio/game/cmn/voice.h"
#include "audio/game/sys/asystem.h"
#include "audio/game/sys/emitter.h"
#include "audio/game/sys/soundbank.h"
#include "audio/snd/xbox/sndplat.h"
#include "tools/audiowriter/sessionwriter.h"

namespace {

constexpr uint32_t kSound = 42;
constexpr int kPerformances = 24;

// The audio system with one session of the benchmark's sound.
struct Started {
    Started() {
        SNDDRV_setthreadenabled(false);
        ok = Audio_SystemInit(GetDefaultAllocator(), &config);
        test::SessionWriter::Instrument inst;
        inst.key = 500;
        test::SessionWriter::Bank bank;
        bank.instruments = {inst};
        test::SessionWriter::Emitter e;
        e.soundId = kSound;
        e.instrumentKey = 500;
        e.polyMax = 255;
        e.varsel = 4;
        e.trackFlags = TRACK_FLAG_LOOPING;
        e.commands = {{0, TRACK_CMD_KEYON, 0, 100}, {150, TRACK_CMD_END, 0, 0}};
        const std::vector<uint8_t> data = test::SessionWriter().Add(bank).Add(e).Build();
        const std::vector<uint8_t> asset = test::SessionWriter::AssetHeader(static_cast<uint32_t>(data.size()), 1024);
        if (!ok) return;
        session = ASessionManager::GetSingleton().AllocSession(asset.data());
        ok = session != nullptr;
        if (!ok) return;
        std::memcpy(session->pSessionHeader, data.data(), data.size());
        ok = ASessionManager::GetSingleton().ProcessHeader(session);
        bankRecord.pSession = session;
    }
    ~Started() { Audio_SystemShutdown(); }

    ASessionPoolConfig config{};
    bool ok = false;
    ASession* session = nullptr;
    SoundBank bankRecord;
};

void BM_TrackCycle(benchmark::State& state) {
    Started audio;
    if (!audio.ok) {
        state.SkipWithError("the audio system did not start");
        return;
    }
    const EmitterTemplate* t = ASessionManager::GetSingleton().FindAudioScriptById(kSound);
    std::deque<EmitterInstance> emitters;
    for (int i = 0; i < kPerformances; ++i) {
        emitters.push_back(EmitterInstance{.pres = t, .bank = &audio.bankRecord, .dopplerFactor = 1.0f});
        const EmitterTrackParams u{&emitters.back(), &t->track, 1.0f, 0, 0, 255};
        Sequence_UpdatePerf(nullptr, &u);
    }
    for (auto _ : state) {
        Track_Cycle(0.03f);
        Voice_Update();
    }
    Track_FreeSession(audio.session);  // before the emitters go
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrackCycle);

void NoEnd(AVoice*, uint32_t) {}

void BM_VoiceHardSteal(benchmark::State& state) {
    Started audio;
    if (!audio.ok) {
        state.SkipWithError("the audio system did not start");
        return;
    }
    // Every voice of another owner, so each allocation takes the oldest over.
    VoiceAllocRequest r{{100, 0.0f}, VOICE_STATE_RELEASED, 0, NoEnd, 1, 0};
    for (uint32_t i = 0; i < MAX_VOICES; ++i) VoiceAllocDls(&r);
    uintptr_t owner = 2;
    for (auto _ : state) {
        r.usr = owner;
        owner = owner == 2 ? 3 : 2;
        benchmark::DoNotOptimize(VoiceAllocDls(&r));
    }
    state.counters["allocations_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoiceHardSteal);

}  // namespace
