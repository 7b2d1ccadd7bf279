// The software effect bus on a 6-output mixer: an effect file of one echo, a
// resonator, a FIR band-pass and a gain, run over 10 s of 48 kHz noise in
// 512-frame slices and added into all six outputs; beside it a plain loop
// doing the same filter arithmetic on the same buffers, and (when libsox is
// there) libsox's reverb effect over the same noise. Times are per slice;
// core_share is the part of a core the effect takes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/mix/mixi.h"
#include "audio/snd/mix/sfilterkinds.h"
#include "tools/audiowriter/fxfilewriter.h"

#if defined(HALDEN_BENCH_SOX)
#include <sox.h>
#endif

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kSlice = 512;
constexpr int32_t kSlices = 10 * kRate / kSlice;  // 10 s
constexpr int32_t kOutputs = 6;
// Echo feedback 100 (g = 50 / 127) at 50 ms, resonator at 1 kHz with 200 Hz
// width, band-pass 300..3,000 Hz, gain 0.75.
constexpr int16_t kEchoFeedback = 100, kEchoMs = 50;
constexpr int16_t kResonHz = 1000, kResonWidth = 200, kResonGain = 200;
constexpr int16_t kBandLow = 300, kBandHigh = 3000;
constexpr int16_t kGain = 192;

const std::vector<float>& Noise() {
    static const std::vector<float> noise = [] {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> d(-8000.0f, 8000.0f);
        std::vector<float> n(static_cast<size_t>(kSlices) * kSlice);
        for (float& x : n) x = d(random);
        return n;
    }();
    return noise;
}

void SetCounters(benchmark::State& state) {
    state.counters["core_share"] =
        benchmark::Counter(static_cast<double>(kSlice) / kRate * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FxNetwork(benchmark::State& state) {
    static std::vector<uint8_t> heap(4 << 20);
    g_snd.opts.heapthreshold = 100;  // the library itself is not started: only its heap and lock
    SNDMEMI_init(heap.data(), static_cast<int32_t>(heap.size()));
    const MIXINIT init{kRate, nullptr, 1, kOutputs, 0};
    MIX_init(&init);
    const std::vector<uint8_t> file =
        test::audio::FxFileWriter()
            .Network(1,
                     {{0, 0},
                      {7, 0, kEchoFeedback, kEchoMs, 0},
                      {5, 0, kResonHz, kResonWidth, kResonGain},
                      {4, 0, 0, kBandLow, kBandHigh},
                      {6, 1, kGain}},
                     {{0, 1}, {1, 2}, {2, 3}, {3, 4}})
            .Build();
    SNDSYS_entercritical();
    MIXFXNODE* node = MIX_initreverb(kRate, 0, file.data(), file.size());
    SNDSYS_leavecritical();
    if (node == nullptr) {
        state.SkipWithError("the effect file was refused");
        return;
    }
    const std::vector<float>& noise = Noise();
    MIXFXGLOBALS& fx = MIXI_fxglobals();
    int32_t slice = 0;
    for (auto _ : state) {
        SNDSYS_entercritical();
        // As the mixer leaves it: this slice's send, and a voice having sent.
        std::memcpy(fx.sendbuffers[0], noise.data() + static_cast<size_t>(slice) * kSlice, kSlice * sizeof(float));
        fx.idlecount = 0;
        for (int32_t c = 0; c < kOutputs; ++c) std::memset(g_mix.accum[c], 0, kSlice * sizeof(float));
        SNDMIXI_modlapifxadd(kSlice);
        SNDSYS_leavecritical();
        benchmark::DoNotOptimize(g_mix.accum[kOutputs - 1]);
        slice = slice + 1 == kSlices ? 0 : slice + 1;
    }
    SNDSYS_entercritical();
    MIX_removereverb(0, node);
    SNDSYS_leavecritical();
    MIX_restore();
    SetCounters(state);
}

// The same arithmetic written plainly: the all-pass echo over a prime-length
// line, the resonator's two-pole recursion, the 9-tap symmetric FIR and the
// gain, each a loop over the slice from one buffer to the next, then the
// result added into six output planes. Work that differs: the network also
// pulls each filter through its process function, checks every filter's
// output for non-finite values, and copies the send buffer through its
// source filter; this loop does none of that.
void BM_PlainFilterLoop(benchmark::State& state) {
    const std::vector<float>& noise = Noise();
    const float g = std::floor(kEchoFeedback / 2.0f) / 127.0f;
    const int32_t length = SFILTER_echolength(kRate, kEchoMs);
    std::vector<float> line(static_cast<size_t>(length), 0.0f);
    int32_t at = 0;
    const float pi = 3.1415927f;
    const float R = 1.0f - kResonWidth * pi / kRate;
    const float C = std::cos(2.0f * pi * kResonHz / kRate) * 2.0f * R / (1.0f + R * R);
    const float A = std::sqrt(1.0f - C * C) * (1.0f - R * R) * (kResonGain / 256.0f);
    float y1 = 0, y2 = 0;
    SFILTERFIRSTATE fir{};
    fir.wlow = 2.0f * kBandLow / kRate;
    fir.whigh = 2.0f * kBandHigh / kRate;
    SFILTER_firdesign(&fir, SFILTER_FIRBAND);
    float h[8] = {};
    const float gain = kGain / 256.0f;
    alignas(16) static float a[kSlice], b[kSlice];
    alignas(16) static float planes[kOutputs][kSlice];
    int32_t slice = 0;
    for (auto _ : state) {
        const float* in = noise.data() + static_cast<size_t>(slice) * kSlice;
        for (int32_t i = 0; i < kSlice; ++i) {
            const float d = line[at];
            const float y = d * g + in[i] + 1e-20f;
            a[i] = y * -g + d;
            line[at] = y;
            at = at + 1 == length ? 0 : at + 1;
        }
        for (int32_t i = 0; i < kSlice; ++i) {
            const float y = ((a[i] + 1e-20f) * A - R * R * y2) + 2.0f * R * C * y1;
            y2 = y1;
            y1 = y;
            b[i] = y;
        }
        const float c0 = fir.c[0], c1 = fir.c[1], c2 = fir.c[2], c3 = fir.c[3], c4 = fir.c[4];
        float h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], h4 = h[4], h5 = h[5], h6 = h[6], h7 = h[7];
        for (int32_t i = 0; i < kSlice; ++i) {
            const float x = b[i];
            a[i] = c0 * (x + h7) + c1 * (h0 + h6) + c2 * (h1 + h5) + c3 * (h2 + h4) + c4 * h3;
            h7 = h6, h6 = h5, h5 = h4, h4 = h3, h3 = h2, h2 = h1, h1 = h0, h0 = x;
        }
        const float kept[8] = {h0, h1, h2, h3, h4, h5, h6, h7};
        std::memcpy(h, kept, sizeof kept);
        for (int32_t i = 0; i < kSlice; ++i) b[i] = gain * a[i];
        for (int32_t o = 0; o < kOutputs; ++o) {
            std::memset(planes[o], 0, sizeof planes[o]);
            for (int32_t i = 0; i < kSlice; ++i) planes[o][i] += b[i];
        }
        benchmark::DoNotOptimize(planes[kOutputs - 1]);
        slice = slice + 1 == kSlices ? 0 : slice + 1;
    }
    SetCounters(state);
}

BENCHMARK(BM_FxNetwork)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFilterLoop)->Unit(benchmark::kMicrosecond);

