#include "lumo/lumorandom.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

// The reference generator in the state that seeding with 4357 builds, due
// to regenerate on its first call.
std::mt19937 ReferenceFrom4357() {
    std::stringstream state;
    uint32_t x = 4357u | 1u;
    for (int i = 0; i < 624; ++i) {
        state << x << ' ';
        x *= 69069u;
    }
    state << 624;
    std::mt19937 reference;
    state >> reference;
    return reference;
}

TEST(LumoRandomTest, SequenceIsMt19937FromTheFixedSeedAcrossReloads) {
    // Nothing else in this test program draws numbers, so this is the first use.
    static const uint32_t first = LumoRandom::Next();
    std::mt19937 reference = ReferenceFrom4357();
    EXPECT_EQ(first, reference());

    LumoRandom::Seed(LumoRandom::kDefaultSeed);
    reference = ReferenceFrom4357();
    for (int i = 0; i < 3 * 624 + 5; ++i) ASSERT_EQ(LumoRandom::Next(), reference()) << i;  // reloads at 1, 625, 1249
}

}  // namespace
