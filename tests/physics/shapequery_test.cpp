/*
 * Places a shape in the world and checks the overlaps, nearest points and debug drawing that come
 * from it. A query holds a reference to its shape, SetPosition and SetRotation place it, and
 * Execute or GetClosestPoints fills the caller's collector under the collision filter. DrawDebug
 * takes a pair collector to choose its colours. A missing shape or entity, or a shape that is no
 * sphere where one is needed, asserts instead of being used.
 */
#include "physics/shapequery.h"

#include <gtest/gtest.h>

#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "physics/collisionfilter.h"
#include "physics/physicsdebugdisplay.h"
#include "tests/physics/physicsfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/configuration.h"
#include "vandre/src/qvcamera.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

using namespace PhysicsKit;
using test::Point;

class ShapeQueryTest : public test::PhysicsManagerTest {
protected:
    void TearDown() override {
        SetSystemFlag(0, 0);
        ClearDebugDraw();
        PhysicsManagerTest::TearDown();
    }
};

TEST_F(ShapeQueryTest, ShapeReferencesAndPlacement) {
    auto* sphere = new SphereShape(1.0f);
    auto* box = new BoxShape({1, 1, 1, 0});
    {
        ShapeQueryBase query;
        EXPECT_EQ(query.GetCollidable().GetShape(), nullptr);
        query.SetShape(sphere);
        EXPECT_EQ(sphere->GetReferenceCount(), 2);
        query.SetShape(sphere);
        EXPECT_EQ(sphere->GetReferenceCount(), 2);
        query.SetShape(box);
        EXPECT_EQ(sphere->GetReferenceCount(), 1);
        EXPECT_EQ(box->GetReferenceCount(), 2);

        query.SetPosition(QvV3d{1, 2, 3});
        QvMatrix m{};
        // Each axis is divided by its length: right (0, 0, -2) gives column 0 as (0, 0, -1), and
        // at (4, 0, 0) gives column 2 as (1, 0, 0). The position stays the one from SetPosition.
        m.right = {0, 0, -2};  // scaled axes give the unscaled rotation
        m.up = {0, 3, 0};
        m.at = {4, 0, 0};
        m.pos = {9, 9, 9};  // not read
        query.SetRotation(m);
        const Transform t = query.GetCollidable().GetTransform();
        EXPECT_FLOAT_EQ(t.translation.y, 2.0f);
        EXPECT_FLOAT_EQ(t.rotation.col[0].z, -1.0f);
        EXPECT_FLOAT_EQ(t.rotation.col[2].x, 1.0f);
        query.SetShape(nullptr);
        EXPECT_EQ(box->GetReferenceCount(), 1);
        // Set once more so that the destructor has a reference to give back.
        query.SetShape(box);
    }
    EXPECT_EQ(box->GetReferenceCount(), 1);  // the destructor let go
    box->RemoveReference();
    sphere->RemoveReference();
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ShapeQueryTest, ExecuteAndClosestPointsUnderTheWorldFilter) {
    RigidBody* near = test::AddSphere(*world, Point(0, 0, 0), 0.5f, CollisionFilter::MakeFilterInfo(8, 31, 0));
    // It overlaps the query at every position used here, but on layer 16, so only the filter keeps
    // it out of the results.
    RigidBody* hidden = test::AddSphere(*world, Point(0.3f, 0, 0), 0.5f, CollisionFilter::MakeFilterInfo(16, 31, 0));
    auto* sphere = new SphereShape(0.5f);
    SphereShapeQuery query(sphere);
    sphere->RemoveReference();
    query.GetCollidable().SetCollisionFilterInfo(CollisionFilter::MakeFilterInfo(8, 31, 0));
    query.SetPosition(QvV3d{0.6f, 0, 0});

    AllCdBodyPairCollector pairs;
    // Stale entries: Execute has to empty the collector, or the single hit would be counted as
    // four.
    pairs.pairs.resize(3);  // reset first
    query.Execute(world->GetCollisionInput(), pairs);
    ASSERT_EQ(pairs.pairs.size(), 1u);
    EXPECT_EQ(pairs.pairs[0].collidableB, near->GetCollidable());

    query.SetPosition(QvV3d{1.05f, 0, 0});  // 0.05 apart
    query.Execute(world->GetCollisionInput(), pairs);
    EXPECT_TRUE(pairs.pairs.empty());
    ClosestCdPointCollector closest;
    CollisionInput within;
    // The gap of 0.05 lies inside this tolerance. The hidden sphere would give 0.75 - 1 = -0.25,
    // so a result of 0.05 also shows that it was filtered out.
    within.tolerance = 0.2f;
    query.GetClosestPoints(within, closest);
    ASSERT_TRUE(closest.HasHit());
    EXPECT_NEAR(closest.GetHit().distance, 0.05f, 0.01f);

    // SetRadius changes the shared sphere for everyone holding it.
    ShapeQueryBase other;
    other.SetShape(query.GetCollidable().GetShape());
    // The shape is shared, not copied. 0.7 + 0.5 = 1.2 now exceeds the distance of 1.05, so the
    // query that found nothing before reports the near sphere.
    query.SetRadius(0.7f);
    EXPECT_FLOAT_EQ(static_cast<const SphereShape*>(other.GetCollidable().GetShape())->GetRadius(), 0.7f);
    query.Execute(world->GetCollisionInput(), pairs);
    EXPECT_EQ(pairs.pairs.size(), 1u);
    EXPECT_TRUE(asserts.reports.empty());
    world->RemoveEntity(near);
    world->RemoveEntity(hidden);
}

