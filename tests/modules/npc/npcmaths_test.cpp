#include <gtest/gtest.h>

#include <cmath>

#include "modules/npc/npcmaths.h"

namespace {

void ExpectV3dNear(const QvV3d& actual, const QvV3d& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(EulerToMatrix, AppliesRollThenPitchThenYawToRowVectors) {
    QvMatrix m{};
    m.flags = 0x55;
    m.pos = {7.0f, 8.0f, 9.0f};
    QvV3d orientation{0.0f, 0.0f, 0.0f};
    EulerToMatrix(&m, &orientation);
    ExpectV3dNear(m.right, {1, 0, 0});
    ExpectV3dNear(m.up, {0, 1, 0});
    ExpectV3dNear(m.at, {0, 0, 1});
    EXPECT_EQ(m.flags, 0x55u);  // position and flags are not the rotation's
    ExpectV3dNear(m.pos, {7, 8, 9});

    // A quarter yaw turns the view from +Z to +X; a positive pitch looks down.
    orientation = {0.0f, 1.5707964f, 0.0f};
    EulerToMatrix(&m, &orientation);
    ExpectV3dNear(m.at, {1, 0, 0});
    ExpectV3dNear(m.right, {0, 0, -1});
    orientation = {0.5f, 0.0f, 0.0f};
    EulerToMatrix(&m, &orientation);
    ExpectV3dNear(m.at, {0, -std::sin(0.5f), std::cos(0.5f)});

    // A general orientation gives an orthonormal right-handed frame.
    orientation = {0.3f, -2.0f, 1.1f};
    EulerToMatrix(&m, &orientation);
    const QvV3d& r = m.right;
    const QvV3d& u = m.up;
    const QvV3d cross{r.y * u.z - r.z * u.y, r.z * u.x - r.x * u.z, r.x * u.y - r.y * u.x};
    ExpectV3dNear(cross, m.at);
    EXPECT_NEAR(r.x * u.x + r.y * u.y + r.z * u.z, 0.0f, 1e-6f);
}

TEST(Vec3Projection, SplitsAVectorAlongAndAcrossADirection) {
    const QvV3d v{3.0f, 4.0f, 5.0f};
    const QvV3d direction{0.0f, 2.0f, 0.0f};
    QvV3d along, across;
    EXPECT_TRUE(Vec3ProjectOnto(&along, &v, &direction));
    ExpectV3dNear(along, {0, 4, 0});
    Vec3PerpendicularPart(&across, &v, &direction);
    ExpectV3dNear(across, {3, 0, 5});

    // Below the squared-length threshold there is no direction to use.
    const QvV3d tiny{0.0003f, 0.0f, 0.0f};
    along = {1, 1, 1};
    EXPECT_FALSE(Vec3ProjectOnto(&along, &v, &tiny));
    ExpectV3dNear(along, {0, 0, 0});
    Vec3PerpendicularPart(&across, &v, &tiny);
    ExpectV3dNear(across, v);
}

}  // namespace
