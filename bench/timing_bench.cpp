// A frame of the frame profiler beside a peer profiler (microprofile) timing
// the same scopes: 4 phases under the root, each with 12 scopes three deep
// (4 scopes, each with 2 inner ones), every scope entered twice: 200 records
// a frame. Ours logs through BeginTiming and EndTiming and replays the log
// in EndFrame; the peer enters and leaves the same scopes and flips. Besides
// the frame's time, ours reports a scope pair's cost, EndFrame's and the
// allocations after construction.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <microprofile.h>

#include "bench/countingnew.h"
#include "bench/loopbackonly.h"
#include "framework/toolkits/debugtools/timingsystem.h"

namespace {

constexpr int kPhases = 4;
constexpr int kOuter = 4;
constexpr int kInner = 2;
constexpr int kRepeats = 2;
// Scope pairs a frame besides the phases.
constexpr double kScopePairs = kPhases * kRepeats * kOuter * (1 + kInner);

const char* const kPhaseNames[kPhases] = {"PreSim", "Sim", "Render", "PostRender"};
const char* const kOuterNames[kPhases][kOuter] = {
    {"P0", "P1", "P2", "P3"}, {"S0", "S1", "S2", "S3"}, {"R0", "R1", "R2", "R3"}, {"Q0", "Q1", "Q2", "Q3"}};
const char* const kInnerNames[kPhases][kOuter][kInner] = {
    {{"P0a", "P0b"}, {"P1a", "P1b"}, {"P2a", "P2b"}, {"P3a", "P3b"}},
    {{"S0a", "S0b"}, {"S1a", "S1b"}, {"S2a", "S2b"}, {"S3a", "S3b"}},
    {{"R0a", "R0b"}, {"R1a", "R1b"}, {"R2a", "R2b"}, {"R3a", "R3b"}},
    {{"Q0a", "Q0b"}, {"Q1a", "Q1b"}, {"Q2a", "Q2b"}, {"Q3a", "Q3b"}}};

void OurScopes(TimingSystem& timing) {
    for (int p = 0; p < kPhases; ++p) {
        timing.BeginTiming(nullptr, kPhaseNames[p]);
        for (int r = 0; r < kRepeats; ++r)
            for (int o = 0; o < kOuter; ++o) {
                timing.BeginTiming(kPhaseNames[p], kOuterNames[p][o]);
                for (int i = 0; i < kInner; ++i) {
                    timing.BeginTiming(kOuterNames[p][o], kInnerNames[p][o][i]);
                    timing.EndTiming(kInnerNames[p][o][i]);
                }
                timing.EndTiming(kOuterNames[p][o]);
            }
        timing.EndTiming(kPhaseNames[p]);
    }
}

using Clock = std::chrono::steady_clock;
double Ns(Clock::duration d) { return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()); }

void BM_TimingSystemFrame(benchmark::State& state) {
    auto timing = std::make_unique<TimingSystem>();
    const uint64_t before = bench::HeapCalls();
    double scopesNs = 0;
    double endFrameNs = 0;
    for (auto _ : state) {
        timing->BeginFrame();
        const Clock::time_point t0 = Clock::now();
        OurScopes(*timing);
        const Clock::time_point t1 = Clock::now();
        timing->EndFrame();
        const Clock::time_point t2 = Clock::now();
        scopesNs += Ns(t1 - t0);
        endFrameNs += Ns(t2 - t1);
    }
    const uint64_t allocations = bench::HeapCalls() - before;  // before the counters' own
    const double frames = static_cast<double>(state.iterations());
    state.counters["ns_per_scope_pair"] = scopesNs / frames / (kScopePairs + kPhases);
    state.counters["endframe_us"] = endFrameNs / frames / 1000.0;
    state.counters["allocs_after_construction"] = static_cast<double>(allocations);
    benchmark::DoNotOptimize(timing->GetRoot()->m_HierTime);
}
BENCHMARK(BM_TimingSystemFrame);

// The peer's tokens, made once as its scope macros would.
struct PeerTokens {
    MicroProfileToken phases[kPhases];
    MicroProfileToken outer[kPhases][kOuter];
    MicroProfileToken inner[kPhases][kOuter][kInner];
};

// The peer set up once per process: the benchmark library calls a case's
// function more than once, and the peer does not start again after a shutdown.
const PeerTokens& Peer() {
    static PeerTokens tokens;
    static bool ready = false;
    if (ready) return tokens;
    ready = true;
    MicroProfileInit();
    MicroProfileOnThreadCreate("main");
    MicroProfileSetEnableAllGroups(1);
    for (int p = 0; p < kPhases; ++p) {
        tokens.phases[p] = MicroProfileGetToken("Frame", kPhaseNames[p], 0xFF0000, MicroProfileTokenTypeCpu, 0);
        for (int o = 0; o < kOuter; ++o) {
            tokens.outer[p][o] = MicroProfileGetToken("Frame", kOuterNames[p][o], 0x00FF00, MicroProfileTokenTypeCpu, 0);
            for (int i = 0; i < kInner; ++i)
                tokens.inner[p][o][i] =
                    MicroProfileGetToken("Frame", kInnerNames[p][o][i], 0x0000FF, MicroProfileTokenTypeCpu, 0);
        }
    }
    MicroProfileFlip(nullptr);
    return tokens;
}

void BM_MicroprofileFrame(benchmark::State& state) {
    const PeerTokens& tokens = Peer();
    // Its web server is up by now: it must listen on loopback only.
    std::string why;
    if (!bench::ListensOnlyOnLoopback(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    double scopesNs = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int p = 0; p < kPhases; ++p) {
            MicroProfileEnter(tokens.phases[p]);
            for (int r = 0; r < kRepeats; ++r)
                for (int o = 0; o < kOuter; ++o) {
                    MicroProfileEnter(tokens.outer[p][o]);
                    for (int i = 0; i < kInner; ++i) {
                        MicroProfileEnter(tokens.inner[p][o][i]);
                        MicroProfileLeave();
                    }
                    MicroProfileLeave();
                }
            MicroProfileLeave();
        }
        scopesNs += Ns(Clock::now() - t0);
        MicroProfileFlip(nullptr);
    }
    state.counters["ns_per_scope_pair"] = scopesNs / static_cast<double>(state.iterations()) / (kScopePairs + kPhases);
}
BENCHMARK(BM_MicroprofileFrame);

}  // namespace
