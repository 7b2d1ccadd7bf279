/*
 * Checks how vectors, axes and body transforms cross between the game's types and the physics
 * kit's. The vector and axis cases are plain arithmetic, while the last case needs the kit fixture
 * because it reads the transform of a real body.
 */
#include "physics/physicsconversions.h"

#include <gtest/gtest.h>

#include "tests/platform/physics/kitscene.h"
#include "tests/support/configuration.h"
#include "tests/support/physicsdoubles.h"
#include "tests/support/recording.h"

namespace {

using namespace PhysicsKit;

TEST(PhysicsConversions, VectorsCrossWithWOne) {
    // The nines differ from every expected value, so a component the conversion failed to write, w
    // above all, would show.
    Vector4 v{9, 9, 9, 9};
    QvV3dToHkVector4(QvV3d{1.5f, -2.0f, 3.25f}, v);
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 3.25f);
    EXPECT_EQ(v.w, 1.0f);
    QvV3d back{0, 0, 0};
    HkVector4ToQvV3d(Vector4{4, 5, 6, 7}, back);
    EXPECT_EQ(back.x, 4.0f);
    EXPECT_EQ(back.y, 5.0f);
    EXPECT_EQ(back.z, 6.0f);
    Vector4 set, copy;
    Vec4Set(1, 2, 3, 4, set);
    Vec4Copy(set, copy);
    EXPECT_EQ(copy.w, 4.0f);
    EXPECT_EQ(copy.y, 2.0f);
}

// Scaled axes give the unscaled rotation with w 1; position is not read; a
// zero axis asserts and gives the identity.
TEST(PhysicsConversions, MatrixAxesBecomeNormalisedColumns) {
    test::RecordingAssertHandler asserts;
    QvMatrix m{};
    // The axes have lengths 2, 5 and 3 and stand at right angles, so dividing each by its length
    // leaves a pure rotation.
    m.right = {0, 0, -2};
    m.up = {0, 5, 0};
    m.at = {3, 0, 0};
    m.pos = {7, 8, 9};
    Rotation r;
    QvMatrixToHkRotation(m, r);
    EXPECT_FLOAT_EQ(r.col[0].z, -1.0f);
    EXPECT_FLOAT_EQ(r.col[1].y, 1.0f);
    EXPECT_FLOAT_EQ(r.col[2].x, 1.0f);
    EXPECT_EQ(r.col[2].w, 1.0f);
    EXPECT_TRUE(asserts.reports.empty());
    // Only one axis is spoilt, yet all three columns are replaced: column 0 goes from -z back to
    // +x.
    m.up = {0, 0, 0};
    QvMatrixToHkRotation(m, r);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    // The report's text is read only in builds that report checks, as in others the list has no
    // entry to index.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "hkRot.isOk()");
    }
    EXPECT_EQ(r.col[0].x, 1.0f);
    EXPECT_EQ(r.col[1].y, 1.0f);
    EXPECT_EQ(r.col[2].z, 1.0f);
    EXPECT_EQ(r.col[0].y, 0.0f);
}

class PhysicsConversionsKit : public test::KitTest {};

// A body turned a quarter about y: its x axis points along -z.
TEST_F(PhysicsConversionsKit, TransformBecomesRowsAndPosition) {
    auto* sphere = new SphereShape(0.5f);
    RigidBodyCinfo info;
    info.shape = sphere;
    info.position = test::Point(1, 2, 3);
    info.rotation = Quaternion::FromAxisAngle(Vector4{0, 1, 0}, 1.5707963f);
    info.motionType = MOTION_FIXED;
    RigidBody* body = RigidBody::Create(info);
    ASSERT_NE(body, nullptr);
    QvMatrix m{};
    // Starts non-zero so that the clearing of the flags can be seen.
    m.flags = 0x20003;
    HkTransformToQvMatrix(*body, m);
    // Rows are right, up, at and position. The quarter turn takes x to -z and z to +x, and leaves
    // y alone.
    const float expected[4][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {1, 2, 3}};
    const QvV3d* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(rows[r]->x, expected[r][0], 1e-6f) << r;
        EXPECT_NEAR(rows[r]->y, expected[r][1], 1e-6f) << r;
        EXPECT_NEAR(rows[r]->z, expected[r][2], 1e-6f) << r;
    }
    EXPECT_EQ(m.flags, 0u);
    body->RemoveReference();
    sphere->RemoveReference();
}

}  // namespace
