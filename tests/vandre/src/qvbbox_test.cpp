/*
 * Checks boxes kept as two corners, sup with the largest and inf with the smallest value of each
 * axis. They are built from a vertex array in one call or grown point by point, and then asked
 * whether a point lies inside. Bad arguments have to be reported and leave the box unchanged.
 */
#include "vandre/src/qvbbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvmathfixture.h"

namespace {

// What a debug-variant engine reports; the release variant reports nothing.
std::vector<std::string> Reported(std::vector<std::string> conditions) {
    return test::kReportsChecks ? conditions : std::vector<std::string>{};
}

// Compares exactly: the corners are picked from input components and not computed, so no rounding
// is allowed for.
void ExpectV3d(const QvV3d& v, float x, float y, float z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

TEST(QvBBoxTest, CalculateSpansEveryPoint) {
    QvBBox box;
    const QvV3d one[] = {{4.0f, -3.0f, 0.5f}};
    ASSERT_EQ(QvBBoxCalculate(&box, one, 1), &box);
    ExpectV3d(box.sup, 4.0f, -3.0f, 0.5f);
    ExpectV3d(box.inf, 4.0f, -3.0f, 0.5f);

    // Neither point is largest on all axes: sup takes x and z from the second and y from the
    // first, so each axis must be handled on its own.
    const QvV3d two[] = {{1.0f, 5.0f, -2.0f}, {3.0f, -1.0f, 0.0f}};
    ASSERT_EQ(QvBBoxCalculate(&box, two, 2), &box);
    ExpectV3d(box.sup, 3.0f, 5.0f, 0.0f);
    ExpectV3d(box.inf, 1.0f, -1.0f, -2.0f);

    // Initialise and add give the same box, and a component that is not a
    // number changes nothing.
    QvBBox built;
    QvBBoxInitialize(&built, &two[0]);
    QvBBoxAddPoint(&built, &two[1]);
    // Comparisons with NaN are false, so neither corner is replaced.
    const QvV3d nan = {NAN, NAN, NAN};
    EXPECT_EQ(QvBBoxAddPoint(&built, &nan), &built);
    ExpectV3d(built.sup, 3.0f, 5.0f, 0.0f);
    ExpectV3d(built.inf, 1.0f, -1.0f, -2.0f);
}

TEST(QvBBoxTest, ContainsThePointsOnItsFacesOnly) {
    const QvBBox box = {{3.0f, 5.0f, 0.0f}, {1.0f, -1.0f, -2.0f}};
    struct Case {
        QvV3d point;
        int32_t inside;
    };
    // Large enough to survive rounding: floats near 5 are about 4.8e-7 apart, so 5 + 1e-6 still
    // differs from 5.
    const float out = 1e-6f;
    const Case cases[] = {
        {box.sup, 1},
        {box.inf, 1},
        {{2.0f, 0.0f, -1.0f}, 1},
        {{1.0f - out, 0.0f, -1.0f}, 0},
        {{2.0f, -1.0f - out, -1.0f}, 0},
        {{2.0f, 0.0f, -2.0f - out}, 0},
        {{3.0f + out, 0.0f, -1.0f}, 0},
        {{2.0f, 5.0f + out, -1.0f}, 0},
        {{2.0f, 0.0f, out}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << " " << c.point.y << " " << c.point.z);
        EXPECT_EQ(QvBBoxContainsPoint(&box, &c.point), c.inside);
    }
}

TEST(QvBBoxTest, MissingArgumentsAreReportedAndLeaveTheBoxAlone) {
    test::RecordingEngineDebugHandler debug;
    QvBBox box = {{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    // Lies outside the box, so a call that wrongly took it in would move sup.
    const QvV3d point = {5.0f, 5.0f, 5.0f};

    EXPECT_EQ(QvBBoxCalculate(&box, &point, 0), nullptr);
    EXPECT_EQ(QvBBoxCalculate(&box, nullptr, 1), nullptr);
    EXPECT_EQ(QvBBoxAddPoint(nullptr, &point), nullptr);
    EXPECT_EQ(QvBBoxInitialize(&box, nullptr), nullptr);
    EXPECT_EQ(QvBBoxContainsPoint(&box, nullptr), 0);
    // The conditions come in call order; the two last are both "vertex", from Initialize and from
    // ContainsPoint.
    EXPECT_EQ(test::AssertConditions(debug.TextsOf(qvDEBUGASSERT)),
              Reported({"numVerts > 0", "verts", "boundBox", "vertex", "vertex"}));
    ExpectV3d(box.sup, 1.0f, 1.0f, 1.0f);
    ExpectV3d(box.inf, 0.0f, 0.0f, 0.0f);
}

}  // namespace
