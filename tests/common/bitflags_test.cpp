#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bitflags.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

TEST(BitFlags32, SetClearAndAnyBitOfMask) {
    BitFlags32 flags;
    EXPECT_EQ(flags.Get(), 0u);
    flags.Set(0x5);
    EXPECT_TRUE(flags.IsSet(0x4));
    EXPECT_TRUE(flags.IsSet(0x6));  // any bit of the mask
    EXPECT_FALSE(flags.IsSet(0x2));
    flags.Clear(0x1);
    EXPECT_EQ(flags.Get(), 0x4u);
    flags.Clear(0x4);
    EXPECT_FALSE(flags.IsSet(0xFFFFFFFFu));
}

TEST(Vec3EqualWithin, ToleranceIsInclusivePerComponent) {
    struct V {
        float x, y, z;
    };
    struct Case {
        V a, b;
        float tol;
        bool equal;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 0.0f, true},
        {{1, 2, 3}, {1.5f, 2, 3}, 0.5f, true},    // at the tolerance
        {{1, 2, 3}, {1, 2, 3.75f}, 0.5f, false},  // one component beyond
        {{0, -1, 0}, {0, 1, 0}, 1.0f, false},     // magnitude, not signed difference
        {{0, 0, 0}, {0.0001f, -0.0001f, 0}, 0.0002f, true},
    };
    for (const Case& c : cases) EXPECT_EQ(Vec3EqualWithin(c.a, c.b, c.tol), c.equal);
}

// Inside, below and above the range; a range given upside down asserts and
// answers max for a value above it, else min.
TEST(Clamp, LimitsToTheRangeAndAssertsOnAnUpsideDownOne) {
    struct Case {
        float value, min, max, result;
        bool asserts;
    } cases[] = {
        {0.5f, 0.0f, 1.0f, 0.5f, false}, {-2.0f, 0.0f, 1.0f, 0.0f, false}, {3.0f, 0.0f, 1.0f, 1.0f, false},
        {1.0f, 1.0f, 1.0f, 1.0f, false}, {3.0f, 2.0f, 1.0f, 1.0f, true},   {0.5f, 2.0f, 1.0f, 2.0f, true},
    };
    for (const Case& c : cases) {
        test::RecordingAssertHandler handler;
        EXPECT_EQ(Clamp(c.value, c.min, c.max), c.result) << c.value << " in " << c.min << ".." << c.max;
        EXPECT_EQ(handler.Expressions(),
                  test::Reported(c.asserts ? std::vector<std::string>{"max >= min"} : std::vector<std::string>{}));
    }
    EXPECT_EQ(Clamp(7, 0, 5), 5);
}

}  // namespace
