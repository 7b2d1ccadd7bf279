#pragma once

// Sides of one comparison run in turn in every iteration, over the same
// data, each iteration starting with the next side, so that every side
// follows each other side equally often and finds the caches as they leave
// them. The iteration's time is the timed side's alone; benchmarks that use
// this are registered with UseManualTime(), and their CPU time covers every
// side. The answer is each side's total time over the same iterations, from
// which a ratio taken within one run is free of the drift between runs that
// a loaded machine shows.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace bench {

inline std::vector<double> RunInterleaved(benchmark::State& state, size_t timed,
                                          const std::vector<std::function<void()>>& sides) {
    std::vector<double> totals(sides.size(), 0.0);
    size_t first = 0;
    for (auto _ : state) {
        double seconds = 0.0;
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t side = (first + k) % sides.size();
            const auto start = std::chrono::steady_clock::now();
            sides[side]();
            const auto end = std::chrono::steady_clock::now();
            const double taken = std::chrono::duration<double>(end - start).count();
            totals[side] += taken;
            if (side == timed) seconds = taken;
        }
        first = (first + 1) % sides.size();
        state.SetIterationTime(seconds);
    }
    return totals;
}

}  // namespace bench
