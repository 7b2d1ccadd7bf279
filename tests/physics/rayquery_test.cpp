/*
 * Casts rays at a two-triangle terrain, spheres and boxes and checks what is hit, its material and
 * what gets drawn. A RayQuery carries its end points and a filter word; given masks and ignored
 * ids, that word names a filter record which lasts as long as the ray. World::CastRay fills an
 * output or a collector, which GetRayHitMaterial and DrawDebug then read. The last test compares
 * casts over a broad-phase cache with casts against the whole world.
 */
#include "physics/rayquery.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "framework/core/streamhandler/streamhandler.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "physics/physicsdebugdisplay.h"
#include "tests/physics/physicsfixture.h"
#include "tests/physics/terrainfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

using namespace PhysicsKit;
using test::Point;

// The filter word may name a record that ends with its ray, so a copy could be left holding a word
// for a record that is gone.
static_assert(!std::is_copy_constructible_v<RayQuery> && !std::is_move_constructible_v<RayQuery>);

class RayQueryTest : public test::PhysicsManagerTest {
protected:
    void SetUp() override {
        PhysicsManagerTest::SetUp();
        // 0x10 belongs to the triangle with key 0 and 0x08 to key 1, which is what the material
        // mask and the drawn flags are checked against.
        mesh = test::MakeTwoTriangleTerrain(0x10, 0x08);
        terrain = test::AddTerrain(*world, mesh, CollisionFilter::MakeFilterInfo(1, 31, 0));
    }
    void TearDown() override {
        SetSystemFlag(0, 0);
        SetSystemFlag(2, 0);
        ClearDebugDraw();
        world->RemoveEntity(terrain);
        mesh->RemoveReference();
        PhysicsManagerTest::TearDown();
    }

    ZuStorageMeshShape* mesh = nullptr;
    RigidBody* terrain = nullptr;
};

TEST_F(RayQueryTest, ConstructorsSetTheInput) {
    const uint32_t ignored[] = {7, 9, 11, 13};
    RayQuery plain(Point(1, 2, 3), Point(4, 5, 6), 0x21u);
    RayQuery engine(QvV3d{1, 2, 3}, QvV3d{4, 5, 6}, 0x21u);
    RayQuery record(Point(1, 2, 3), Point(4, 5, 6), 0x6u, 0x10u, ignored, 4);
    RayQuery game(QvV3d{1, 2, 3}, QvV3d{4, 5, 6}, 0x6u, 0x10u, ignored, 4);
    for (const RayQuery* q : {&plain, &engine, &record, &game}) {
        EXPECT_TRUE(q->enableShapeCollectionFilter);
        EXPECT_FLOAT_EQ(q->to.y, 5.0f);
    }
    // Ends given as Point arrive with w = 1, ends given as QvV3d with w = 0, so code that reads w
    // cannot count on either.
    EXPECT_EQ(plain.from.w, 1.0f);
    EXPECT_EQ(engine.from.w, 0.0f);
    EXPECT_EQ(game.to.w, 0.0f);
    EXPECT_EQ(plain.filterInfo, 0x21u);
    EXPECT_EQ(plain.GetQueryFilter(), nullptr);
    for (const RayQuery* q : {&record, &game}) {
        ASSERT_NE(q->GetQueryFilter(), nullptr);
        EXPECT_EQ(CollisionFilter::GetQueryFilter(q->filterInfo), q->GetQueryFilter());
        EXPECT_EQ(q->GetQueryFilter()->layerMask, 0x6u);
        EXPECT_EQ(q->GetQueryFilter()->ignoreCount, 4u);
        EXPECT_EQ(q->GetQueryFilter()->filterInfo, CollisionFilter::MakeFilterInfo(0, 31, 0));
    }
    EXPECT_NE(record.filterInfo, game.filterInfo);  // each on its own record

    // A word that outlives its ray names no record.
    auto gone = std::make_unique<RayQuery>(QvV3d{0, 0, 0}, QvV3d{0, 1, 0}, 0x6u, 0u, nullptr, 0);
    const uint32_t word = gone->filterInfo;
    gone.reset();
    EXPECT_EQ(CollisionFilter::GetQueryFilter(word), nullptr);
    EXPECT_EQ(asserts.reports.empty(), !test::kReportsChecks);
}

