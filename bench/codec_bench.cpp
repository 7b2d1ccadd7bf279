// The sample decoders over 60 s of 44.1 kHz mono: XA blocks from the block
// encoder and MT blocks from the test bit writer, each beside a plain loop
// doing the same per-sample arithmetic on already unpacked fields (the XA
// predictor; the MT pitch prediction, coefficient conversion and 12-pole
// synthesis). The counter realtime is seconds of sound per second of CPU.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/snd/codec/mtdec.h"
#include "audio/snd/codec/sndcodec.h"
#include "audio/snd/codec/xadec.h"
#include "tests/audio/snd/codec/mtbitwriter.h"
#include "tools/xaenc/xaenc.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kSeconds = 60;
constexpr int32_t kRequest = 512;

// Has to run before a decoder is created, so that its memory comes from malloc and goes back
// through free.
void Hooks() {
    SNDCODEC_sethooks({[](int32_t bytes, const char*) { return std::malloc(static_cast<size_t>(bytes)); },
                       [](void* p) { std::free(p); },
                       [](void* d, const void* s, int32_t n) { std::memcpy(d, s, static_cast<size_t>(n)); }});
}

// Deterministic test signal: two sines plus a pseudo-random term from -300 to 300. The peak is at
// most 9000 + 4000 + 300 = 13,300, so the cast to 16 bits cannot overflow. The product is taken in
// 64 bits because i * 7919 passes the 32-bit range long before the last of the 2,646,000 frames.
std::vector<int16_t> Music(int32_t frames) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        pcm[i] = static_cast<int16_t>(9000 * std::sin(0.031 * i) + 4000 * std::sin(0.27 * i) + static_cast<int>(int64_t{i} * 7919 % 601) - 300);
    return pcm;
}

