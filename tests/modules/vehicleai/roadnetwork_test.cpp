// The table-driven random source: its fixed start, its cycle and its range.
#include "modules/vehicleai/roadnetwork.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RandomFloat, StartsWithTheFixedEntriesAndRepeatsEvery1024Calls) {
    g_randomFloatCounter = 0;
    const float first[8] = {0.941957f, 0.946220f, 0.379023f, 0.993840f,
                            0.097407f, 0.926601f, 0.468912f, 0.183648f};
    for (float f : first) EXPECT_EQ(RandomFloat(), f);
    g_randomFloatCounter = 1000;
    std::vector<float> cycle;
    for (int i = 0; i < 1024; ++i) {
        const float v = RandomFloat();
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
        cycle.push_back(v);
    }
    EXPECT_EQ(RandomFloat(), cycle[0]);
    // Spread evenly: every tenth of the range holds about a tenth of the values.
    int tenths[10] = {};
    for (float v : cycle) ++tenths[v >= 1.0f ? 9 : int(v * 10)];
    for (int t : tenths) EXPECT_NEAR(t, 102, 12);
    EXPECT_EQ(g_randomFloatCounter, 1000u + 1025u);
    g_randomFloatCounter = 0;
}

}  // namespace
