/*
 * Checks the console's seeded generator against known results, its 15-bit range, and the floats
 * scaled from it; the sequence is shared state, so both tests seed it first.
 */
#include "common/rand.h"

#include <gtest/gtest.h>

namespace {

TEST(ConsoleRandTest, SeedOneGivesTheConsoleSequenceAndResultsHaveFifteenBits) {
    ConsoleSRand(1);
    EXPECT_EQ(ConsoleRand(), 41);
    EXPECT_EQ(ConsoleRand(), 18467);
    EXPECT_EQ(ConsoleRand(), 6334);
    for (int i = 0; i < 1000; ++i) {
        const int32_t r = ConsoleRand();
        EXPECT_GE(r, 0);
        EXPECT_LE(r, CONSOLE_RAND_MAX);
    }
    ConsoleSRand(1);
    EXPECT_EQ(ConsoleRand(), 41);  // reseeding restarts the sequence
}

TEST(ConsoleRandTest, RandomFloatsScaleTheNextResultOverItsFullRange) {
    ConsoleSRand(1);
    EXPECT_FLOAT_EQ(RandomUnitFloat(), 41.0f / 32767.0f);
    EXPECT_FLOAT_EQ(RandomFloatUpTo(2.0f), 18467.0f / 32767.0f * 2.0f);
    // The top result reaches the limit itself.
    uint32_t seed = 0;
    for (;; ++seed) {
        ConsoleSRand(seed);
        if (ConsoleRand() == CONSOLE_RAND_MAX) break;
    }
    // The search consumed the top result, so the seed is set again: 32767 / 32767 * 5 is exactly
    // 5.
    ConsoleSRand(seed);
    EXPECT_EQ(RandomFloatUpTo(5.0f), 5.0f);
}

}  // namespace
