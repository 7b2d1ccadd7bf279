#pragma once

// The script engine's one pseudo-random generator: MT19937, seeded with 4357
// on its first use by a linear-congruential fill of the state (x *= 69069).
// Nothing else seeds it, so every run gives the same sequence. Player thread only.

#include <cstdint>

class LumoRandom {
public:
    // The next unsigned 32-bit number.
    static uint32_t Next() {
        if (--snLeft < 0) return Reload();
        return Temper(*spNext++);
    }
    // Regenerates the state block and returns its first number (seeding first when never seeded).
    static uint32_t Reload();
    // Fills the state from the seed.
    static void Seed(uint32_t seed);

    static constexpr int32_t kStateSize = 624;
    static constexpr uint32_t kDefaultSeed = 4357;

private:
    static uint32_t Temper(uint32_t y) {
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        return y ^ (y >> 18);
    }

    static uint32_t saState[kStateSize + 1];
    static uint32_t* spNext;
    static int32_t snLeft;
};
