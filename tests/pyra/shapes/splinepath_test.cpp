#include "pyra/shapes/splinepath.h"

#include <gtest/gtest.h>

namespace {

// x: keys at 0, 1, 2 with values 0, 1, 4, two cubic segments; y: keys at 1
// and 3; z: one key.
struct Path {
    float xTimes[3] = {0, 1, 2}, xValues[3] = {0, 1, 4};
    float xCoefficients[8] = {0, 0, 1, 0, 0, 1, 2, 1};
    float yTimes[2] = {1, 3}, yValues[2] = {5, 7};
    float yCoefficients[4] = {0, 0, 1, 5};
    float zTimes[1] = {0.5f}, zValues[1] = {9};
    SplinePath path{};
    Path() {
        path.channels[0] = {3, xCoefficients, xTimes, xValues};
        path.channels[1] = {2, yCoefficients, yTimes, yValues};
        path.channels[2] = {1, nullptr, zTimes, zValues};
    }
};

TEST(SplinePath, ChannelsEvaluateByKeysAndCubicsAndTheRangeSpansAllThree) {
    Path p;
    struct Case {
        float t, x, y, z;
    } cases[] = {
        {-1.0f, 0.0f, 5.0f, 9.0f},  // before every key: the first values
        {0.5f, 0.5f, 5.0f, 9.0f},   // inside segment 0: its cubic
        {1.0f, 1.0f, 5.0f, 9.0f},   // on an inner key: the next segment's d
        {1.5f, 2.25f, 5.5f, 9.0f},  // (0.5 + 2) x 0.5 + 1
        {5.0f, 4.0f, 7.0f, 9.0f},   // after every key: the last values
    };
    for (const Case& c : cases) {
        float out[3];
        SplinePath_EvaluateAtTime(&p.path, c.t, out);
        EXPECT_FLOAT_EQ(out[0], c.x) << c.t;
        EXPECT_FLOAT_EQ(out[1], c.y) << c.t;
        EXPECT_FLOAT_EQ(out[2], c.z) << c.t;
    }
    float start = -1, end = -1;
    SplinePath_GetTimeRange(&p.path, &start, &end);
    EXPECT_FLOAT_EQ(start, 0.0f);
    EXPECT_FLOAT_EQ(end, 3.0f);

    SplinePath empty{};
    SplinePath_GetTimeRange(&empty, &start, &end);
    EXPECT_FLOAT_EQ(start, 0.0f);
    EXPECT_FLOAT_EQ(end, 0.0f);
    SplinePath_AddRef(&p.path);
    EXPECT_EQ(p.path.refs, 1);
    SplinePath_Release(&p.path);
    EXPECT_EQ(p.path.refs, 0);
}

}  // namespace