// Expects the frames of all iterations together, as kIsRate divides by the time of the whole run.
// Decoding 60 s of sound in 0.5 s shows as 120.
void Counters(benchmark::State& state, int64_t frames) {
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

// ------------------------------------------------------------------ XA

struct XaData {
    // Dividing before multiplying rounds down to whole blocks, so the encoder is never given a
    // partial one.
    int32_t frames = kRate * kSeconds / xaenc::kBlockSamples * xaenc::kBlockSamples;
    std::vector<uint8_t> blocks;
    XaData() {
        const std::vector<int16_t> pcm = Music(frames);
        blocks = xaenc::Encode(pcm.data(), pcm.size());
    }
};
// Built on the first call and shared by both XA benchmarks, which call it ahead of their timed
// loops so that encoding is not measured.
const XaData& Xa() {
    static const XaData data;
    return data;
}

void BM_XaDecoder(benchmark::State& state) {
    Hooks();
    const XaData& d = Xa();
    CZuXABLKDecf* xa = CZuXABLKDecf::Create();
    std::vector<float> out(kRequest);
    for (auto _ : state) {
        // The inner loop drains the input, so each iteration hands the same blocks over again.
        xa->SetInput(d.blocks.data(), static_cast<int32_t>(d.blocks.size()), d.frames);
        while (xa->Decode(out.data(), kRequest) > 0) benchmark::DoNotOptimize(out.data());
    }
    xa->Delete();
    Counters(state, int64_t{d.frames} * state.iterations());
}
BENCHMARK(BM_XaDecoder)->Unit(benchmark::kMillisecond);

void BM_XaPlainLoop(benchmark::State& state) {
    const XaData& d = Xa();
    std::vector<float> out(static_cast<size_t>(d.frames));
    for (auto _ : state) {
        // The two previous outputs start at zero in each iteration but carry over from block to
        // block.
        float h1 = 0.0f, h2 = 0.0f;
        const uint8_t* p = d.blocks.data();
        float* o = out.data();
        // A block is 15 bytes: one header byte and 14 bytes holding 28 four-bit samples.
        for (int32_t b = 0; b < d.frames / 28; ++b, p += 15, o += 28) {
            // Bits 4 and 5 of the header pick the filter and the low four bits the shift: 0x25
            // gives f = 2, s = 5.
            const int f = (p[0] >> 4) & 3;
            const int s = p[0] & 15;
            for (int i = 0; i < 28; ++i) {
                // The high nibble comes first: samples 0 and 1 are the two halves of p[1]. Values
                // of 8 and up are negative, so 15 means -1, which at s = 5 is shifted by 7 to
                // -128.
                const int n = (i & 1) == 0 ? p[1 + i / 2] >> 4 : p[1 + i / 2] & 15;
                const float y = XA_C1[f] * h1 + XA_C2[f] * h2 + static_cast<float>((n >= 8 ? n - 16 : n) << (12 - s));
                o[i] = y;
                // h1 must move to h2 before it is overwritten.
                h2 = h1;
                h1 = y;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    Counters(state, int64_t{d.frames} * state.iterations());
}
BENCHMARK(BM_XaPlainLoop)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ MT

struct MtData {
    int32_t blocks = kRate * kSeconds / MT_BLOCKSAMPLES;
    std::vector<uint8_t> stream;
    MtData() {
        test::MtBitWriter w;
        w.Header(0, 0, 5, 20);
        for (int32_t b = 0; b < blocks; ++b) {
            w.Coefficients(8 + b % 20, 30 + b % 7);
            for (int s = 0; s < 4; ++s) {
                // The lag runs from 108 to 363 and the gain index from 0 to 15; BM_MtPlainLoop
                // repeats both formulas, so the two must change together. Block 3, subframe 2
                // gives lag 108 + 133 = 241 and gain index 5.
                w.Subframe(108 + (b * 37 + s * 11) % 256, (b + s) % 16, 10 + s);
                for (int i = 0; i < 108; ++i) w.Value((i * 5 + b) % 7 - 3);
            }
        }
        stream = std::move(w.bytes);
    }
};
const MtData& MtStream() {
    static const MtData data;
    return data;
}

void BM_MtDecoder(benchmark::State& state) {
    Hooks();
    const MtData& d = MtStream();
    CMTBLKDecf* mt = CMTBLKDecf::Create();
    mt->SetMarkerMode(0);
    std::vector<float> out(kRequest);
    const int32_t frames = d.blocks * MT_BLOCKSAMPLES;
    for (auto _ : state) {
        // Position and input are both set again because the previous iteration ran the stream to
        // its end.
        mt->SetPos(0, 0, 1);
        mt->SetInput(d.stream.data(), static_cast<int32_t>(d.stream.size()), frames);
        while (mt->Decode(out.data(), kRequest) > 0) benchmark::DoNotOptimize(out.data());
    }
    mt->Delete();
    Counters(state, int64_t{frames} * state.iterations());
}
BENCHMARK(BM_MtDecoder)->Unit(benchmark::kMillisecond);

// The same block arithmetic over fields already unpacked: excitation,
// pitch prediction, four coefficient conversions and the synthesis.
void BM_MtPlainLoop(benchmark::State& state) {
    const MtData& d = MtStream();
    std::vector<float> e(MT_SUBFRAME);
    for (int i = 0; i < MT_SUBFRAME; ++i) e[i] = static_cast<float>(i % 7 - 3);
    // History first, then the current block; neither this nor the filter state is cleared between
    // iterations.
    float x[MT_HISTORY + MT_BLOCKSAMPLES] = {};
    float k[MT_POLES] = {}, synth[MT_POLES] = {}, dk[MT_POLES];
    std::vector<float> out(kRequest);
    for (auto _ : state) {
        for (int32_t b = 0; b < d.blocks; ++b) {
            // A quarter of the way to the target, so the four additions below arrive at it.
            // Targets stay within -0.2 to 0.2.
            for (int i = 0; i < MT_POLES; ++i) dk[i] = ((b + i) % 9 * 0.05f - 0.2f - k[i]) / 4.0f;
            for (int s = 0; s < 4; ++s) {
                const int lag = 108 + (b * 37 + s * 11) % 256;
                const float pg = static_cast<float>((b + s) % 16) * 0.06666667f;
                for (int i = 0; i < MT_SUBFRAME; ++i) {
                    const int at = MT_HISTORY + MT_SUBFRAME * s + i;
                    // Positions before the start of x count as silence.
                    x[at] = pg * (at - lag >= 0 ? x[at - lag] : 0.0f) + 20.0f * e[i];
                }
            }
            // Must come before the synthesis: the history keeps the excitation, while the filter
            // then overwrites the block in place.
            std::memmove(x, x + MT_BLOCKSAMPLES, MT_HISTORY * sizeof(float));
            float* block = x + MT_HISTORY;
            // New coefficients take effect at samples 0, 12, 24 and 36; the fourth set serves the
            // rest of the block.
            const int steps[5] = {0, 12, 24, 36, MT_BLOCKSAMPLES};
            for (int step = 0; step < 4; ++step) {
                for (int i = 0; i < MT_POLES; ++i) k[i] += dk[i];
                float a[MT_POLES], bb[MT_POLES], h[MT_POLES];
                bb[0] = 1.0f;
                for (int i = 0; i < MT_POLES - 1; ++i) bb[i + 1] = k[i];
                // Turns the lattice coefficients k into direct ones. The lattice is run on a unit
                // impulse to get its response h, then the part explained by earlier coefficients
                // is subtracted: a[0] = h[0], a[1] = h[1] - a[0] * h[0].
                for (int n = 0; n < MT_POLES; ++n) {
                    float y = -k[11] * bb[11];
                    // Runs downwards because each stage needs bb[i] from the previous sample and
                    // writes bb[i + 1].
                    for (int i = 10; i >= 0; --i) {
                        y = y - k[i] * bb[i];
                        bb[i + 1] = k[i] * y + bb[i];
                    }
                    bb[0] = y;
                    h[n] = y;
                    for (int j = 0; j < n; ++j) y = y - a[j] * h[n - j - 1];
                    a[n] = y;
                }
                for (int n = steps[step]; n < steps[step + 1]; ++n) {
                    float y = block[n];
                    for (int j = 0; j < MT_POLES; ++j) y += a[j] * synth[j];
                    // Keeps the newest output at synth[0], the one a[0] multiplies.
                    std::memmove(synth + 1, synth, (MT_POLES - 1) * sizeof(float));
                    synth[0] = y;
                    block[n] = y;
                }
            }
            // out holds kRequest floats, which must not be fewer than MT_BLOCKSAMPLES.
            std::memcpy(out.data(), block, MT_BLOCKSAMPLES * sizeof(float));
            benchmark::DoNotOptimize(out.data());
        }
    }
    Counters(state, int64_t{d.blocks} * MT_BLOCKSAMPLES * state.iterations());
}
BENCHMARK(BM_MtPlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace
