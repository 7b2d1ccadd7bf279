// One audio frame (Audio_SystemUpdate) with 256 primed looping sounds, half
// of them positional and moving around the claimed microphone, over a
// provider that only records its calls: 32 performances sound on the 40
// voices and the rest wait, retrying every frame. The non-positional ones
// all sound at full level, and a request as loud as the quietest playing
// performance takes it: about 96 of them take the last place in turn each
// frame. Beside it, a plain loop over the same 256 emitters held as arrays
// doing the per-emitter arithmetic (octagonal length, distance curve,
// azimuth, Doppler) and the per-voice provider calls of a frame. Both
// report microseconds per frame (the time) and allocations per steady
// frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio/game/cmn/sequence.h"
#include "audio/game/cmn/soundprovider.h"
#include "audio/game/cmn/track.h"
#include "audio/game/sys/amicrophone.h"
#include "audio/game/sys/asystem.h"
#include "audio/game/sys/audiosys.h"
#include "audio/game/sys/emitter.h"
#include "audio/snd/xbox/sndplat.h"
#include "common/hash.h"
#include "tools/audiowriter/sessionwriter.h"
#include "tools/audiowriter/soundbankassetwriter.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

// Out of line, so that the compiler does not pair a free with a new it can see.
__attribute__((noinline)) void CountedFree(void* p) { std::free(p); }

}  // namespace

// Every allocation of the program is counted.
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }

namespace {

constexpr int kSounds = 256;

// Records the calls; every bank loads and no voice ever finishes.
class RecordingProvider : public SoundProvider {
public:
    bool Init(IAllocator*) override { return true; }
    bool Shutdown() override { return true; }
    bool LoadBank(const void*, uint32_t, uint32_t, SoundBank* b, const SoundBankLoadDone*) override {
        b->soundBankSND.hSndBank = 1;
        return true;
    }
    bool UnloadBank(SoundBank*) override { return true; }
    bool Play(uint16_t, SoundBank*, int32_t, int32_t, int32_t, uint8_t, uint8_t) override { return ++calls != 0; }
    bool Stop(uint16_t) override { return ++calls != 0; }
    bool Set3D(uint16_t, const VoiceVolume& v) override { return (calls += 1 + (v.abs & 1)) != 0; }
    bool SetPitch(uint16_t, int32_t p) override { return (calls += 1 + (p & 1)) != 0; }
    bool IsFinished(uint16_t) override { return ++calls == 0; }
    bool LoadBankMemory(uint32_t) override { return true; }
    bool GetStreamStatus(int32_t) override { return false; }
    int32_t QueueStreamFile(int32_t, const char*, int32_t) override { return -1; }
    int32_t CreateStream(void*, uint32_t) override { return -1; }
    bool DestroyStream(int32_t) override { return false; }
    uint32_t GetStreamMemorySize() override { return 0; }
    uint32_t GetStreamBufferSize() override { return 0; }
    uint32_t GetStreamBufferAlignment() override { return 0; }
    int32_t GetRequestStatus(int32_t) override { return -1; }
    bool SetStreamVolume(int32_t, float) override { return false; }
    bool SetStreamPitch(int32_t, int32_t) override { return false; }
    bool SetStreamAzimuth(int32_t, float) override { return false; }
    bool IsRequestPending(int32_t) override { return false; }
    bool IsRequestPlaying(int32_t) override { return false; }
    bool GetStreamBufferedTime(int32_t, uint32_t*) override { return false; }
    bool ModifyStreamHold(int32_t, int32_t) override { return false; }
    bool PurgeStream(int32_t) override { return false; }
    bool InitMusic() override { return false; }

