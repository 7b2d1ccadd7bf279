// The entities a sphere touches, over the sphere shape query.
#include "physics/spherequery.h"

#include <cmath>

#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "physics/shapequery.h"

void PhysicsSphereQuery(const QvV3d& centre, float radius, PhysicsSphereQueryCallback callback, void* data) {
    if (callback == nullptr || !(radius > 0.0f) || !std::isfinite(radius)) return;
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    PhysicsKit::World* world = manager != nullptr ? manager->GetWorld() : nullptr;
    if (world == nullptr) return;
    auto* sphere = new PhysicsKit::SphereShape(radius);
    SphereShapeQuery query(sphere);
    sphere->RemoveReference();
    query.SetPosition(centre);
    PhysicsKit::AllCdBodyPairCollector pairs;
    query.Execute(world->GetCollisionInput(), pairs);
    const size_t n = pairs.pairs.size();
    for (size_t i = 0; i < n; ++i) {
        Entity* entity = PhysicsProperty::GetEntityFromCollidable(pairs.pairs[i].collidableB);
        if (entity == nullptr) continue;
        // Bodies are few: an earlier pair of the same entity is found by a walk back.
        bool seen = false;
        for (size_t j = 0; j < i && !seen; ++j)
            seen = PhysicsProperty::GetEntityFromCollidable(pairs.pairs[j].collidableB) == entity;
        if (!seen) callback(entity, data);
    }
}
