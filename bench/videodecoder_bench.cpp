// The VP6 decoder's first half: bool-decoder decisions, the three inverse
// transforms beside a textbook floating-point 8 x 8 inverse DCT on the same
// blocks, and the coefficient and transform work of a whole generated
// 320 x 240 key frame on each coding path, driven in macroblock order.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/support/vp6/vp6driver.h"
#include "videodecoder/vp6boolreader.h"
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

// The textbook separable inverse DCT in floating point: dequantise into
// raster order, eight 1-D transforms on the rows, eight on the columns.
void ReferenceIdct(const int16_t* coeffs, const int16_t* dequant, double* out) {
    static const auto basis = [] {
        std::vector<double> c(64);
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
                c[x * 8 + u] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
        return c;
    }();
    double block[64], rows[64];
    for (int j = 0; j < 64; ++j) block[kZigzag[j]] = double(coeffs[j]) * dequant[j];
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int u = 0; u < 8; ++u) sum += basis[x * 8 + u] * block[r * 8 + u];
            rows[r * 8 + x] = sum;
        }
    for (int c = 0; c < 8; ++c)
        for (int y = 0; y < 8; ++y) {
            double sum = 0;
            for (int v = 0; v < 8; ++v) sum += basis[y * 8 + v] * rows[v * 8 + c];
            out[y * 8 + c] = sum;
        }
}

void BM_ReferenceIdct(benchmark::State& state) {
    const TransformInput input(64);
    double out[64];
    for (auto _ : state)
        for (int b = 0; b < kBlocks; ++b) {
            ReferenceIdct(&input.coeffs[static_cast<size_t>(b) * 64], input.dequant, out);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_ReferenceIdct);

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
    PB_INST* instance = vp6test::StartTestInstance(320, 240);
    for (auto _ : state) {
        if (vp6test::BeginFrame(instance, frame) == 0) state.SkipWithError("header refused");
        vp6test::DecodeIntraBlocks(instance, nullptr);
        benchmark::DoNotOptimize(instance->newFrame[1000]);
    }
    state.counters["bytes"] = static_cast<double>(frame.size());
    state.SetItemsProcessed(state.iterations() * 1800);
    FreeInstance(instance);
}

void BM_KeyFrame320x240Bool(benchmark::State& state) { RunKeyFrame(state, false); }
void BM_KeyFrame320x240Huffman(benchmark::State& state) { RunKeyFrame(state, true); }
BENCHMARK(BM_KeyFrame320x240Bool)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyFrame320x240Huffman)->Unit(benchmark::kMicrosecond);

}  // namespace