#if defined(HALDEN_BENCH_SOX)
// libsox's reverb (its defaults: 50% reverberance, 50% damping, 100% room)
// over the same noise, mono in, mono out, one 512-frame chunk a slice.
void BM_SoxReverb(benchmark::State& state) {
    static const bool started = sox_init() == SOX_SUCCESS;
    if (!started) {
        state.SkipWithError("libsox did not start");
        return;
    }
    sox_signalinfo_t signal{};
    signal.rate = kRate;
    signal.channels = 1;
    signal.precision = 32;
    sox_encodinginfo_t encoding{};
    encoding.encoding = SOX_ENCODING_SIGN2;
    encoding.bits_per_sample = 32;
    sox_effect_t* effect = sox_create_effect(sox_find_effect("reverb"));
    char* args[] = {nullptr};
    if (effect == nullptr || sox_effect_options(effect, 0, args) != SOX_SUCCESS) {
        state.SkipWithError("no reverb effect");
        return;
    }
    effect->in_signal = signal;
    effect->out_signal = signal;
    effect->in_encoding = &encoding;
    effect->out_encoding = &encoding;
    if (effect->handler.start(effect) != SOX_SUCCESS) {
        state.SkipWithError("the reverb did not start");
        return;
    }
    const std::vector<float>& noise = Noise();
    std::vector<sox_sample_t> samples(noise.size());
    for (size_t i = 0; i < noise.size(); ++i) samples[i] = static_cast<sox_sample_t>(noise[i] * 65536.0f);
    std::vector<sox_sample_t> out(kSlice);
    int32_t slice = 0;
    for (auto _ : state) {
        size_t in = kSlice;
        size_t produced = kSlice;
        effect->handler.flow(effect, samples.data() + static_cast<size_t>(slice) * kSlice, out.data(), &in, &produced);
        benchmark::DoNotOptimize(out.data());
        slice = slice + 1 == kSlices ? 0 : slice + 1;
    }
    // sox_delete_effect stops the effect itself.
    sox_delete_effect(effect);
    SetCounters(state);
}
BENCHMARK(BM_SoxReverb)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
