#pragma once

// Small value helpers shared by game code: a 32-bit flag word, a clamp and
// a component-wise tolerance test of three-component vectors.

#include <cmath>
#include <cstdint>

#include "common/assert.h"

// A 32-bit flag word, 0 when built.
class BitFlags32 {
public:
    BitFlags32() = default;

    void Set(uint32_t mask) { m_bits |= mask; }
    void Clear(uint32_t mask) { m_bits &= ~mask; }
    // True when any bit of the mask is set.
    bool IsSet(uint32_t mask) const { return (m_bits & mask) != 0; }
    uint32_t Get() const { return m_bits; }

private:
    uint32_t m_bits = 0;
};

// True when every component of a - b has a magnitude of at most the
// tolerance. Any type with float members x, y and z.
template <class V>
bool Vec3EqualWithin(const V& a, const V& b, float tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

// The value limited to [min, max]. A range given upside down asserts
// "max >= min"; max is tested first, so the answer is then max.
template <class T>
T Clamp(T value, T min, T max) {
    ZU_ASSERT(max >= min);
    if (value > max) return max;
    if (value < min) return min;
    return value;
}