TEST_F(RayQueryTest, ClosestAndAllHitsWithTheirTriangles) {
    // Over key 0, down through the terrain onto a ball below it.
    RigidBody* ball = test::AddSphere(*world, Point(-1, -2, -2), 0.5f, CollisionFilter::MakeFilterInfo(8, 31, 0),
                                      MOTION_FIXED);
    // Layer mask 0x102 has bits 1 and 8 set: the terrain's layer and the ball's. The ray falls 10
    // units from y = 5, so the terrain at about y = 0 is met at 0.5 and the ball's top at y = -1.5
    // at 0.65.
    RayQuery ray(QvV3d{-1, 5, -2}, QvV3d{-1, -5, -2}, 0x102u, 0xFFFFFFFFu, nullptr, 0);
    WorldRayCastOutput out;
    world->CastRay(ray, out);
    ASSERT_TRUE(out.HasHit());
    EXPECT_EQ(out.rootCollidable, terrain->GetCollidable());
    EXPECT_EQ(out.shapeKey, 0u);
    EXPECT_NEAR(out.hitFraction, 0.5f, 0.01f);
    EXPECT_EQ(GetRayHitMaterial(out), mesh->GetMaterials()[0]);

    AllRayHitCollector all;
    world->CastRay(ray, all);
    all.SortHits();
    ASSERT_EQ(all.hits.size(), 2u);
    EXPECT_EQ(all.hits[0].shapeKey, 0u);
    EXPECT_EQ(all.hits[1].rootCollidable, ball->GetCollidable());
    EXPECT_EQ(all.hits[1].shapeKey, kInvalidShapeKey);
    EXPECT_EQ(GetRayHitMaterial(all.hits[1]), nullptr);

    // The material mask picks triangles: only material bit 3 (key 1's).
    const uint32_t ignored[] = {1, 2, 3, 4};
    RayQuery masked(QvV3d{-1, 5, -2}, QvV3d{-1, -5, -2}, 0x102u, 0x08u, ignored, 4);
    // The output still holds the terrain hit at 0.5. The cast has to start it afresh, or the ball
    // at 0.65 would lose to it.
    world->CastRay(masked, out);
    ASSERT_TRUE(out.HasHit());
    EXPECT_EQ(out.rootCollidable, ball->GetCollidable());
    world->RemoveEntity(ball);
}

TEST_F(RayQueryTest, SurfaceLookups) {
    MeshShape* plain = test::MakeTwoTriangleMesh();
    auto* plainTree = new BvTreeShape(plain);
    const Shape* tree = terrain->GetCollidable()->GetShape();
    // Two materials make 0 and 1 the valid keys, so key 2 is the first past the end. The shape
    // must be a tree over a storage mesh: the mesh alone, a tree over another kind of mesh and
    // null all give null.
    const struct {
        const char* name;
        const Shape* shape;
        ShapeKey key;
        const ZuMaterial* want;
    } cases[] = {
        {"key 1", tree, 1, mesh->GetMaterials()[1]},
        {"the material count", tree, 2, nullptr},
        {"the invalid key", tree, kInvalidShapeKey, nullptr},
        {"the mesh without its tree", mesh, 0, nullptr},
        {"a tree over a kit mesh", plainTree, 0, nullptr},
        {"no shape", nullptr, 0, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(GetStorageMeshMaterial(c.shape, c.key), c.want) << c.name;
    plainTree->RemoveReference();
    plain->RemoveReference();

    WorldRayCastOutput none;
    EXPECT_EQ(GetRayHitMaterial(none), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "wrco.hasHit()");
    }
}

TEST_F(RayQueryTest, DebugDrawingOfHitsAndMisses) {
    RayQuery ray(QvV3d{1, 5, 2}, QvV3d{1, -5, 2}, CollisionFilter::MakeFilterInfo(8, 31, 0));
    WorldRayCastOutput out;
    world->CastRay(ray, out);
    ASSERT_TRUE(out.HasHit());
    ray.DrawDebug(out, 0.2f);
    EXPECT_TRUE(GetDebugDrawRecords().empty());  // debug drawing off

    SetSystemFlag(0, 1);
    SetSystemFlag(2, 1);
    ray.DrawDebug(out, 0.2f);
    // A reference to the live record list: after the clear further down, the same r shows the
    // records of the miss.
    const std::vector<DebugDrawRecord>& r = GetDebugDrawRecords();
    // Debug drawing is a development tool: Final draws nothing.
    if constexpr (!test::kDevelopmentTools) {
        EXPECT_TRUE(r.empty());
    }
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].shape, DebugDrawKind::Line);
    EXPECT_EQ(r[0].red + r[0].green + r[0].blue, 255 + 255);
    EXPECT_EQ(r[1].shape, DebugDrawKind::Ellipsoid);
    EXPECT_EQ(r[1].red, 255);
    EXPECT_EQ(r[1].green, 0);
    EXPECT_NEAR(r[1].from.y, 0.0f, 0.06f);
    EXPECT_FLOAT_EQ(r[1].radii.x, 0.2f);
    // The hit triangle alone, not the whole tree.
    EXPECT_EQ(r[2].shape, DebugDrawKind::Triangle);
    EXPECT_EQ(r[2].red, 255);
    EXPECT_EQ(r[3].shape, DebugDrawKind::Text3D);
    EXPECT_EQ(r[3].text, "Flags:0x8 Type:3");
    EXPECT_EQ(r[4].shape, DebugDrawKind::Ellipsoid);
    EXPECT_FLOAT_EQ(r[4].from.y, 5.0f);
    EXPECT_EQ(r[4].blue, 0);
    // Layer 1 is the terrain's, not the ray's layer 8: the text describes what was hit.
    EXPECT_NE(GetDebugScreenText().find("Layer=1 Material=31 EntityId=0"), std::string::npos);

    ClearDebugDraw();
    // A fresh output counts as a miss, which leaves no hit point, triangle or label to draw.
    WorldRayCastOutput miss;
    ray.DrawDebug(miss, 0.2f);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].blue, 128);
    EXPECT_EQ(r[0].red, 0);
    EXPECT_EQ(r[1].shape, DebugDrawKind::Ellipsoid);
    EXPECT_EQ(r[1].blue, 128);
}

