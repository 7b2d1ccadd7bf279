#pragma once

// The RT60 of a recorded decay at 48 kHz: the time the energy left
// (Schroeder's backward integral) takes to fall from -5 dB to -25 dB, times 3.

#include <cmath>
#include <vector>

namespace test {

template <typename Sample>
double Rt60(const std::vector<Sample>& s) {
    std::vector<double> left(s.size() + 1, 0.0);
    for (size_t i = s.size(); i-- > 0;) left[i] = left[i + 1] + static_cast<double>(s[i]) * static_cast<double>(s[i]);
    auto at = [&](double db) {
        for (size_t i = 0; i < s.size(); ++i)
            if (10.0 * std::log10(left[i] / left[0]) <= db) return static_cast<double>(i);
        return static_cast<double>(s.size());
    };
    return (at(-25.0) - at(-5.0)) * 3.0 / 48'000.0;
}

}  // namespace test
