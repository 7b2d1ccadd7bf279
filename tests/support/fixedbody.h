#pragma once

// A fixed body of a shape, placed in the world for an entity's fixture:
// walls, crates and the stand-in bodies of characters.

#include <cstdint>

#include "framework/core/entity/entity.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitworld.h"

namespace test {

// A fixed body of `shape` centred at `at` with the filter word `filter`,
// bound to `owner` when there is one, added to `world`; null when it cannot
// be made. The caller keeps the body's reference and its own on the shape.
inline PhysicsKit::RigidBody* AddFixedBody(PhysicsKit::World* world, const PhysicsKit::Shape* shape, const QvV3d& at,
                                           uint32_t filter, Entity* owner) {
    PhysicsKit::RigidBodyCinfo info;
    info.shape = shape;
    info.position = {at.x, at.y, at.z, 0.0f};
    info.motionType = PhysicsKit::MOTION_FIXED;
    info.collisionFilterInfo = filter;
    PhysicsKit::RigidBody* body = PhysicsKit::RigidBody::Create(info);
    if (body == nullptr) return nullptr;
    if (owner != nullptr) PhysicsProperty::SetEntityPtr(*body, owner);
    world->AddEntity(body);
    return body;
}

}  // namespace test
