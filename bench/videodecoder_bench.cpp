// The VP6 decoder's first half: bool-decoder decisions, the three inverse
// transforms beside a fast integer (AAN) 8 x 8 inverse DCT on the same
// blocks, and a whole generated 320 x 240 key frame on each coding path
// through the decoder's interface.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "tests/support/vp6/vp6driver.h"
#include "videodecoder/vp6boolreader.h"
#include "videodecoder/vp6decoder.h"
#include "videodecoder/vp6idct.h"
#include "videodecoder/vp6instance.h"

namespace {

using namespace Vp6;

struct Decisions {
    std::vector<uint8_t> probs;  // 0 marks a half bit
    vp6test::Bytes bytes;
};

const Decisions& MixedDecisions() {
    static const Decisions decisions = [] {
        Decisions d;
        std::mt19937 random(1);
        vp6test::BoolEncoder encoder;
        for (int i = 0; i < 1 << 20; ++i) {
            const uint8_t p = random() % 5 == 0 ? 0 : static_cast<uint8_t>(1 + random() % 255);
            d.probs.push_back(p);
            if (p == 0)
                encoder.EncodeHalf(random() & 1);
            else
                encoder.Encode((random() % 256) >= p, p);
        }
        d.bytes = encoder.Finish();
        return d;
    }();
    return decisions;
}

void BM_BoolDecisions(benchmark::State& state) {
    const Decisions& d = MixedDecisions();
    for (auto _ : state) {
        BOOL_READER reader;
        StartBoolReader(&reader, d.bytes.data(), static_cast<uint32_t>(d.bytes.size()), 0);
        uint32_t sum = 0;
        for (uint8_t p : d.probs) sum += p == 0 ? DecodeBoolHalf(&reader) : DecodeBool(&reader, p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.probs.size()));
}
BENCHMARK(BM_BoolDecisions);

constexpr int kBlocks = 1024;

// Blocks whose coefficients lie within the first `extent` zigzag positions.
struct TransformInput {
    std::vector<int16_t> coeffs;
    int16_t dequant[64];
    explicit TransformInput(int extent) : coeffs(size_t{kBlocks} * 64, 0) {
        QUANT_STATE q{};
        q.qIndex = 30;
        int16_t uv[64];
        q.yDequant = dequant;
        q.uvDequant = uv;
        SetupCoefficientOrder(&q);
        BuildDequantTables(&q);
        std::mt19937 random(3);
        for (int b = 0; b < kBlocks; ++b)
            for (int j = 0; j < extent; ++j)
                if (j == 0 || random() % 3 == 0)
                    coeffs[static_cast<size_t>(b) * 64 + j] = static_cast<int16_t>(static_cast<int>(random() % 61) - 30);
    }
};

void RunTransform(benchmark::State& state, IdctRoutine routine, int extent) {
    const TransformInput input(extent);
    int16_t out[64];
    for (auto _ : state)
        for (int b = 0; b < kBlocks; ++b) {
            routine(&input.coeffs[static_cast<size_t>(b) * 64], input.dequant, out);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_TransformDc(benchmark::State& state) { RunTransform(state, InverseTransformDc, 1); }
void BM_TransformCorner(benchmark::State& state) { RunTransform(state, InverseTransformCorner, 10); }
void BM_TransformFull(benchmark::State& state) { RunTransform(state, InverseTransformFull, 64); }
BENCHMARK(BM_TransformDc);
BENCHMARK(BM_TransformCorner);
BENCHMARK(BM_TransformFull);

// The peer: the fast separable integer transform of Arai, Agui and Nakajima
// (five multiplies a pass, 14-bit constants), with its per-coefficient scale
// folded into the dequantisation table once, as a decoder built on it does:
// dequantise into raster order, eight 1-D passes on the rows, eight on the
// columns, then one rounding shift to the residual's scale (the engine's
// transform gives a quarter of the orthonormal one). Work that differs: the
// engine's transform wraps each product and sum to 32 and 16 bits exactly
// and takes sixteen multiplies a pass.
constexpr int kAanConstantBits = 14;
constexpr int32_t AanConstant(double c) { return static_cast<int32_t>(c * (1 << kAanConstantBits) + 0.5); }
constexpr int32_t kAan1_082 = AanConstant(1.082392200), kAan1_414 = AanConstant(1.414213562);
constexpr int32_t kAan1_847 = AanConstant(1.847759065), kAan2_613 = AanConstant(2.613125930);
// Fraction bits of the scaled table: enough that the result is within one of
// the engine's on these blocks, few enough that no sum overflows 32 bits.
constexpr int kAanFractionBits = 8;

inline int32_t Mul(int32_t x, int32_t c) { return static_cast<int32_t>((int64_t{x} * c) >> kAanConstantBits); }

template <int S>
inline void AanPass(int32_t* v) {
    int32_t t0 = v[0], t1 = v[2 * S], t2 = v[4 * S], t3 = v[6 * S];
    const int32_t t10 = t0 + t2, t11 = t0 - t2, t13 = t1 + t3, t12 = Mul(t1 - t3, kAan1_414) - t13;
    t0 = t10 + t13, t3 = t10 - t13, t1 = t11 + t12, t2 = t11 - t12;
    const int32_t z13 = v[5 * S] + v[3 * S], z10 = v[5 * S] - v[3 * S];
    const int32_t z11 = v[1 * S] + v[7 * S], z12 = v[1 * S] - v[7 * S];
    const int32_t t7 = z11 + z13;
    const int32_t q11 = Mul(z11 - z13, kAan1_414);
    const int32_t z5 = Mul(z10 + z12, kAan1_847);
    const int32_t q10 = Mul(z12, kAan1_082) - z5;
    const int32_t q12 = z5 - Mul(z10, kAan2_613);
    const int32_t t6 = q12 - t7, t5 = q11 - t6, t4 = q10 + t5;
    v[0] = t0 + t7, v[7 * S] = t0 - t7, v[1 * S] = t1 + t6, v[6 * S] = t1 - t6;
    v[2 * S] = t2 + t5, v[5 * S] = t2 - t5, v[4 * S] = t3 + t4, v[3 * S] = t3 - t4;
}

// The dequantisation table with the transform's scales s(u) s(v) folded in,
// s(0) = 1 and s(k) = sqrt(2) cos(k pi / 16), by zigzag index.
std::vector<int32_t> AanTable(const int16_t* dequant) {
    std::vector<int32_t> table(64);
    auto scale = [](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * M_PI / 16); };
    for (int j = 0; j < 64; ++j) {
        const int row = kZigzag[j] / 8, column = kZigzag[j] % 8;
        table[j] = static_cast<int32_t>(std::lround(dequant[j] * scale(row) * scale(column) * (1 << kAanFractionBits)));
    }
    return table;
}

void AanIdct(const int16_t* coeffs, const int32_t* table, int16_t* out) {
    int32_t w[64];
    for (int j = 0; j < 64; ++j) w[kZigzag[j]] = int32_t{coeffs[j]} * table[j];
    for (int r = 0; r < 8; ++r) {
        int32_t* row = w + r * 8;
        if ((row[0] | row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) != 0) AanPass<1>(row);
    }
    for (int c = 0; c < 8; ++c) AanPass<8>(w + c);
    // Two passes give 8 x the orthonormal transform; the residual is a quarter of it.
    constexpr int kShift = kAanFractionBits + 5;
    for (int i = 0; i < 64; ++i) out[i] = static_cast<int16_t>((w[i] + (1 << (kShift - 1))) >> kShift);
}

void BM_AanIdct(benchmark::State& state) {
    const TransformInput input(64);
    const std::vector<int32_t> table = AanTable(input.dequant);
    // Checked once against the engine's full transform on the same blocks.
    int worst = 0;
    int16_t out[64], ours[64];
    for (int b = 0; b < kBlocks; ++b) {
        AanIdct(&input.coeffs[static_cast<size_t>(b) * 64], table.data(), out);
        InverseTransformFull(&input.coeffs[static_cast<size_t>(b) * 64], input.dequant, ours);
        for (int i = 0; i < 64; ++i) worst = std::max(worst, std::abs(out[i] - ours[i]));
    }
    state.counters["worst_vs_ours"] = worst;
    if (worst > 1) {
        state.SkipWithError("the transforms disagree");
        return;
    }
    for (auto _ : state)
        for (int b = 0; b < kBlocks; ++b) {
            AanIdct(&input.coeffs[static_cast<size_t>(b) * 64], table.data(), out);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_AanIdct);

void RunKeyFrame(benchmark::State& state, bool huffman) {
    constexpr uint32_t kMbRows = 15, kMbCols = 20;
    vp6test::FrameFields fields;
    fields.mbRows = fields.displayMbRows = kMbRows;
    fields.mbCols = fields.displayMbCols = kMbCols;
    fields.q = 32;
    fields.useHuffman = huffman;
    vp6test::ModelUpdates updates;
    updates.dc[0][0] = 100;
    updates.ac[0][0][1][1] = 60;
    const vp6test::Bytes frame =
        vp6test::WriteKeyFrame(fields, updates, vp6test::MakeBlocks(kMbRows, kMbCols, 2026));
    VP6_InitLibrary();
    PB_INST* instance = nullptr;
    VP6_StartDecoder(&instance, 320, 240);
    YUV_FRAME_DESC desc;
    for (auto _ : state) {
        if (VP6_DecodeFrameToYUV(instance, frame.data(), static_cast<uint32_t>(frame.size()), 0, 0) != 0)
            state.SkipWithError("frame refused");
        VP6_GetOutputFrame(instance, &desc);
        benchmark::DoNotOptimize(desc.yPlane[1000]);
    }
    state.counters["bytes"] = static_cast<double>(frame.size());
    state.SetItemsProcessed(state.iterations() * 1800);
    VP6_StopDecoder(&instance);
}

void BM_KeyFrame320x240Bool(benchmark::State& state) { RunKeyFrame(state, false); }
void BM_KeyFrame320x240Huffman(benchmark::State& state) { RunKeyFrame(state, true); }
BENCHMARK(BM_KeyFrame320x240Bool)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyFrame320x240Huffman)->Unit(benchmark::kMicrosecond);

}  // namespace
