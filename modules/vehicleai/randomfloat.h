#pragma once

// The program's cheap random source. It depends on nothing, so every layer,
// from the character controllers and audio up to the AI, may draw from it.

#include <cstdint>

// Shared by every caller on the main thread: a fixed table of 1024 values in
// [0, 1], read at (counter AND mask), the counter then incremented. The
// sequence repeats every 1024 calls and is the same in every run; tests set
// the counter.
extern uint32_t g_randomFloatCounter;  // starts at 0
extern uint32_t g_randomFloatMask;     // 1023

float RandomFloat();
// An index below `count` (> 0) from the next RandomFloat: its product with
// the count, truncated. The table holds 1.0 once, which would give the
// count itself, so the index is kept at count - 1 at most.
uint32_t RandomIndex(uint32_t count);
