// Checking locale images whose languages share or overlap their string
// tables: the cost follows the image's size, not languages times strings.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "basaltcore/std/loc.h"
#include "locale/locale.h"
#include "tools/localewriter/localewriter.h"

namespace {

// `languages` tables one word apart over a run of words that are at once
// counts and string offsets, each table nearly as long as the run.
std::vector<uint8_t> OverlappingTables(uint32_t languages) {
    const uint32_t words = 2 * languages + 8;
    const uint32_t value = words - languages - 4;
    std::vector<uint8_t> out;
    test::AppendZeros(out, 16 + 4 * size_t(languages));
    test::PutU32(out, 0, 0x48434F4Cu);  // "LOCH"
    test::PutU16(out, 12, static_cast<uint16_t>(languages));
    const size_t run = test::AppendZeros(out, 4 * size_t(words));
    for (uint32_t i = 0; i < words; ++i) test::PutU32(out, run + 4 * size_t(i), value);
    for (uint32_t l = 0; l < languages; ++l)
        test::PutU32(out, 16 + 4 * size_t(l), static_cast<uint32_t>(run + 4 * size_t(l)));
    out.push_back(0);
    return out;
}

void Run(benchmark::State& state, std::vector<uint8_t> image, bool core) {
    for (auto _ : state) {
        bool sound = core ? LOC_prepare(image.data(), image.size(), 0) != nullptr
                          : Locale::Validate(image.data(), static_cast<uint32_t>(image.size()),
                                             "bench.loc");
        if (!sound) state.SkipWithError("image refused");
        benchmark::DoNotOptimize(sound);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
    state.SetComplexityN(int64_t(image.size()));
}

void BM_PrepareSharedTable(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    Run(state, test::WriteSharedTableFile(n, n), true);
}
void BM_ValidateSharedTable(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    Run(state, test::WriteSharedTableFile(n, n), false);
}
void BM_PrepareOverlappingTables(benchmark::State& state) {
    Run(state, OverlappingTables(static_cast<uint32_t>(state.range(0))), true);
}
void BM_ValidateOverlappingTables(benchmark::State& state) {
    Run(state, OverlappingTables(static_cast<uint32_t>(state.range(0))), false);
}

BENCHMARK(BM_PrepareSharedTable)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity();
BENCHMARK(BM_ValidateSharedTable)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity();
BENCHMARK(BM_PrepareOverlappingTables)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity();
BENCHMARK(BM_ValidateOverlappingTables)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity();

}  // namespace
