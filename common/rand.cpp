// The console-style linear congruential generator.
#include "common/rand.h"

namespace {

uint32_t g_state = 1;

}  // namespace

int32_t ConsoleRand() {
    // From seed 1 the state becomes 2745024, whose bits 16 to 30 give 41. Unsigned overflow wraps
    // the state modulo 2^32.
    g_state = g_state * 214013u + 2531011u;
    return static_cast<int32_t>((g_state >> 16) & CONSOLE_RAND_MAX);
}

void ConsoleSRand(uint32_t seed) { g_state = seed; }

float RandomUnitFloat() { return static_cast<float>(ConsoleRand()) / static_cast<float>(CONSOLE_RAND_MAX); }

float RandomFloatUpTo(float limit) { return RandomUnitFloat() * limit; }
