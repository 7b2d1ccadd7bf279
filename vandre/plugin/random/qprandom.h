#pragma once

// The engine's one pseudo-random generator: an additive lagged-Fibonacci
// generator over 31 words, x(n) = x(n-3) + x(n-31) mod 2^32, giving x(n)
// shifted right by one (0 to 0x7FFFFFFF). Its state is module state, seeded
// with 0x9A319039 on the first draw or by QpRandomSeed; each seed gives one
// fixed sequence. Main thread only, no lock.

#include <cstdint>

enum : uint32_t { qpRANDOM_DEFAULT_SEED = 0x9A319039 };

// Reseeds: word 0 = seed, then a linear congruential step for words 1-30,
// then 310 draws are discarded.
void QpRandomSeed(uint32_t seed);
// The next number, below 2^31.
uint32_t QpRandom();

namespace QpRandomTest {
// Tests only: the next draws answer these values in order (each masked to
// 31 bits) before the generator goes on; an empty list ends the override.
void SupplyNext(const uint32_t* values, uint32_t count);
}  // namespace QpRandomTest
