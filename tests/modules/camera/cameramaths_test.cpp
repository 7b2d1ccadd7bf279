/*
 * Checks the camera's angle, interpolation and rotation helpers against hand-worked values and the
 * standard library. Euler angles are held as pitch, yaw and roll in x, y and z, in radians; yaw
 * grows from +Z towards +X, and a positive pitch looks down. One table takes the matrix conversion
 * through its special cases, and a round trip through EulerToMatrix covers the ordinary angles
 * between them. The remaining tests look at the ends of ranges, outputs that are also inputs, and
 * values that are not finite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "modules/camera/cameramaths.h"
#include "modules/npc/npcmaths.h"

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.14159274f;

// The rows are taken as given and the position stays zero; nothing forces them to be unit length
// or at right angles, which lets one case pass an all-zero up row.
QvMatrix Rows(QvV3d right, QvV3d up, QvV3d at) {
    QvMatrix m{};
    m.right = right;
    m.up = up;
    m.at = at;
    return m;
}

void ExpectV3dNear(const QvV3d& actual, const QvV3d& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(MatrixToEulerAngles, ReadsEachBranch) {
    struct Case {
        const char* name;
        QvMatrix matrix;
        QvV3d expected;  // pitch, yaw, roll
    };
    // Looking straight up or down, yaw and roll turn about the same axis and cannot be told apart.
    // Those cases expect the whole turn in yaw, read from the right row, and a roll of 0.
    const Case cases[] = {
        {"identity", Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), {0, 0, 0}},
        {"looking along -Z", Rows({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}), {0, kPi, 0}},
        {"rolled on its side", Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}), {0, 0, kHalfPi}},
        {"at.z zero, looking along +X", Rows({0, 0, -1}, {0, 1, 0}, {1, 0, 0}), {0, kHalfPi, 0}},
        {"at.z zero, looking along -X", Rows({0, 0, 1}, {0, 1, 0}, {-1, 0, 0}), {0, -kHalfPi, 0}},
        {"at.z zero, up.y zero, right.y zero", Rows({0, 0, -1}, {0, 0, 0}, {1, 0, 0}), {0, kHalfPi, -kHalfPi}},
        {"straight down, yaw from right", Rows({0, 0, -1}, {1, 0, 0}, {0, -1, 0}), {kHalfPi, kHalfPi, 0}},
        {"straight up, right along +X", Rows({1, 0, 0}, {0, 0, -1}, {0, 1, 0}), {-kHalfPi, 0, 0}},
        {"straight up, right along +Z", Rows({0, 0, 1}, {1, 0, 0}, {0, 1, 0}), {-kHalfPi, -kHalfPi, 0}},
        // Rounding past 1 is clamped rather than failing the arc sine.
        {"at.y past one", Rows({1, 0, 0}, {0, 0, -1}, {0, 1.0000001f, 1e-8f}), {-kHalfPi, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects 9, so a component the function fails to write shows up as a mismatch.
        QvV3d angles{9, 9, 9};
        MatrixToEulerAngles(&angles, &c.matrix);
        EXPECT_FALSE(std::isnan(angles.x));
        ExpectV3dNear(angles, c.expected);
    }
}

TEST(MatrixToEulerAngles, RoundTripsEulerToMatrix) {
    // The pitches stop at 1.5, short of a quarter turn (about 1.5708), because beyond that point
    // yaw and roll would no longer come back separately.
    const float pitches[] = {-1.5f, -0.7f, 0.0f, 0.4f, 1.5f};
    const float turns[] = {-3.0f, -1.2f, 0.0f, 0.9f, 3.1f, kPi};
    for (float pitch : pitches) {
        for (float yaw : turns) {
            for (float roll : turns) {
                const QvV3d in{pitch, yaw, roll};
                QvMatrix m{};
                m.pos = {5, 6, 7};
                EulerToMatrix(&m, &in);
                QvV3d out;
                MatrixToEulerAngles(&out, &m);
                SCOPED_TRACE(testing::Message() << pitch << " " << yaw << " " << roll);
                EXPECT_NEAR(out.x, pitch, 1e-4f);
                // Half a turn may come back with the other sign: for a yaw of pi read as -pi the
                // difference is a full turn, which wraps to 0.
                EXPECT_NEAR(WrapAngle(out.y - yaw), 0.0f, 1e-4f);
                EXPECT_NEAR(WrapAngle(out.z - roll), 0.0f, 1e-4f);
            }
        }
    }
}

TEST(CameraMaths, TrigonometryAndInterpolation) {
    EXPECT_FLOAT_EQ(Atan2(1.0f, 0.0f), kHalfPi);
    EXPECT_FLOAT_EQ(Atan2(0.0f, -1.0f), kPi);  // the upper end of (-pi, pi]
    // Computed in double: the nearest float to the exact answer.
    EXPECT_EQ(Atan2(1e-3f, 3.0f), static_cast<float>(std::atan2(double{1e-3f}, 3.0)));
    float s = 0, c = 0;
    SinCos(0.5f, &s, &c);
    EXPECT_FLOAT_EQ(s, std::sin(0.5f));
    EXPECT_FLOAT_EQ(c, std::cos(0.5f));
    EXPECT_FLOAT_EQ(Sin(kHalfPi), 1.0f);
    EXPECT_FLOAT_EQ(FSqrt(2.25f), 1.5f);
    EXPECT_FLOAT_EQ(Lerp(2.0f, 6.0f, 0.25f), 3.0f);
    // The factor is not clamped: 2 + (6 - 2) * 1.5 runs on past the end value to 8.
    EXPECT_FLOAT_EQ(Lerp(2.0f, 6.0f, 1.5f), 8.0f);

    QvV3d a{0, 2, 4};
    const QvV3d b{4, 2, 0};
    V3dLerp(&a, &a, &b, 0.25f);  // out may be an input
    ExpectV3dNear(a, {1, 2, 3});
}

TEST(CameraMaths, WrapsAngles) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float in, radians, degrees;
    };
    // Each input is wrapped twice, once as radians and once as degrees. For example 190 loses 30
    // turns as radians, leaving about 1.5, but a single turn of 360 as degrees, leaving -170.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},
        {kPi, kPi, kPi},  // both ends stay
        {-kPi, -kPi, -kPi},
        {180.0f, 180.0f - 6.28318548f * 29, 180.0f},
        {-180.0f, -180.0f + 6.28318548f * 29, -180.0f},
        {4.0f, 4.0f - 6.28318548f, 4.0f},
        {190.0f, 190.0f - 6.28318548f * 30, -170.0f},
        {-725.0f, -725.0f + 6.28318548f * 115, -5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // Radians get the wider tolerance because whole turns are not exact in float, and near 725
        // neighbouring floats already lie about 6e-5 apart.
        EXPECT_NEAR(WrapAngle(c.in), c.radians, 2e-4f);
        EXPECT_NEAR(WrapAngleDegrees(c.in), c.degrees, 1e-4f);
    }
    EXPECT_TRUE(std::isnan(WrapAngle(nan)));
    EXPECT_TRUE(std::isnan(WrapAngleDegrees(nan)));
    // Angles so large that a turn no longer changes them still come back in
    // range instead of looping for ever.
    const float huge = 1e30f, inf = std::numeric_limits<float>::infinity();
    // Only the range is checked: at 1e30 neighbouring floats are far more than a turn apart, so no
    // particular angle is meaningful.
    EXPECT_LE(std::fabs(WrapAngle(huge)), kPi);
    EXPECT_LE(std::fabs(WrapAngleDegrees(-huge)), 180.0f);
    EXPECT_TRUE(std::isnan(WrapAngle(inf)));
    EXPECT_TRUE(std::isnan(WrapAngleDegrees(-inf)));
}

TEST(CameraMaths, RotatesAboutAnAxisCounterClockwise) {
    // About +Y the turn adds to atan2(x, z); the axis need not be unit length.
    // (The quaternion toolkit works to about 1e-4.)
    QvV3d v{0, 1, 2};
    const QvV3d up{0, 3, 0};
    // The vector is input and output at once, so the result must not be written before all of v
    // has been read. The y part lies along the axis and stays 1, while the 2 moves from z to x.
    V3dRotateAboutAxis(&v, &v, &up, kHalfPi);
    ExpectV3dNear(v, {2, 1, 0}, 3e-4f);
    EXPECT_NEAR(Atan2(v.x, v.z), kHalfPi, 2e-4f);

    QvV3d out;
    const QvV3d x{1, 0, 0}, z{0, 0, 1};
    V3dRotateAboutAxis(&out, &x, &z, kPi / 6);
    ExpectV3dNear(out, {std::cos(kPi / 6), std::sin(kPi / 6), 0}, 2e-4f);
}

}  // namespace
