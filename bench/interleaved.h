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
// loaded machine shows.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstddef>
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

}  // namespace bench
