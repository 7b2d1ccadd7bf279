#pragma once

// Which entities a sphere touches: every entity whose collision body
// overlaps the sphere, under the world's collision filter, handed one by one
// to a callback, each entity once (an entity of several bodies is not
// repeated). Main thread only, between world steps; the callback must not
// add or remove bodies. Nothing happens without a physics world, without a
// callback, or for a radius that is not a positive finite number.

#include "vandre/src/qvvector.h"

class Entity;

using PhysicsSphereQueryCallback = void (*)(Entity* entity, void* data);

void PhysicsSphereQuery(const QvV3d& centre, float radius, PhysicsSphereQueryCallback callback, void* data);
