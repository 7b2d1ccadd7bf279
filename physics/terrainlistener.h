#pragma once

// Hears the contacts of the level's terrain bodies, so each contact feels the
// triangle it touched: when a contact point appears on storage-mesh terrain,
// the touched triangle's material scales the contact's friction by
// sqrt(GetMaterialFriction) and its restitution by sqrt(GetMaterialRestitution).
// The physics manager owns the one listener; physics resources attach it to
// each terrain body and detach it before the body goes.
//
// Main thread only (called inside the world's step). Every check asserts and
// goes on; a key that is invalid or not below the material count leaves the
// contact unchanged.

#include "platform/physics/kitworld.h"

class ZuStorageMeshShape;

class TerrainListener : public PhysicsKit::CollisionListener {
public:
    void ContactPointAdded(PhysicsKit::ContactPointAddedEvent& event) override;
    // Whether the body's shape is a bounding-volume tree over a storage mesh.
    virtual bool IsStorageMeshTerrain(const PhysicsKit::RigidBody* entity) const;

    void Attach(PhysicsKit::RigidBody* body);
    void Detach(PhysicsKit::RigidBody* body);
};

// The storage mesh under a bounding-volume tree shape, or null for any other
// shape (the surface lookups and the listener share it).
const ZuStorageMeshShape* GetStorageMesh(const PhysicsKit::Shape* shape);
