/*
 * Checks the terrain listener against the two-triangle storage mesh: which bodies it takes for
 * terrain, how it scales one contact, and what that scaling does in a stepped world. The fixture
 * puts a new terrain body into the manager's world for each test. The table test hands the
 * listener events built on the stack and reads the changed properties back, so no stepping is
 * involved. The last test attaches the listener to the terrain and reads the settled friction
 * through a second listener on the ball.
 */
#include "physics/terrainlistener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "physics/collisionfilter.h"
#include "tests/physics/physicsfixture.h"
#include "tests/physics/terrainfixture.h"
#include "tests/support/configuration.h"

namespace {

using namespace PhysicsKit;
using test::Point;

class TerrainListenerTest : public test::PhysicsManagerTest {
protected:
    // The base set-up must run first, because the manager and the world used below come from it.
    void SetUp() override {
        PhysicsManagerTest::SetUp();
        listener = manager->GetTerrainListener();
        mesh = test::MakeTwoTriangleTerrain();
        terrain = test::AddTerrain(*world, mesh, CollisionFilter::MakeFilterInfo(1, 31, 0));
    }
    // The reverse of SetUp: the body leaves the world, then the creation reference on the mesh is
    // dropped, and the base tears down the world last.
    void TearDown() override {
        world->RemoveEntity(terrain);
        mesh->RemoveReference();
        PhysicsManagerTest::TearDown();
    }

    TerrainListener* listener = nullptr;
    ZuStorageMeshShape* mesh = nullptr;
    RigidBody* terrain = nullptr;
};

TEST_F(TerrainListenerTest, KnowsStorageMeshTerrain) {
    EXPECT_TRUE(listener->IsStorageMeshTerrain(terrain));
    EXPECT_FALSE(listener->IsStorageMeshTerrain(nullptr));

    MeshShape* plain = test::MakeTwoTriangleMesh();
    auto* plainTree = new BvTreeShape(plain);
    RigidBody* other = test::AddBody(*world, plainTree, Point(0, 0, 0), MOTION_FIXED);
    EXPECT_FALSE(listener->IsStorageMeshTerrain(other));  // a tree over a kit mesh
    world->RemoveEntity(other);
    plainTree->RemoveReference();
    plain->RemoveReference();

    // The mesh that passes under a tree is refused when it is the body's shape itself, so the
    // listener looks for both levels.
    RigidBody* bare = test::AddBody(*world, mesh, Point(0, 0, 0), MOTION_FIXED);
    EXPECT_FALSE(listener->IsStorageMeshTerrain(bare));  // no tree
    world->RemoveEntity(bare);
    RigidBody* ball = test::AddSphere(*world, Point(0, 9, 0));
    EXPECT_FALSE(listener->IsStorageMeshTerrain(ball));
    world->RemoveEntity(ball);
}

// The terrain side's key picks the triangle; its material scales the
// contact by the square roots of the surface constants.
TEST_F(TerrainListenerTest, ScalesTheContactByTheTouchedTriangle) {
    // Both triangles are expected to give these factors. In the first row friction 1.0 becomes
    // about 0.894 and restitution 0.5 becomes about 0.128.
    const float kFriction = std::sqrt(0.8f), kRestitution = std::sqrt(0.066f);
    // Stands for the side that is not terrain. It has no shape, so the listener must pick the
    // terrain side without reading one here.
    Collidable other(nullptr, 0);
    const Collidable* self = terrain->GetCollidable();
    struct Case {
        const char* name;
        ShapeKey keyA;
        bool aIsTerrain;
        ShapeKey keyB;
        float friction, restitution;
        float wantFriction, wantRestitution;
        const char* assertion;
    };
    // Key 5 in the fourth row is past the two materials and would leave the contact unscaled, so
    // the scaled result shows that B's key 1 was used. Key 2 is the first without a material: the
    // contact stays as it was and nothing is reported. A missing key also changes nothing but
    // trips the check.
    const Case cases[] = {
        {"B's key", kInvalidShapeKey, false, 1, 1.0f, 0.5f, kFriction, 0.5f * kRestitution, nullptr},
        {"A's key", 0, true, kInvalidShapeKey, 0.0f, 1.0f, 0.0f, kRestitution, nullptr},
        {"both: the terrain's", 1, true, 0, 0.5f, 0.5f, 0.5f * kFriction, 0.5f * kRestitution, nullptr},
        {"both: B is terrain", 5, false, 1, 1.0f, 1.0f, kFriction, kRestitution, nullptr},
        {"key at the material count", kInvalidShapeKey, false, 2, 0.7f, 0.3f, 0.7f, 0.3f, nullptr},
        {"no key", kInvalidShapeKey, false, kInvalidShapeKey, 0.7f, 0.3f, 0.7f, 0.3f, "shapeKey != 0xffffffff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asserts.reports.clear();
        const CdBody a{nullptr, c.keyA, nullptr, c.aIsTerrain ? self : &other};
        const CdBody b{nullptr, c.keyB, nullptr, c.aIsTerrain ? &other : self};
        const ContactPoint point{};
        // The event refers to this local, so the listener's scaling is read from it after the
        // call.
        ContactPointProperties properties{c.friction, c.restitution};
        ContactPointAddedEvent event{a, b, terrain, point, properties};
        listener->ContactPointAdded(event);
        EXPECT_NEAR(properties.friction, c.wantFriction, 1e-6f);
        EXPECT_NEAR(properties.restitution, c.wantRestitution, 1e-6f);
        if (c.assertion == nullptr) {
            EXPECT_TRUE(asserts.reports.empty());
        } else {
            ASSERT_EQ(asserts.reports.size(), test::Reported(1));
            if constexpr (test::kReportsChecks) {
                EXPECT_EQ(asserts.reports[0].expression, c.assertion);
            }
        }
    }
    // With restitution 0.5, about 0.128.
    EXPECT_NEAR(0.5f * kRestitution, 0.128f, 0.001f);
}

// Hears what the contact settled on once all listeners have run.
struct Confirmed : CollisionListener {
    void ContactPointAdded(ContactPointAddedEvent&) override {}
    void ContactPointConfirmed(ContactPointConfirmedEvent& event) override {
        friction = event.properties.friction;
        ++count;
    }
    float friction = -1.0f;
    int count = 0;
};

TEST_F(TerrainListenerTest, AttachedTerrainFeelsItsSurfaceInTheStep) {
    listener->Attach(terrain);
    // Centred at 0.6 with radius 0.5, the ball starts 0.1 above the surface, over the triangle of
    // key 0. Material 31 lets it meet the triangle whatever bits that carries.
    RigidBody* ball = test::AddSphere(*world, Point(-1, 0.6f, -2), 0.5f, CollisionFilter::MakeFilterInfo(8, 31, 0));
    Confirmed heard;
    ball->AddCollisionListener(&heard);
    // Stops after the first step that confirms a contact, and gives up after 30 steps, half a
    // second.
    for (int i = 0; i < 30 && heard.count == 0; ++i) manager->Step(1.0f / 60.0f);
    ASSERT_GT(heard.count, 0);
    // The two bodies' frictions combine as a geometric mean, and the surface factor comes on top
    // of that.
    const float combined = std::sqrt(terrain->GetFriction() * ball->GetFriction());
    EXPECT_NEAR(heard.friction, combined * std::sqrt(0.8f), 1e-5f);
    // The listener lives on this stack frame, so the ball must let go of it before the test
    // returns.
    ball->RemoveCollisionListener(&heard);
    world->RemoveEntity(ball);
    listener->Detach(terrain);
    EXPECT_TRUE(terrain->GetCollisionListeners().empty());
    EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
