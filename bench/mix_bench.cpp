// Looped 16-bit PCM voices at random pitches (half to double speed) with six
// random dry gains, mixed by the software mixer into the interleaved 6-channel
// 16-bit output in 10 ms calls at 48 kHz; beside it a plain loop doing the
// same linear resample, gain mix (with the mixer's SSE2 code) and conversion
// over the same data. The counter voices_per_core is how many such voices
// one core keeps up with; core_share is the part of a core the voices of the
// run take.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/mix/mix.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kChannels = 6;
constexpr int32_t kFramesPerCall = 480;  // 10 ms
constexpr int32_t kSampleFrames = 24000;
constexpr int32_t kSounds = 8;
constexpr int32_t kMaxVoices = 176;

struct Scene {
    std::vector<std::vector<int16_t>> sounds;
    std::vector<uint32_t> steps;  // 16.16
    std::vector<std::vector<float>> gains;

    Scene() {
        std::mt19937 random(1);
        for (int32_t s = 0; s < kSounds; ++s) {
            std::vector<int16_t> pcm(kSampleFrames);
            const double hz = 110.0 * (s + 1);
            for (int32_t i = 0; i < kSampleFrames; ++i)
                pcm[i] = static_cast<int16_t>(3000 * std::sin(2 * M_PI * hz * i / kRate) +
                                              static_cast<int>(random() % 201) - 100);
            sounds.push_back(std::move(pcm));
        }
        std::uniform_real_distribution<double> octave(-1.0, 1.0);
        std::uniform_real_distribution<float> gain(0.0f, 0.25f);
        for (int32_t v = 0; v < kMaxVoices; ++v) {
            steps.push_back(static_cast<uint32_t>(std::ldexp(std::exp2(octave(random)), 16)));
            std::vector<float> g(kChannels);
            for (float& x : g) x = gain(random);
            gains.push_back(g);
        }
    }
};

const Scene& TheScene() {
    static const Scene scene;
    return scene;
}

void SetCounters(benchmark::State& state, int32_t voices) {
    const double voiceSeconds =
        static_cast<double>(voices) * kFramesPerCall / kRate * static_cast<double>(state.iterations());
    state.counters["voices_per_core"] = benchmark::Counter(voiceSeconds, benchmark::Counter::kIsRate);
    // Seconds of output rendered per second of work, inverted.
    state.counters["core_share"] =
        benchmark::Counter(static_cast<double>(kFramesPerCall) / kRate * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Mixer(benchmark::State& state) {
    const int32_t voices = static_cast<int32_t>(state.range(0));
    const Scene& scene = TheScene();
    static std::vector<uint8_t> heap(4 << 20);
    g_snd.opts.heapthreshold = 100;  // the library itself is not started: only its heap and lock
    SNDMEMI_init(heap.data(), static_cast<int32_t>(heap.size()));
    const MIXINIT init{kRate, nullptr, static_cast<uint8_t>(kMaxVoices), kChannels, 1};
    MIX_init(&init);
    SNDSYS_entercritical();
    for (int32_t v = 0; v < voices; ++v) {
        const std::vector<int16_t>& pcm = scene.sounds[v % kSounds];
        MIX_playinit(v, 8, 1, pcm.data(), nullptr, nullptr, 1, kSampleFrames, 0, kSampleFrames - 1, 0, 0, 0, 0);
        MIXI_setpitch(v, scene.steps[v]);
        for (int32_t c = 0; c < kChannels; ++c) SNDMIX_setdrygain(v, c, scene.gains[v][c]);
        MIX_play(v);
    }
    SNDSYS_leavecritical();
    std::vector<int16_t> out(kFramesPerCall * kChannels);
    int16_t* const outputs[1] = {out.data()};
    // The lock is held per block, as the driver holds it per pass: held across
    // the whole timing loop it tripped the library's held-too-long warning.
    for (auto _ : state) {
        SNDSYS_entercritical();
        MIX_audio(outputs, kFramesPerCall);
        SNDSYS_leavecritical();
        benchmark::DoNotOptimize(out.data());
    }
    SNDSYS_entercritical();
    for (int32_t v = 0; v < voices; ++v) MIX_stop(v);
    SNDSYS_leavecritical();
    MIX_restore();
    SetCounters(state, voices);
}

// The same work written plainly, in the mixer's shape and with its vector
// code: per voice a 16.16 phase and linear interpolation into a block of
// floats, then each of the six gains added into that channel's float plane
// four at a time with the same SSE2 intrinsics as the mixer's mix, then
// rounding and clamping into the interleaved output. Work that differs: the
// mixer also unpacks each voice's samples to floats before resampling,
// checks every block for non-finite values, walks each voice's filter chain
// and converts through its output chain; this loop does none of that.
void BM_PlainLoop(benchmark::State& state) {
    const int32_t voices = static_cast<int32_t>(state.range(0));
    const Scene& scene = TheScene();
    std::vector<uint64_t> positions(voices, 0);  // 32.16 frames
    alignas(16) static float planes[kChannels][kFramesPerCall];
    alignas(16) static float block[kFramesPerCall];
    std::vector<int16_t> out(kFramesPerCall * kChannels);
    const uint64_t loopLength = uint64_t{kSampleFrames} << 16;
    for (auto _ : state) {
        std::memset(planes, 0, sizeof planes);
        for (int32_t v = 0; v < voices; ++v) {
            const int16_t* pcm = scene.sounds[v % kSounds].data();
            uint64_t p = positions[v];
            for (int32_t k = 0; k < kFramesPerCall; ++k) {
                const uint32_t i = static_cast<uint32_t>(p >> 16);
                const uint32_t next = i + 1 < kSampleFrames ? i + 1 : 0;
                const float t = static_cast<float>(p & 0xFFFF) * (1.0f / 65536.0f);
                block[k] = pcm[i] + t * static_cast<float>(pcm[next] - pcm[i]);
                p += scene.steps[v];
                if (p >= loopLength) p -= loopLength;
            }
            positions[v] = p;
            for (int32_t c = 0; c < kChannels; ++c) {
                const __m128 g = _mm_set1_ps(scene.gains[v][c]);
                float* plane = planes[c];
                for (int32_t k = 0; k < kFramesPerCall; k += 4)
                    _mm_store_ps(plane + k, _mm_add_ps(_mm_load_ps(plane + k), _mm_mul_ps(_mm_load_ps(block + k), g)));
            }
        }
        for (int32_t k = 0; k < kFramesPerCall; ++k)
            for (int32_t c = 0; c < kChannels; ++c) {
                const int32_t x = _mm_cvtss_si32(_mm_set_ss(planes[c][k]));  // to nearest, as the mixer rounds
                out[k * kChannels + c] = static_cast<int16_t>(x > 32767 ? 32767 : x < -32768 ? -32768 : x);
            }
        benchmark::DoNotOptimize(out.data());
    }
    SetCounters(state, voices);
}

BENCHMARK(BM_Mixer)->Arg(32)->Arg(64)->Arg(176)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoop)->Arg(32)->Arg(64)->Arg(176)->Unit(benchmark::kMicrosecond);

}  // namespace
