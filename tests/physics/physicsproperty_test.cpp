/*
 * Checks the pointer tags that lead from a kit collidable back to the entity, base object or
 * binding behind it, and the cache that lists the entities inside a phantom. A setter stores an
 * address as a property on the body or phantom, and a getter goes from the collidable to its owner
 * and reads that property. A tag is written once; a second value or a null is reported through the
 * assert path and dropped. The cache is tested by changing first the tags and then the overlaps,
 * and asking again after each change.
 */
#include "physics/physicsproperty.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/core/entity/entity.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/configuration.h"
#include "tests/support/physicsdoubles.h"
#include "tests/support/recording.h"

namespace {

using namespace PhysicsKit;

// Adds nothing of its own; the kit's start and stop and the recorded kit report come from KitTest.
class PhysicsPropertyTest : public test::KitTest {};

TEST_F(PhysicsPropertyTest, OwnersAreSetOnceAndFoundFromAnyCollidable) {
    test::RecordingAssertHandler asserts;
    // The tags hold addresses and are never followed here: any two distinct
    // entity addresses do.
    alignas(Entity) static unsigned char storage[2][sizeof(Entity)];
    Entity& entity = *reinterpret_cast<Entity*>(storage[0]);
    int base = 0;
    SphereShape* sphere = new SphereShape(0.5f);
    RigidBodyCinfo info;
    info.shape = sphere;
    RigidBody* body = RigidBody::Create(info);
    auto* phantom = new SimpleShapePhantom(sphere, Transform::Identity());
    Collidable standalone(sphere);

    // Three ways to have no entity, none of them an error: no collidable, a collidable without an
    // owner, and an owner that was never tagged.
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(nullptr), nullptr);
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(&standalone), nullptr) << "no owner";
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(body->GetCollidable()), nullptr)
        << "an owner without the property";

    PhysicsProperty::SetEntityPtr(*body, &entity);
    PhysicsProperty::SetEntityPtr(*phantom, &entity);
    PhysicsProperty::SetBasePtr(*body, &base);
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(body->GetCollidable()), &entity);
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(phantom->GetCollidable()), &entity);
    // The kit stores the plain address as an integer, so the getter's cast back has to use the
    // same pointer type as the setter's.
    EXPECT_EQ(body->GetProperty(PROPERTY_ENTITYPTR), reinterpret_cast<uintptr_t>(&entity));
    EXPECT_EQ(body->GetProperty(PROPERTY_BASEPTR), reinterpret_cast<uintptr_t>(&base));

    // A second owner, or none, asserts and changes nothing.
    Entity& other = *reinterpret_cast<Entity*>(storage[1]);
    // Three different refusals: another entity on a tagged body, null on a tagged phantom, and the
    // very base the body already has. Setting an equal value is refused as well, so a caller
    // cannot simply set a tag again.
    PhysicsProperty::SetEntityPtr(*body, &other);
    PhysicsProperty::SetEntityPtr(*phantom, nullptr);
    PhysicsProperty::SetBasePtr(*body, &base);
    ASSERT_EQ(asserts.reports.size(), test::Reported(3));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "pEntity && !hkObj.HasProperty(PROPERTY_ENTITYPTR)");
        EXPECT_EQ(asserts.reports[2].expression, "pBase && !hkObj.HasProperty(PROPERTY_BASEPTR)");
    }
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(body->GetCollidable()), &entity);
    // The setters look for the property before adding it. Were the duplicate passed on, the kit
    // would report it too.
    EXPECT_EQ(report->reports.size(), 0u) << "the kit never saw a second key";

    // The binding tag is set once, like the others.
    alignas(8) static unsigned char bindingStorage[2][64];
    auto* binding = reinterpret_cast<PhysicsBinding*>(bindingStorage[0]);
    asserts.reports.clear();
    EXPECT_EQ(PhysicsProperty::GetBindingFromCollidable(phantom->GetCollidable()), nullptr);
    PhysicsProperty::SetBindingPtr(*phantom, binding);
    PhysicsProperty::SetBindingPtr(*phantom, reinterpret_cast<PhysicsBinding*>(bindingStorage[1]));
    // The body has no binding yet, so here it is the null alone that fails the check. The property
    // is not added either, and the getter below answers null without a report.
    PhysicsProperty::SetBindingPtr(*body, nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "pBinding && !hkObj.hasProperty(PROPERTY_BINDINGPTR)");
    }
    EXPECT_EQ(PhysicsProperty::GetBindingFromCollidable(phantom->GetCollidable()), binding);
    EXPECT_EQ(PhysicsProperty::GetBindingFromCollidable(body->GetCollidable()), nullptr);
    EXPECT_EQ(PhysicsProperty::GetBindingFromCollidable(&standalone), nullptr);

    // A property that holds null is reported, and answers null.
    RigidBody* nulled = RigidBody::Create(info);
    // Goes round SetEntityPtr, which would not store a null, and writes the zero directly. That
    // gives a property which exists but holds nothing, unlike the untagged body above, whose
    // missing property is passed over in silence.
    nulled->AddProperty(PROPERTY_ENTITYPTR, 0);
    asserts.reports.clear();
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(nulled->GetCollidable()), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "pRet");
    }

    nulled->RemoveReference();
    phantom->RemoveReference();
    body->RemoveReference();
    sphere->RemoveReference();
}