    uint64_t calls = 0;
};

// Where sound i stands at frame f: circling the listener at 3..13 units.
void Place(int i, uint32_t f, float out[3]) {
    const float a = 0.05f * static_cast<float>(f) + 0.1f * static_cast<float>(i);
    const float r = 3.0f + static_cast<float>(i % 10);
    out[0] = r * std::cos(a);
    out[1] = 0.5f;
    out[2] = r * std::sin(a);
}

const char* const kPositional = "engine.emx";
const char* const kFlat = "wind.emx";

struct Started {
    Started() {
        SNDDRV_setthreadenabled(false);
        ok = Audio_SystemInit(GetDefaultAllocator(), &config);
        if (!ok) return;
        // The library's provider makes way for the recording one.
        SoundProvider::GetSingleton().Shutdown();
        delete SoundProvider::GetSingletonPtr();
        provider = new RecordingProvider;
        test::SessionWriter::Instrument inst;
        inst.key = 500;
        test::SessionWriter::Bank bank;
        bank.instruments = {inst};
        test::SessionWriter::Emitter moving;
        moving.soundId = CommonHash(kPositional);
        moving.instrumentKey = 500;
        moving.polyMax = 255;
        moving.flags = EMITTER_FLAG_POSITIONAL | EMITTER_FLAG_DOPPLER;
        moving.radius = 100.0f;
        moving.trackFlags = TRACK_FLAG_LOOPING;
        moving.commands = {{0, TRACK_CMD_KEYON, 0, 100}, {60000, TRACK_CMD_END, 0, 0}};
        test::SessionWriter::Emitter flat = moving;
        flat.soundId = CommonHash(kFlat);
        flat.flags = 0;
        test::SoundBankAssetWriter w;
        w.session = test::SessionWriter().Add(bank).Add(moving).Add(flat).Build();
        w.bank.assign(256, 0);
        asset = w.Build();
        ok = Audio_LoadSoundBank(asset.data(), static_cast<uint32_t>(asset.size()), nullptr) != 0;
        int32_t mic = -1;
        ok = ok && Audio_ClaimMicrophone(0, &mic);
        const float origin[3] = {0, 0, 0}, ahead[3] = {0, 0, 1};
        ok = ok && Audio_SetMicrophone(0, origin, ahead, 1.0f);
        for (int i = 0; ok && i < kSounds; ++i) {
            // Primed without the stop-on-end callback, so that every sound
            // stays primed while only 32 find a performance.
            handles[i] = Audio_PrimeSound(CommonHash(i % 2 == 0 ? kPositional : kFlat), 0, 0, nullptr);
            ok = handles[i] != 0;
            if (ok) Audio_EmiStartTrack(ASoundManager::GetSoundIndex(handles[i]), 0, 0, TRACK_PLAYMODE_START);
        }
    }
    ~Started() { Audio_SystemShutdown(); }

    ASessionPoolConfig config{};
    bool ok = false;
    std::vector<uint8_t> asset;
    RecordingProvider* provider = nullptr;
    uint32_t handles[kSounds] = {};
};

void BM_AudioSystemFrame(benchmark::State& state) {
    Started audio;
    if (!audio.ok) {
        state.SkipWithError("the audio system did not start");
        return;
    }
    uint32_t ms = 0, frame = 0;
    auto step = [&] {
        float p[3];
        for (int i = 0; i < kSounds; i += 2) {
            Place(i, frame, p);
            Audio_SetSoundPosition(audio.handles[i], p);
        }
        ++frame;
        Audio_SystemUpdate(ms += 33);
    };
    for (int i = 0; i < 30; ++i) step();  // steady: every performance and voice taken
    const uint64_t before = g_allocations.load();
    for (auto _ : state) step();
    state.counters["allocations_per_frame"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(audio.provider->calls);
}

// The same arithmetic over arrays, with the per-voice provider calls.
void BM_PlainEmitterLoop(benchmark::State& state) {
    struct Arrays {
        float pos[kSounds][3];
        float previous[kSounds];
        float gain[kSounds], azimuth[kSounds], doppler[kSounds];
    };
    static Arrays a{};
    RecordingProvider provider;
    SoundProvider* p = &provider;
    uint32_t frame = 0;
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        for (int i = 0; i < kSounds; i += 2) Place(i, frame, a.pos[i]);
        ++frame;
        for (int i = 0; i < kSounds; ++i) {
            if (i % 2 != 0) {
                a.gain[i] = 1.0f;
                continue;
            }
            const float d = UAVector_ApproxLength3D(a.pos[i]);
            a.gain[i] = Emitter_DistanceGain(d, 1.0f, 0);
            Emitter_Azimuth(d, 1, a.pos[i], &a.azimuth[i]);
            Emitter_Doppler(&d, 1, a.previous[i], 1.0f, &a.doppler[i]);
            a.previous[i] = d;
        }
        for (uint16_t v = 0; v < MAX_SOUND_CHANNELS; ++v) {
            const int i = v % 32;
            p->IsFinished(v);
            p->Set3D(v, VoiceVolume{static_cast<int16_t>(a.gain[i] * 100.0f), a.azimuth[i]});
            p->SetPitch(v, static_cast<int32_t>(a.doppler[i] * 4096.0f));
        }
        benchmark::DoNotOptimize(a);
    }
    state.counters["allocations_per_frame"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_AudioSystemFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainEmitterLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