// Rays cast over a broad-phase cache find what the same rays find against the
// whole world, grazing ones included. A crate (top at y = 11, front face at
// x = 2.5) carries a thin plate at x = 3.2; a ray that skims the crate's front
// edge meets its shell before the plate, though it enters the crate's box
// only after the plate. The scene is built in both orders, so that the cache
// holds the plate before the crate in one of them.
TEST_F(RayQueryTest, CachedRaysFindTheHitsOfTheWholeWorld) {
    // The values index bodies below, where kNone picks the null that an output without a hit
    // reports as its collidable.
    enum Hit { kNone, kCrate, kPlate };
    // Rays run from x = 0 to x = 10, so the height at x is fromY + (toY - fromY) * x / 10. The
    // first one is at 11.020625 - 0.0625 * 0.25 = 11.005 over the crate's front edge at x = 2.5.
    const struct {
        const char* name;
        float fromY, toY, z;
        Hit want;
    } cases[] = {
        // 0.005 and 0.009 over the crate's front edge, down onto its top at x = 3.3.
        {"skims the crate's edge 0.005 up", 11.020625f, 10.958125f, 20.0f, kCrate},
        {"skims the crate's edge 0.009 up", 11.037125f, 10.924625f, 20.0f, kCrate},
        {"into the crate's face", 10.8f, 10.8f, 20.0f, kCrate},
        {"clears the crate, meets the plate", 11.06f, 11.03f, 20.0f, kPlate},
        {"over both", 11.6f, 11.6f, 20.0f, kNone},
        {"beside both", 10.8f, 10.8f, 20.53f, kNone},
    };
    for (bool crateFirst : {true, false}) {
        // Half extents leave out the shell: the crate's 0.45 and a shell of 0.05 put its top at
        // 10.5 + 0.5 = 11 and its front at 3 - 0.5 = 2.5.
        auto add = [&](const Vector4& halfExtents, const Vector4& position) {
            BoxShape* box = new BoxShape(halfExtents);
            RigidBody* body = test::AddBody(*world, box, position, MOTION_FIXED);
            box->RemoveReference();
            return body;
        };
        RigidBody* crate = crateFirst ? add({0.45f, 0.45f, 0.45f}, Point(3, 10.5f, 20)) : nullptr;
        RigidBody* plate = add({0.0f, 0.15f, 0.45f}, Point(3.2f, 11.2f, 20));
        if (!crateFirst) crate = add({0.45f, 0.45f, 0.45f}, Point(3, 10.5f, 20));
        ASSERT_NE(crate, nullptr);
        ASSERT_NE(plate, nullptr);
        World::BroadPhaseCache cache;
        // The box encloses every ray from end to end, so the cache cannot lack a body that a ray
        // meets. The terrain near y = 0 lies below it, which leaves two collidables.
        world->QueryBroadPhaseBox(Point(-1, 9, 19), Point(11, 12, 21), cache);
        ASSERT_EQ(cache.GetCollidables().size(), 2u);
        const Collidable* bodies[] = {nullptr, crate->GetCollidable(), plate->GetCollidable()};
        for (const auto& c : cases) {
            const RayQuery ray(Point(0, c.fromY, c.z), Point(10, c.toY, c.z), 0u);
            WorldRayCastOutput direct, cached;
            world->CastRay(ray, direct);
            world->CastRay(cache, ray, cached);
            EXPECT_EQ(direct.rootCollidable, bodies[c.want]) << c.name;
            EXPECT_EQ(cached.rootCollidable, direct.rootCollidable) << c.name << ", crate first " << crateFirst;
            // Compared exactly, not nearly: the cache may only narrow the candidates, never change
            // the hit computed on them.
            EXPECT_EQ(cached.hitFraction, direct.hitFraction) << c.name << ", crate first " << crateFirst;
        }
        world->RemoveEntity(crate);
        world->RemoveEntity(plate);
    }
}

}  // namespace