// Misuse asserts, then does nothing.
TEST_F(ShapeQueryTest, MissingShapeEntityOrSphereAsserts) {
    ShapeQueryBase empty;
    AllCdBodyPairCollector pairs;
    // The entry put in here must be gone after Execute, even though there is no shape to test.
    pairs.pairs.resize(1);
    empty.Execute(world->GetCollisionInput(), pairs);
    EXPECT_TRUE(pairs.pairs.empty());
    ClosestCdPointCollector closest;
    empty.GetClosestPoints(world->GetCollisionInput(), closest);
    empty.QueryFrame("head");
    empty.FollowFramePosition();
    empty.FollowFrameMatrix();

    auto* box = new BoxShape({1, 1, 1, 0});
    SphereShapeQuery notSphere(nullptr);
    // SetShape takes a box even on a sphere query, so whatever needs the radius has to check the
    // class first.
    notSphere.SetShape(box);
    box->RemoveReference();
    notSphere.SetRadius(2.0f);
    SetSystemFlag(0, 1);
    notSphere.DrawDebug(pairs, 1, 2, 3);
    EXPECT_TRUE(GetDebugDrawRecords().empty());

    // Seven reports in call order: Execute, GetClosestPoints, the three frame calls, SetRadius and
    // DrawDebug.
    std::vector<std::string> seen;
    for (const auto& r : asserts.reports) seen.push_back(r.expression);
    EXPECT_EQ(seen, test::Reported({
                                    "m_Collidable.getShape()", "m_Collidable.getShape()", "mp_Entity", "mp_Entity",
                                    "mp_Entity", "m_Collidable.getShape()->getClass() == &hkSphereShapeClass",
                                    "m_Collidable.getShape()->getClass() == &hkSphereShapeClass"}));
}

TEST_F(ShapeQueryTest, DebugDrawingColoursAndBoxes) {
    RigidBody* ball = test::AddSphere(*world, Point(0, 0, 0), 0.5f);
    auto* sphere = new SphereShape(0.25f);
    SphereShapeQuery query(sphere);
    sphere->RemoveReference();
    query.SetPosition(QvV3d{0.5f, 0, 0});
    AllCdBodyPairCollector pairs;

    query.DrawDebug(pairs, 1, 2, 3);  // debug drawing off
    // The qualified name reaches the base drawing, which shows the query's own shape; the
    // unqualified call takes the sphere query's, which also boxes the bodies touched.
    query.ShapeQueryBase::DrawDebug(pairs, 1, 2, 3);
    EXPECT_TRUE(GetDebugDrawRecords().empty());

    SetSystemFlag(0, 1);
    // pairs is still empty, so the colour passed in is used; with a pair found the query is drawn
    // in red instead.
    query.ShapeQueryBase::DrawDebug(pairs, 1, 2, 3);
    // Debug drawing is a development tool: Final draws nothing.
    if constexpr (!test::kDevelopmentTools) {
        EXPECT_TRUE(GetDebugDrawRecords().empty());
    }
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    ASSERT_EQ(GetDebugDrawRecords().size(), 1u);
    // The query's sphere where the query stands.
    EXPECT_EQ(GetDebugDrawRecords()[0].shape, DebugDrawKind::Ellipsoid);
    EXPECT_FLOAT_EQ(GetDebugDrawRecords()[0].from.x, 0.5f);
    EXPECT_FLOAT_EQ(GetDebugDrawRecords()[0].radii.y, 0.25f);
    EXPECT_EQ(GetDebugDrawRecords()[0].green, 2);

    query.Execute(world->GetCollisionInput(), pairs);
    ASSERT_EQ(pairs.pairs.size(), 1u);
    query.ShapeQueryBase::DrawDebug(pairs, 1, 2, 3);
    EXPECT_EQ(GetDebugDrawRecords()[1].red, 255);
    EXPECT_EQ(GetDebugDrawRecords()[1].blue, 0);
    ClearDebugDraw();

    // A render camera that can always begin an update.
    QvCamera camera{};
    camera.object.object.type = qvCAMERATYPE;
    camera.beginUpdate = [](QvCamera* c) { return c; };
    camera.endUpdate = [](QvCamera* c) { return c; };
    MainLoop::Render::SetCamera(&camera);
    query.DrawDebug(pairs, 1, 2, 3);
    // The camera is a local and must be unset before the test ends.
    MainLoop::Render::SetCamera(nullptr);
    const std::vector<DebugDrawRecord>& r = GetDebugDrawRecords();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].shape, DebugDrawKind::Ellipsoid);
    EXPECT_FLOAT_EQ(r[0].radii.y, 0.25f);
    EXPECT_FLOAT_EQ(r[0].from.x, 0.5f);
    EXPECT_EQ(r[0].red, 255);
    EXPECT_EQ(r[0].green, 255);
    // The touched ball's box (tolerance 0.1), the unit cube scaled to it.
    EXPECT_EQ(r[1].shape, DebugDrawKind::OrientedBox);
    EXPECT_EQ(r[1].red, 0);
    EXPECT_EQ(r[1].green, 128);
    EXPECT_NEAR(r[1].matrix.right.x, 2 * (0.5f + 0.1f), 0.06f);
    EXPECT_NEAR(r[1].matrix.pos.x, 0.0f, 1e-5f);
    world->RemoveEntity(ball);
}

}  // namespace
