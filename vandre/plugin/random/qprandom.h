#pragma once

// The engine's one pseudo-random generator: an additive lagged-Fibonacci
// generator over 31 words, x(n) = x(n-3) + x(n-31) mod 2^32, giving x(n)
// shifted right by one (0 to 0x7FFFFFFF). It is engine plug-in 0x10C: its
// state lives in the engine's globals from the engine's open, which seeds it
// with 0x9A319039, to its close. Each seed gives one fixed sequence.
// Main thread only, no lock.

#include <cstdint>

constexpr uint32_t qpRANDOMPLUGINID = 0x10C;
constexpr uint32_t qpRANDOM_DEFAULT_SEED = 0x9A319039;

// Registers the engine plug-in; between the engine's init and its open.
// False when the registration is refused.
bool QpRandomPluginAttach();
// Reseeds: word 0 = seed, then a linear congruential step for words 1-30,
// then 310 draws are discarded. Nothing happens while the engine is closed.
void QpRandomSeed(uint32_t seed);
// The next number, below 2^31; 0 (with a report) while the engine is closed.
uint32_t QpRandom();

namespace QpRandomTest {
// Tests only: the next draws answer these values in order (each masked to
// 31 bits) before the generator goes on; an empty list ends the override.
// Supplied values are answered whether or not the engine is open.
void SupplyNext(const uint32_t* values, uint32_t count);
}  // namespace QpRandomTest
