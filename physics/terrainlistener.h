#pragma once

// Hears the contacts of the level's terrain bodies, to give each contact the
// surface of the triangle it touched. The physics manager owns the one
// listener; physics resources attach it to terrain bodies. It changes no
// contact yet. Main thread only (called inside the world's step).

#include "platform/physics/kitworld.h"

class TerrainListener : public PhysicsKit::CollisionListener {
public:
    void ContactPointAdded(PhysicsKit::ContactPointAddedEvent& event) override;
};