TEST_F(PhysicsPropertyTest, APhantomsEntitiesAreKeptUntilItsOverlapsOrATagChange) {
    alignas(Entity) static unsigned char storage[2][sizeof(Entity)];
    Entity* a = reinterpret_cast<Entity*>(storage[0]);
    Entity* b = reinterpret_cast<Entity*>(storage[1]);
    World* world = new World(WorldCinfo{});
    // Both spheres are fixed, so the overlaps change only when the test moves the phantom. They
    // span x from -0.5 to 0.5 and from 1.5 to 2.5, both inside the phantom's first box of -1 to 3.
    RigidBody* tagged = test::AddSphere(*world, test::Point(0, 0, 0), 0.5f, 0, MOTION_FIXED);
    RigidBody* untagged = test::AddSphere(*world, test::Point(2, 0, 0), 0.5f, 0, MOTION_FIXED);
    PhysicsProperty::SetEntityPtr(*tagged, a);
    auto* phantom = new AabbPhantom(test::Point(-1, -1, -1), test::Point(3, 1, 1));
    ASSERT_TRUE(world->AddPhantom(phantom));
    ASSERT_EQ(phantom->GetNumOverlappingCollidables(), 2);

    PhantomEntityCache cache;
    using List = std::vector<Entity*>;
    // Two collidables overlap but the list has one entry: a body without an entity adds nothing,
    // not even a null.
    EXPECT_EQ(cache.Get(*phantom), List{a});
    const uint64_t stamp = phantom->GetOverlapStamp();
    // Two calls in a row answer the same list object, handed out by reference and not built anew
    // for the caller.
    EXPECT_EQ(&cache.Get(*phantom), &cache.Get(*phantom));
    // The overlaps stay as they were, so the cache cannot go by them alone and has to notice a
    // changed tag too. The same holds for the removal below.
    PhysicsProperty::SetEntityPtr(*untagged, b);  // a tag on a body it holds
    // In the phantom's order.
    const List both = phantom->GetOverlappingCollidable(0) == tagged->GetCollidable() ? List{a, b} : List{b, a};
    EXPECT_EQ(cache.Get(*phantom), both);
    tagged->RemoveProperty(PROPERTY_ENTITYPTR);
    EXPECT_EQ(cache.Get(*phantom), List{b});
    // The box now starts at x = 1, past the first sphere's edge at 0.5, and still holds the
    // second.
    ASSERT_TRUE(phantom->SetAabb(test::Point(1, -1, -1), test::Point(5, 1, 1)));  // leaves the first body
    EXPECT_NE(phantom->GetOverlapStamp(), stamp);
    // The list was already {b}, as the first body had lost its tag, so the entities alone would
    // not show the move. The changed stamp above does.
    EXPECT_EQ(cache.Get(*phantom), List{b});
    // Leaving the world ends the overlaps, and the cache must not go on answering with entities
    // from before.
    world->RemovePhantom(phantom);
    EXPECT_TRUE(cache.Get(*phantom).empty());

    phantom->RemoveReference();
    world->RemoveReference();
}

}  // namespace
