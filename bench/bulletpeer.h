#pragma once

// Pieces the physics-backed benchmarks share: the peer's ray callback and the
// allocation count that includes the physics kit's own blocks.

#include <cstdint>

#include <btBulletDynamicsCommon.h>

#include "bench/countingnew.h"
#include "platform/physics/kitbase.h"

namespace bench {

// Bullet's closest hit among the world's rigid bodies: characters' proxies
// and turrets' spheres are phantoms, which the game's sight rays never meet
// either.
struct BodiesOnly : btCollisionWorld::ClosestRayResultCallback {
    BodiesOnly(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return btRigidBody::upcast(static_cast<const btCollisionObject*>(proxy->m_clientObject)) != nullptr;
    }
};

// Heap calls plus the blocks the physics kit took for Bullet.
inline uint64_t HeapAndBulletAllocations() { return HeapCalls() + PhysicsKit::BulletBlocksTaken(); }

}  // namespace bench
