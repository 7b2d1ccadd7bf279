// One audio frame (Audio_SystemUpdate) with 256 primed looping sounds, half
// of them positional and moving around the claimed microphone, over a
// provider that only records its calls: 32 performances sound on the 40
// voices and the rest wait, retrying every frame. The non-positional ones
// all sound at full level, and a request as loud as the quietest playing
// performance takes it: about 96 of them take the last place in turn each
// frame. Beside it, a plain loop over the same 256 emitters held as arrays
// doing the same work: the offsets into the microphone's frame, the 3-D
// arithmetic (octagonal length, distance curve, azimuth, Doppler), the
// requests and steals of the 32 performances, the voices' key-ons with
// their steals and reports, and the per-voice provider calls. Both report
// microseconds per frame (the time), allocations per steady frame, and the
// provider calls, reports and performance steals per frame, which show that
// the two do the same work. Reports go to a target that drops them.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio/game/cmn/sequence.h"
#include "audio/game/cmn/soundprovider.h"
#include "audio/game/cmn/track.h"
#include "audio/game/sys/adebug.h"
#include "audio/game/sys/amicrophone.h"
#include "audio/game/sys/asystem.h"
#include "audio/game/sys/audiosys.h"
#include "audio/game/sys/emitter.h"
#include "audio/snd/xbox/sndplat.h"
#include "common/hash.h"
#include "common/report.h"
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

struct Calls {
    uint64_t plays = 0, stops = 0, polls = 0, levels = 0, pitches = 0;
    uint64_t values = 0;  // what was set, so that no level or pitch goes unused
};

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
    bool Play(uint16_t, SoundBank*, int32_t, int32_t, int32_t, uint8_t, uint8_t) override { return ++n.plays != 0; }
    bool Stop(uint16_t) override { return ++n.stops != 0; }
    bool Set3D(uint16_t, const VoiceVolume& v) override { return (n.values += v.abs, ++n.levels) != 0; }
    bool SetPitch(uint16_t, int32_t p) override { return (n.values += p, ++n.pitches) != 0; }
    bool IsFinished(uint16_t) override { return ++n.polls == 0; }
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

    Calls n;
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

// The work a frame handed on, per frame: provider calls by kind and reports.
void Tally(benchmark::State& state, const Calls& was, const Calls& now, uint32_t reports) {
    const double n = static_cast<double>(state.iterations());
    state.counters["plays"] = static_cast<double>(now.plays - was.plays) / n;
    state.counters["stops"] = static_cast<double>(now.stops - was.stops) / n;
    state.counters["polls"] = static_cast<double>(now.polls - was.polls) / n;
    state.counters["levels"] = static_cast<double>(now.levels - was.levels) / n;
    state.counters["pitches"] = static_cast<double>(now.pitches - was.pitches) / n;
    state.counters["reports"] = static_cast<double>(ReportGetCount(REPORT_ERROR) - reports) / n;
}

// The reports go to a target that drops them: both sides format the same
// reports, and neither measures the terminal.
class DroppingTarget : public ReportTarget {
public:
    void Flush() override {}
    void Write(uint32_t, const char* text, int32_t, bool) override { benchmark::DoNotOptimize(text); }
    void Update() override {}
};

struct QuietReports {
    QuietReports() {
        ReportInit();
        ReportAddTarget(0, &target);
    }
    ~QuietReports() { ReportRemoveTarget(0); }
    DroppingTarget target;
};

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
    QuietReports quiet;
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
    const Calls was = audio.provider->n;
    const ADebug* debug = ADebug::GetSingletonPtr();
    const uint32_t steals = debug != nullptr ? debug->GetStolenPerformances() : 0;
    const uint32_t reports = ReportGetCount(REPORT_ERROR);
    for (auto _ : state) step();
    state.counters["allocations_per_frame"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
    Tally(state, was, audio.provider->n, reports);
    if (debug != nullptr)
        state.counters["steals"] =
            static_cast<double>(debug->GetStolenPerformances() - steals) / static_cast<double>(state.iterations());
}

