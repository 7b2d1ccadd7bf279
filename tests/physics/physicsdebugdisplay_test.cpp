/*
 * Checks what the debug drawing queues for each kind of shape, for collidables and phantoms, and
 * which colours it derives from addresses. The fixture switches drawing on over a running physics
 * manager; each test draws, reads the recorded primitives, and clears them before the next case.
 * Shapes are reference counted and have to be released by the test, since the manager's end
 * reports those still alive and that fails the test.
 */
#include "physics/physicsdebugdisplay.h"

#include <gtest/gtest.h>

#include "framework/core/streamhandler/streamhandler.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "tests/physics/physicsfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

using namespace PhysicsKit;

// A shape of a class the drawing does not know.
class OddShape : public Shape {
public:
    int32_t GetType() const override { return kShapeUser; }

protected:
    // Null will do because this shape is only ever drawn, never put into a world.
    btCollisionShape* BuildBulletShape() const override { return nullptr; }
};

Transform At(float x, float y, float z) {
    Transform t = Transform::Identity();
    t.translation = Vector4{x, y, z, 0};
    return t;
}

// Keeps debug drawing on for the length of a test and clears the records at both ends, so the
// counts belong to that test alone.
class PhysicsDebugDisplayTest : public test::PhysicsManagerTest {
protected:
    void SetUp() override {
        test::PhysicsManagerTest::SetUp();
        SetSystemFlag(0, 1);
        ClearDebugDraw();
    }
    void TearDown() override {
        SetSystemFlag(0, 0);
        ClearDebugDraw();
        test::PhysicsManagerTest::TearDown();
    }
    const std::vector<DebugDrawRecord>& Drawn() { return GetDebugDrawRecords(); }
};

TEST_F(PhysicsDebugDisplayTest, ShapesByClass) {
    auto* sphere = new SphereShape(2.0f);
    DebugDrawShape(sphere, 1, 2, 3);
    if constexpr (!test::kDevelopmentTools) {
        // Debug drawing is a development tool: Final draws nothing.
        EXPECT_TRUE(Drawn().empty());
        // Released here as well, because the release at the end of the test is not reached in this
        // configuration.
        sphere->RemoveReference();
    }
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_EQ(Drawn()[0].shape, DebugDrawKind::Ellipsoid);
    EXPECT_FLOAT_EQ(Drawn()[0].from.x, 0.0f);
    EXPECT_FLOAT_EQ(Drawn()[0].radii.x, 2.0f);
    EXPECT_FLOAT_EQ(Drawn()[0].radii.z, 2.0f);
    EXPECT_EQ(Drawn()[0].blue, 3);

    ClearDebugDraw();
    auto* box = new BoxShape({1, 2, 3, 0});
    const Transform there = At(4, 0, 0);
    DebugDrawShape(box, 9, 9, 9, &there);
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_EQ(Drawn()[0].shape, DebugDrawKind::OrientedBox);
    // The box is made from half extents 1, 2, 3 and drawn with full lengths, so the axes measure
    // 2, 4 and 6.
    EXPECT_FLOAT_EQ(Drawn()[0].matrix.right.x, 2.0f);
    EXPECT_FLOAT_EQ(Drawn()[0].matrix.up.y, 4.0f);
    EXPECT_FLOAT_EQ(Drawn()[0].matrix.at.z, 6.0f);
    EXPECT_FLOAT_EQ(Drawn()[0].matrix.pos.x, 4.0f);

    // A transform shape places its child under the outer transform.
    ClearDebugDraw();
    auto* moved = new TransformShape(sphere, At(0, 5, 0));
    const Transform outer = At(1, 0, 2);
    DebugDrawShape(moved, 1, 1, 1, &outer);
    ASSERT_EQ(Drawn().size(), 1u);
    // The two offsets add up: (1, 0, 2) outside and (0, 5, 0) inside give (1, 5, 2).
    EXPECT_FLOAT_EQ(Drawn()[0].from.x, 1.0f);
    EXPECT_FLOAT_EQ(Drawn()[0].from.y, 5.0f);
    EXPECT_FLOAT_EQ(Drawn()[0].from.z, 2.0f);

    // A list draws each child; a capsule an ellipsoid at each end.
    ClearDebugDraw();
    auto* capsule = new CapsuleShape({0, -1, 0, 0}, {0, 1, 0, 0}, 0.3f);
    const Shape* children[] = {capsule, box};
    auto* list = new ListShape(children, 2);
    DebugDrawShape(list, 1, 1, 1);
    // Children are drawn in list order: two ellipsoids for the capsule, then one box.
    ASSERT_EQ(Drawn().size(), 3u);
    EXPECT_FLOAT_EQ(Drawn()[0].from.y, -1.0f);
    EXPECT_FLOAT_EQ(Drawn()[1].from.y, 1.0f);
    EXPECT_FLOAT_EQ(Drawn()[1].radii.x, 0.3f);
    EXPECT_EQ(Drawn()[2].shape, DebugDrawKind::OrientedBox);

    // A cube's hull: two triangles on each of six faces.
    ClearDebugDraw();
    const Vector4 corners[] = {{-1, -1, -1, 0}, {1, -1, -1, 0}, {-1, 1, -1, 0}, {1, 1, -1, 0},
                               {-1, -1, 1, 0},  {1, -1, 1, 0},  {-1, 1, 1, 0},  {1, 1, 1, 0}};
    auto* hull = new ConvexVerticesShape(corners, 8);
    DebugDrawShape(hull, 1, 1, 1);
    ASSERT_EQ(Drawn().size(), 12u);
    for (const DebugDrawRecord& r : Drawn()) EXPECT_EQ(r.shape, DebugDrawKind::Triangle);

    // Anything else: a 0.5 ellipsoid at the translation.
    ClearDebugDraw();
    auto* odd = new OddShape;
    DebugDrawShape(odd, 1, 1, 1, &there);
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_FLOAT_EQ(Drawn()[0].radii.y, 0.5f);
    EXPECT_FLOAT_EQ(Drawn()[0].from.x, 4.0f);

    // Nothing while debug drawing is off, nothing for no shape.
    ClearDebugDraw();
    DebugDrawShape(nullptr, 1, 1, 1);
    // The sphere drew at the top of this test, so the flag alone accounts for the empty list now.
    SetSystemFlag(0, 0);
    DebugDrawShape(sphere, 1, 1, 1);
    EXPECT_TRUE(Drawn().empty());

    // Gives back the reference each new handed out, with the list and the transform shape going
    // before the children they were built on.
    for (Shape* s : std::initializer_list<Shape*>{odd, hull, list, capsule, moved, box, sphere}) s->RemoveReference();
}

