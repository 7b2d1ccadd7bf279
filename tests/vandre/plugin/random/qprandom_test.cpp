// The engine's random generator: fixed sequences per seed, the default seed,
// the 31-bit range and the test seam.
#include "vandre/plugin/random/qprandom.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint32_t> Draws(uint32_t count) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(QpRandom());
    return out;
}

TEST(QpRandomTest, EachSeedGivesOneSequenceInThirtyOneBits) {
    QpRandomSeed(qpRANDOM_DEFAULT_SEED);
    const std::vector<uint32_t> first = Draws(200);
    QpRandomSeed(qpRANDOM_DEFAULT_SEED);
    EXPECT_EQ(Draws(200), first);
    QpRandomSeed(0);
    const std::vector<uint32_t> zero = Draws(200);
    EXPECT_NE(zero, first);
    uint32_t nonZero = 0;
    for (uint32_t value : zero) nonZero += value != 0;
    EXPECT_GT(nonZero, 190u);
    for (uint32_t value : first) EXPECT_LT(value, 0x80000000u);
}

TEST(QpRandomTest, SuppliedValuesComeFirstThenTheSequenceGoesOn) {
    QpRandomSeed(7);
    const std::vector<uint32_t> plain = Draws(2);
    QpRandomSeed(7);
    const uint32_t next[] = {5, 0xFFFFFFFFu};
    QpRandomTest::SupplyNext(next, 2);
    EXPECT_EQ(Draws(4), (std::vector<uint32_t>{5, 0x7FFFFFFFu, plain[0], plain[1]}));
    QpRandomTest::SupplyNext(nullptr, 0);
}

}  // namespace
