// Physics objects tagged with real entities: the collision id a query sees
// and the check an entity's destruction runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/collisionfilter.h"
#include "physics/deletedentity.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "physics/shapequery.h"
#include "tests/physics/entityphysicsfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/configuration.h"

namespace {

using namespace PhysicsKit;
using test::EntityPhysicsTest;
using test::Point;

// The closest hit of a ray down the y axis from 5 to -5 through the record.
WorldRayCastOutput CastDown(const World& world, const CollisionQueryFilter& query) {
    WorldRayCastInput ray;
    ray.from = Point(0, 5, 0);
    ray.to = Point(0, -5, 0);
    ray.filterInfo = CollisionFilter::MakeDetailedFilterInfo(query);
    WorldRayCastOutput out;
    world.CastRay(ray, out);
    return out;
}

// A ray's query record ignores an entity through the collidable it tests: the
// current collision id is that collidable's entity.
TEST_F(EntityPhysicsTest, RaysIgnoreTheEntitiesOfTheirRecord) {
    Entity* owner = MakeNonZero();
    ASSERT_NE(owner, nullptr);
    const uint32_t id = owner->GetCollisionId();
    RigidBody* body = test::AddSphere(*world, Point(0, 0, 0), 0.5f, CollisionFilter::MakeFilterInfo(8, 31, 0),
                                      MOTION_FIXED);
    PhysicsProperty::SetEntityPtr(*body, owner);
    const uint32_t ignoreOwner[] = {id};
    const uint32_t ignoreOther[] = {id + 1};
    for (const auto& [ignore, hits] : {std::pair{ignoreOwner, false}, std::pair{ignoreOther, true}}) {
        const WorldRayCastOutput out = CastDown(*world, CollisionQueryFilter(1u << 8, 0, ignore, 1));
        EXPECT_EQ(out.HasHit(), hits) << ignore[0];
        EXPECT_EQ(CollisionFilter::GetCurrentCollisionId(), id);
    }
    world->RemoveEntity(body);
}

// The first entity has the collision id 0, which is not "no entity": a ray
// that leaves it out still meets the wall behind it (a body without an
// entity), and one that leaves out no entity meets its body.
TEST_F(EntityPhysicsTest, TheFirstEntityIsNotTheWorld) {
    Entity* first = Make(1);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->GetCollisionId(), 0u);
    RigidBody* body = test::AddSphere(*world, Point(0, 0, 0), 0.5f, CollisionFilter::MakeFilterInfo(8, 31, 0),
                                      MOTION_FIXED);
    PhysicsProperty::SetEntityPtr(*body, first);
    RigidBody* wall = test::AddSphere(*world, Point(0, -3, 0), 0.5f, CollisionFilter::MakeFilterInfo(1, 31, 0),
                                      MOTION_FIXED);
    const struct {
        const char* what;
        TEntityID ignored;
        uint32_t count;
        const RigidBody* hit;
    } cases[] = {
        {"leaving out the first entity", 0, IgnoreCountFor(0), wall},
        {"leaving out no entity", kNoCollisionId, IgnoreCountFor(kNoCollisionId), body},
    };
    for (const auto& c : cases) {
        const WorldRayCastOutput out = CastDown(*world, CollisionQueryFilter(0x102, 0, &c.ignored, c.count));
        ASSERT_TRUE(out.HasHit()) << c.what;
        EXPECT_EQ(out.rootCollidable, c.hit->GetCollidable()) << c.what;
    }
    world->RemoveEntity(body);
    world->RemoveEntity(wall);
}

// Objects that still name the entity are reported, one report per kind, and
// left alone; objects of other entities are not.
TEST_F(EntityPhysicsTest, ObjectsThatOutliveTheirEntityAreReported) {
    Entity* owner = Make(1);
    Entity* other = Make(2);
    ASSERT_NE(other, nullptr);
    RigidBody* first = test::AddSphere(*world, Point(0, 0, 0), 0.5f);
    RigidBody* second = test::AddSphere(*world, Point(3, 0, 0), 0.5f, 0, MOTION_FIXED);
    RigidBody* foreign = test::AddSphere(*world, Point(6, 0, 0), 0.5f);
    PhysicsProperty::SetEntityPtr(*first, owner);
    PhysicsProperty::SetEntityPtr(*second, owner);
    PhysicsProperty::SetEntityPtr(*foreign, other);

    test::RecordingAssertHandler asserts;
    CheckDeletedEntity(other);
    CheckDeletedEntity(owner);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"entityCollector.getSize()==0",
                                                     "entityCollector.getSize()==0"}));
    EXPECT_EQ(world->GetEntities().size(), 3u) << "nothing removed";
    for (RigidBody* body : {first, second, foreign}) world->RemoveEntity(body);
    asserts.reports.clear();
    CheckDeletedEntity(owner);
    EXPECT_TRUE(asserts.reports.empty());
}

// The entity's destructor runs the check through the hook the manager
// installs, and checks nothing once the manager is gone.
TEST_F(EntityPhysicsTest, DestroyingAnEntityChecksThroughTheManagersHook) {
    ASSERT_NE(Make(1), nullptr);
    ASSERT_NE(Make(2), nullptr);
    RigidBody* body = test::AddSphere(*world, Point(0, 0, 0), 0.5f);
    PhysicsProperty::SetEntityPtr(*body, Find<Entity>(Guid(0xE, 0, 0, 1)));

    test::RecordingAssertHandler asserts;
    sim->DeleteAttributeHandlers(Guid(0xE, 0, 0, 1));
    EXPECT_EQ(asserts.Expressions(), test::Reported({"entityCollector.getSize()==0"}));
    world->RemoveEntity(body);

    PhysicsManager::Destroy();
    asserts.reports.clear();
    sim->DeleteAttributeHandlers(Guid(0xE, 0, 0, 2));
    EXPECT_TRUE(asserts.reports.empty());
}

// A shape query follows its entity's frame: the entity's own place when the
// frame is its own.
TEST_F(EntityPhysicsTest, ShapeQueriesFollowTheirEntitysFrame) {
    Entity* owner = Make(1);
    ASSERT_NE(owner, nullptr);
    QvMatrix m{};
    m.right = {0, 0, -1};
    m.up = {0, 1, 0};
    m.at = {1, 0, 0};
    m.pos = {3, 4, 5};
    owner->SetMatrix(m);
    ShapeQueryBase query;
    query.SetEntity(owner);
    query.QueryFrame("no such frame");
    query.FollowFramePosition();
    EXPECT_FLOAT_EQ(query.GetTransform().translation.y, 4.0f);
    query.SetPosition(QvV3d{0, 0, 0});
    query.FollowFrameMatrix();
    const Transform t = query.GetCollidable().GetTransform();
    EXPECT_FLOAT_EQ(t.translation.z, 5.0f);
    EXPECT_NEAR(t.rotation.col[0].z, -1.0f, 1e-5f);
    EXPECT_NEAR(t.rotation.col[2].x, 1.0f, 1e-5f);
}

}  // namespace