// The same work over arrays: every emitter's offset turned into the
// microphone's frame, the 3-D arithmetic of the moving ones, every request
// for one of the 32 performances (kept loudest first) with the steal of the
// quietest one no louder than it and the end event to its owner, each new
// performance's key-on taking one of the 40 voices (the oldest of another
// owner stolen, with the reports, once 8 or fewer are free), and each
// performance's voice polled and set.
void BM_PlainEmitterLoop(benchmark::State& state) {
    constexpr int kPerfs = 32, kVoices = MAX_SOUND_CHANNELS, kNone = -1;
    enum : uint8_t { kFree, kAllocated, kPlaying };
    struct Perf {
        int owner, voice;
        float attn, time;
        uint8_t state;
    };
    struct Voice {
        int owner;
        uint32_t age;
    };
    struct Arrays {
        float pos[kSounds][3], rel[kSounds][3];
        float previous[kSounds], attn[kSounds], azimuth[kSounds], doppler[kSounds];
        int held[kSounds];
        uint32_t ends[kSounds];
        float micPos[3], micRot[3][3];
        Perf perf[kPerfs];
        int order[kPerfs];  // performance indices, loudest first
        int listed;
        Voice voice[kVoices];
        uint32_t age;
    };
    QuietReports quiet;
    static Arrays a{};
    for (int i = 0; i < kSounds; ++i) a.held[i] = kNone;
    for (Perf& p : a.perf) p = Perf{kNone, kNone, 0.0f, 0.0f, kFree};
    for (Voice& v : a.voice) v = Voice{kNone, 0};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a.micRot[r][c] = r == c ? 1.0f : 0.0f;
    a.listed = 0;
    a.age = 0;
    benchmark::DoNotOptimize(a);
    RecordingProvider provider;
    SoundProvider* sp = &provider;
    auto unlist = [&](int k) {
        int at = 0;
        while (a.order[at] != k) ++at;
        for (; at + 1 < a.listed; ++at) a.order[at] = a.order[at + 1];
        --a.listed;
    };
    auto list = [&](int k) {  // behind every one at least as loud
        int at = a.listed;
        while (at > 0 && a.perf[a.order[at - 1]].attn < a.perf[k].attn) {
            a.order[at] = a.order[at - 1];
            --at;
        }
        a.order[at] = k;
        ++a.listed;
    };
    auto release = [&](int k) {  // the voice lives on until it reports its end
        Perf& p = a.perf[k];
        if (p.voice != kNone) sp->Stop(static_cast<uint16_t>(p.voice));
        if (p.owner != kNone) {
            a.held[p.owner] = kNone;
            ++a.ends[p.owner];
        }
        unlist(k);
        p = Perf{kNone, kNone, 0.0f, 0.0f, kFree};
    };
    auto takeVoice = [&](int owner) {
        int chosen = kNone, free = 0;
        for (int v = 0; v < kVoices; ++v)
            if (a.voice[v].owner == kNone && ++free == 1) chosen = v;
        if (free <= static_cast<int>(VOICE_STEAL_THRESHOLD)) {
            int victim = kNone;
            for (int v = 0; v < kVoices; ++v)
                if (a.voice[v].owner != kNone && a.voice[v].owner != owner &&
                    (victim == kNone || a.voice[v].age < a.voice[victim].age))
                    victim = v;
            if (victim != kNone) {
                ReportPrintf(AUDIO_REPORT_CODE, "VoiceAllocDls: AUTO STEALING OLDEST VOICE\n");
                if (free > 0) {
                    a.voice[victim].owner = kNone;
                } else {
                    ReportPrintf(AUDIO_REPORT_CODE, "*** HARD STEALING A VOICE (ch %d). ****\n", victim);
                    sp->Stop(static_cast<uint16_t>(victim));
                    chosen = victim;
                }
            }
        }
        if (chosen != kNone) a.voice[chosen] = Voice{owner, ++a.age};
        return chosen;
    };
    uint32_t frame = 0;
    uint64_t steals = 0;
    const uint32_t reports = ReportGetCount(REPORT_ERROR);
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        for (int i = 0; i < kSounds; i += 2) Place(i, frame, a.pos[i]);
        ++frame;
        for (int i = 0; i < kSounds; ++i) {
            const float d[3] = {a.pos[i][0] - a.micPos[0], a.pos[i][1] - a.micPos[1], a.pos[i][2] - a.micPos[2]};
            for (int j = 0; j < 3; ++j) a.rel[i][j] = d[0] * a.micRot[0][j] + d[1] * a.micRot[1][j] + d[2] * a.micRot[2][j];
            float attn = 1.0f;
            if (i % 2 == 0) {
                const float dist = UAVector_ApproxLength3D(a.rel[i]);
                attn = Emitter_DistanceGain(dist, 1.0f, 0);
                Emitter_Azimuth(dist, 1, a.rel[i], &a.azimuth[i]);
                Emitter_Doppler(&dist, 1, a.previous[i], 1.0f, &a.doppler[i]);
                a.previous[i] = dist;
            }
            a.attn[i] = attn;
            if (a.held[i] != kNone) {
                if (attn > 0.0f) {
                    unlist(a.held[i]);
                    a.perf[a.held[i]].attn = attn;
                    list(a.held[i]);
                } else {
                    release(a.held[i]);
                }
                continue;
            }
            if (!(attn > 0.0f)) continue;
            int k = kNone;
            for (int f = 0; a.listed < kPerfs && f < kPerfs && k == kNone; ++f)
                if (a.perf[f].state == kFree) k = f;
            for (int at = a.listed - 1; k == kNone && at >= 0; --at) {
                const Perf& p = a.perf[a.order[at]];
                if (p.attn > attn) break;
                if (p.state == kAllocated) continue;
                k = a.order[at];
                release(k);
                ++steals;
            }
            if (k == kNone) {
                ++a.ends[i];
                continue;
            }
            a.perf[k] = Perf{i, kNone, attn, 0.0f, kPlaying};
            a.held[i] = k;
            list(k);
        }
        for (int at = 0; at < a.listed; ++at) {
            Perf& p = a.perf[a.order[at]];
            if (p.voice == kNone && p.time == 0.0f) {
                p.voice = takeVoice(p.owner);
                if (p.voice != kNone) sp->Play(static_cast<uint16_t>(p.voice), nullptr, 0, 4096, 0, 100, 0);
            }
            p.time += 1.0f / 30.0f;
            if (p.voice == kNone) continue;
            const uint16_t v = static_cast<uint16_t>(p.voice);
            sp->IsFinished(v);
            sp->Set3D(v, VoiceVolume{static_cast<int16_t>(p.attn * 12800.0f), a.azimuth[p.owner]});
            sp->SetPitch(v, static_cast<int32_t>(a.doppler[p.owner] * 4096.0f));
        }
        benchmark::DoNotOptimize(a);
    }
    state.counters["allocations_per_frame"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
    Tally(state, Calls{}, provider.n, reports);
    state.counters["steals"] = static_cast<double>(steals) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_AudioSystemFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainEmitterLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
