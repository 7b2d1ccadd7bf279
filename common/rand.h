#pragma once

// The console C library's pseudo-random generator, which the game's tools
// rely on: 15-bit results, and seed 1 gives 41, 18467, 6334. One sequence
// for the whole program; main thread only.

#include <cstdint>

enum : int32_t { CONSOLE_RAND_MAX = 0x7FFF };

int32_t ConsoleRand();
void ConsoleSRand(uint32_t seed);

// ConsoleRand / 32767: 0 to 1, both included.
float RandomUnitFloat();
// RandomUnitFloat times `limit`: 0 to `limit`, both included.
float RandomFloatUpTo(float limit);
