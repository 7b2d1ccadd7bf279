/*
 * Runs PhysicsSphereQuery over spheres tagged with entities and checks which entities the callback
 * is given. An entity is reported once however many of its bodies lie in the sphere, and a body
 * without an entity is passed over. Collect receives the vector through the query's data pointer.
 */
#include "physics/spherequery.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "framework/core/entity/entity.h"
#include "physics/physicsproperty.h"
#include "tests/physics/physicsfixture.h"
#include "tests/platform/physics/kitscene.h"

namespace {

using namespace PhysicsKit;
using test::Point;

using SphereQueryTest = test::PhysicsManagerTest;

void Collect(Entity* entity, void* data) { static_cast<std::vector<Entity*>*>(data)->push_back(entity); }

TEST_F(SphereQueryTest, EachEntityOnceAndOnlyBodiesInTheSphere) {
    // The entities are tags here, never followed: any distinct addresses do.
    alignas(Entity) static unsigned char storage[2][sizeof(Entity)];
    Entity* two = reinterpret_cast<Entity*>(storage[0]);
    Entity* one = reinterpret_cast<Entity*>(storage[1]);
    RigidBody* a = test::AddSphere(*world, Point(0, 0, 0), 0.5f);
    RigidBody* b = test::AddSphere(*world, Point(1, 0, 0), 0.5f);
    RigidBody* c = test::AddSphere(*world, Point(0, 1, 0), 0.5f);
    RigidBody* far = test::AddSphere(*world, Point(20, 0, 0), 0.5f);
    RigidBody* anonymous = test::AddSphere(*world, Point(0, 0, 1), 0.5f);
    // a and b share one entity, so three tagged bodies in range give two calls.
    PhysicsProperty::SetEntityPtr(*a, two);
    PhysicsProperty::SetEntityPtr(*b, two);
    PhysicsProperty::SetEntityPtr(*c, one);
    PhysicsProperty::SetEntityPtr(*far, one);

    std::vector<Entity*> found;
    PhysicsSphereQuery(QvV3d{0, 0, 0}, 2.0f, Collect, &found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NE(found[0], found[1]);
    for (Entity* e : found) EXPECT_TRUE(e == one || e == two);

    // Only the far body's entity, through its far body.
    found.clear();
    // This entity's other body, c, lies some 20 units away: a single body in range is enough.
    PhysicsSphereQuery(QvV3d{20, 0, 0}, 1.0f, Collect, &found);
    EXPECT_EQ(found, std::vector<Entity*>{one});

    // Radii that are no sphere, and no callback, find nothing.
    found.clear();
    for (float r : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        PhysicsSphereQuery(QvV3d{0, 0, 0}, r, Collect, &found);
    // The radius is good here, so only the null callback is at work; the query has to return
    // without calling it.
    PhysicsSphereQuery(QvV3d{0, 0, 0}, 2.0f, nullptr, &found);
    EXPECT_TRUE(found.empty());
    for (RigidBody* body : {a, b, c, far, anonymous}) world->RemoveEntity(body);
}

}  // namespace
