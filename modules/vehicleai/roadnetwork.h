#pragma once

// The program's cheap random source, shared by every caller on the main
// thread: a fixed table of 1024 values in [0, 1], read at (counter AND mask),
// the counter then incremented. The sequence repeats every 1024 calls and is
// the same in every run; tests set the counter.

#include <cstdint>

extern uint32_t g_randomFloatCounter;  // starts at 0
extern uint32_t g_randomFloatMask;     // 1023

float RandomFloat();
