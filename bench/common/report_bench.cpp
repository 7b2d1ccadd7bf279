// The report path: a filtered report must cost no formatting, a delivered one
// a single format into the fixed buffer; name hashing is one pass.

#include <benchmark/benchmark.h>

#include "common/hash.h"
#include "common/report.h"

namespace {

// Discards the report but marks the text as used, so the compiler cannot drop the work that
// produced it.
class NullTarget : public ReportTarget {
public:
    void Flush() override {}
    void Write(uint32_t, const char* text, int32_t, bool) override { benchmark::DoNotOptimize(text); }
    void Update() override {}
};

void BM_ReportFilteredByLevel(benchmark::State& state) {
    NullTarget target;
    ReportInit();
    ReportAddTarget(0, &target);
    ReportDisableLevel(REPORT_DEBUG);
    for (auto _ : state) ReportPrintf(REPORT_DEBUG, "value %d %s %f", 42, "text", 1.5);
    // Runs while target is still alive, since its address was registered above.
    ReportInit();
}
BENCHMARK(BM_ReportFilteredByLevel);

void BM_ReportDelivered(benchmark::State& state) {
    NullTarget target;
    ReportInit();
    ReportAddTarget(0, &target);
    for (auto _ : state) ReportPrintf(REPORT_WARNING, "value %d %s %f", 42, "text", 1.5);
    ReportInit();
}
BENCHMARK(BM_ReportDelivered);

void BM_ReportOnceSetFull(benchmark::State& state) {
    NullTarget target;
    ReportInit();
    ReportAddTarget(0, &target);
    // Seeds 0 to 255 are each reported once before timing starts, so the timed call with 17
    // repeats an earlier report instead of adding a new one.
    for (int i = 0; i < 256; ++i) ReportOnceDefault("seed %d", i);
    for (auto _ : state) ReportOnceDefault("seed %d", 17);
    ReportInit();
}
BENCHMARK(BM_ReportOnceSetFull);

void BM_CommonHash(benchmark::State& state) {
    const char* name = "data\\streams\\level_city_docks.str";
    // Consuming the result keeps the compiler from removing the hash call.
    for (auto _ : state) benchmark::DoNotOptimize(CommonHash(name));
}
BENCHMARK(BM_CommonHash);

}  // namespace