// The colour helpers exist only where the tool is built.
#if !defined(HALDEN_FINAL)
TEST_F(PhysicsDebugDisplayTest, CollidableKeysPhantomsAndColours) {
    auto* a = new SphereShape(1.0f);
    auto* b = new SphereShape(2.0f);
    const Shape* children[] = {a, b};
    auto* list = new ListShape(children, 2);
    Collidable collidable(list);
    collidable.SetTransform(At(0, 3, 0));
    // Key 1 picks the second child, radius 2, and places it by the collidable's transform.
    DebugDrawCollidableKey(&collidable, 1, 1, 2, 3);
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_FLOAT_EQ(Drawn()[0].radii.x, 2.0f);
    EXPECT_FLOAT_EQ(Drawn()[0].from.y, 3.0f);
    ClearDebugDraw();
    // The invalid key stands for the whole shape, so both children are drawn.
    DebugDrawCollidableKey(&collidable, kInvalidShapeKey, 1, 2, 3);
    EXPECT_EQ(Drawn().size(), 2u);

    ClearDebugDraw();
    AabbPhantom phantom({0, 0, 0, 0}, {2, 4, 6, 0});
    DebugDrawPhantom(&phantom, 5, 6, 7);
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_EQ(Drawn()[0].shape, DebugDrawKind::OrientedBox);
    // The box spans the phantom's corners: 4 - 0 high in y, and centred in z at (0 + 6) / 2 = 3.
    EXPECT_FLOAT_EQ(Drawn()[0].matrix.up.y, 4.0f);
    EXPECT_FLOAT_EQ(Drawn()[0].matrix.pos.z, 3.0f);

    uint8_t r, g, bl;
    // Red is the address's lowest byte, 0x78, and green the next one, 0x56; blue stays full.
    PhysicsAddressColour(reinterpret_cast<const void*>(uintptr_t{0x12345678}), r, g, bl);
    EXPECT_EQ(r, 0x78);
    EXPECT_EQ(g, 0x56);
    EXPECT_EQ(bl, 255);
    PhysicsHitColour(reinterpret_cast<const void*>(uintptr_t{0x12345678}), r, g, bl);
    EXPECT_EQ(r, 255);
    // Green and blue fit the two halves of the low byte 0x78: the 8 gives 0x80 and the 7 gives
    // 0x70.
    EXPECT_EQ(g, 0x80);
    EXPECT_EQ(bl, 0x70);
    list->RemoveReference();
    b->RemoveReference();
    a->RemoveReference();
}
#endif

}  // namespace
