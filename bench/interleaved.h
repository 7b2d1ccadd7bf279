#pragma once

// Sides of one comparison run in turn in every iteration, over the same
// data, each iteration starting with the next side, so that every side
// follows each other side equally often and finds the caches as they leave
// them. The iteration's time is the timed side's alone, counted as the
// thread's CPU time, so that a busy machine's preemption lands on no side;
// benchmarks that use this are registered with UseManualTime() (their
// reported time is then this), and their own CPU time covers every side.
// The answer is each side's total over the same iterations, from which a
// ratio taken within one run is free of the drift between runs that a
// loaded machine shows. Beside it are the pieces such benchmarks share: a
// side that counts its allocations, and the counters they report.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace bench {

inline double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

inline std::vector<double> RunInterleaved(benchmark::State& state, size_t timed,
                                          const std::vector<std::function<void()>>& sides) {
    std::vector<double> totals(sides.size(), 0.0);
    size_t first = 0;
    for (auto _ : state) {
        double seconds = 0.0;
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t side = (first + k) % sides.size();
            const double start = ThreadSeconds();
            sides[side]();
            const double taken = ThreadSeconds() - start;
            totals[side] += taken;
            if (side == timed) seconds = taken;
        }
        first = (first + 1) % sides.size();
        state.SetIterationTime(seconds);
    }
    return totals;
}

// What one side allocated over a run: its calls, the allocations made across
// them and the calls that made any.
struct SideAllocations {
    uint64_t calls = 0, taken = 0, allocatingCalls = 0;
    double PerCall() const { return calls > 0 ? double(taken) / double(calls) : 0.0; }
};

// `side` as a side that adds to `counts` what `taken()` (a running count of
// allocations) grows by across each call; its arguments and its answer pass
// through.
template <class Side, class Taken>
auto Counted(Side side, Taken taken, SideAllocations& counts) {
    return [side, taken, &counts](auto&&... args) -> decltype(auto) {
        // Counts once the side has answered, whatever it answers.
        struct Count {
            const Taken& taken;
            SideAllocations& counts;
            const uint64_t before = taken();
            ~Count() {
                const uint64_t grown = taken() - before;
                counts.taken += grown;
                counts.allocatingCalls += grown != 0;
                ++counts.calls;
            }
        } count{taken, counts};
        return side(args...);
    };
}

// Microseconds of a side's total per iteration, over `units` of work in each.
inline double MicrosPerIteration(const benchmark::State& state, double total, double units = 1.0) {
    return state.iterations() > 0 ? total * 1e6 / double(state.iterations()) / units : 0.0;
}

// The counters of a two-sided comparison: each side's microseconds per
// iteration under its name, and "ratio", ours over the peer's.
inline void SetComparisonCounters(benchmark::State& state, const std::vector<double>& totals, const char* ours,
                                  const char* peer) {
    state.counters[ours] = MicrosPerIteration(state, totals[0]);
    state.counters[peer] = MicrosPerIteration(state, totals[1]);
    state.counters["ratio"] = totals[1] > 0.0 ? totals[0] / totals[1] : 0.0;
}

// A benchmark without a peer whose side times its own work: `side` answers
// the seconds of the part it times, which become the iteration's time. The
// answer is the total of those seconds.
template <class Side>
double RunSelfTimed(benchmark::State& state, Side side) {
    double total = 0.0;
    for (auto _ : state) {
        const double seconds = side();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    return total;
}

}  // namespace bench
