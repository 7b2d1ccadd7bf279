// ZAV pictures of 320 x 240 (an intra picture and a predicted one over it)
// decoded from their coded bits, beside a plain loop over the same
// coefficients: dequantisation, the textbook float inverse transform and a
// clamp per coded block, a clamped copy plus the added value per predicted
// block. Reports ns per picture and the allocations of a steady picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/countingnew.h"
#include "tests/support/vidra/zavwriter.h"
#include "vidra/source/decoder/cmn/vidra_zav_codec.h"

namespace {

using namespace Vidra;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
// 20 x 15 = 300. Both sides must stay multiples of 16, because the divisions drop any remainder.
constexpr size_t kMacroblocks = (kWidth / 16) * (kHeight / 16);
constexpr int32_t kScale = 3;
// One full-size plane and two of half width and half height: 76800 + 2 x 19200 = 115200 bytes.
constexpr size_t kPictureBytes = kWidth * kHeight * 3 / 2;

struct Pictures {
    Pictures() {
        intra = vidratest::RandomZavPicture(kMacroblocks, false, 1);
        inter = vidratest::RandomZavPicture(kMacroblocks, true, 2);
        intraBits = vidratest::EncodeZavPicture(intra, false);
        interBits = vidratest::EncodeZavPicture(inter, true);
        reference.resize(kPictureBytes);
        // The decoded intra picture is the reference for the predicted runs of both decoders, so
        // the buffer has to be sized and the bits coded before this call.
        Zav::DecodePicture(intraBits.data(), static_cast<uint32_t>(intraBits.size()), kScale, false, nullptr,
                           Planes(reference.data()));
    }
    // Lays the three planes end to end in a buffer of kPictureBytes: the second starts at 76800,
    // the third at 96000 and ends at 115200. The buffer stays the caller's.
    static Zav::Picture Planes(uint8_t* data) {
        return {{data, kWidth, kWidth, kHeight},
                {data + kWidth * kHeight, kWidth / 2, kWidth / 2, kHeight / 2},
                {data + kWidth * kHeight * 5 / 4, kWidth / 2, kWidth / 2, kHeight / 2}};
    }
    vidratest::ZavPicture intra, inter;
    vidratest::Bytes intraBits, interBits;
    std::vector<uint8_t> reference;
};

// Built on the first call, which both runners make ahead of their timed loops, so coding the
// pictures is not measured.
const Pictures& Shared() {
    static const Pictures pictures;
    return pictures;
}

void Decode(benchmark::State& state, bool inter) {
    const Pictures& p = Shared();
    std::vector<uint8_t> out(kPictureBytes);
    // The cast is there because Planes takes a mutable pointer. A write through this view would
    // change the input of every later run.
    const Zav::Picture reference = Pictures::Planes(const_cast<uint8_t*>(p.reference.data()));
    const Zav::Picture target = Pictures::Planes(out.data());
    const vidratest::Bytes& bits = inter ? p.interBits : p.intraBits;
    // One decode ahead of the count keeps allocations made only on a first call out of the steady
    // figure.
    Zav::DecodePicture(bits.data(), static_cast<uint32_t>(bits.size()), kScale, inter, &reference, target);
    const uint64_t before = bench::HeapCalls();
    for (auto _ : state) {
        Zav::DecodePicture(bits.data(), static_cast<uint32_t>(bits.size()), kScale, inter, &reference, target);
        benchmark::DoNotOptimize(out.data());
    }
    // Dividing as double keeps rare allocations visible: 1 call over 1000 pictures reports 0.001,
    // not 0.
    state.counters["allocs"] = static_cast<double>(bench::HeapCalls() - before) / static_cast<double>(state.iterations());
}

// Starts from the unpacked picture, so its time holds no bit parsing. It warms up and counts as
// Decode does, which keeps the two allocation figures comparable.
void Plain(benchmark::State& state, bool inter) {
    const Pictures& p = Shared();
    std::vector<uint8_t> out(kPictureBytes);
    const vidratest::ZavPicture& picture = inter ? p.inter : p.intra;
    vidratest::ZavPlainDecode(picture, kScale, inter, kWidth, kHeight, p.reference.data(), out.data());
    const uint64_t before = bench::HeapCalls();
    for (auto _ : state) {
        vidratest::ZavPlainDecode(picture, kScale, inter, kWidth, kHeight, p.reference.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["allocs"] = static_cast<double>(bench::HeapCalls() - before) / static_cast<double>(state.iterations());
}

void BM_ZavDecodeIntra(benchmark::State& state) { Decode(state, false); }
void BM_ZavDecodePredicted(benchmark::State& state) { Decode(state, true); }
void BM_PlainIntra(benchmark::State& state) { Plain(state, false); }
void BM_PlainPredicted(benchmark::State& state) { Plain(state, true); }

BENCHMARK(BM_ZavDecodeIntra);
BENCHMARK(BM_PlainIntra);
BENCHMARK(BM_ZavDecodePredicted);
BENCHMARK(BM_PlainPredicted);

}  // namespace
