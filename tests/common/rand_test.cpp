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

}  // namespace
