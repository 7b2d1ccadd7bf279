#pragma once

// A flat storage-mesh track for the vehicle tests and benchmark: the grid
// of kitcar.h as a storage mesh, every triangle with one shared material,
// under a bounding-volume tree. The material's flags decide which material
// bits of vehicle words meet it.

#include "physics/collisionfilter.h"
#include "physics/zumaterial.h"
#include "physics/zustoragemeshshape.h"
#include "platform/physics/kitworld.h"
#include "tests/support/kitcar.h"

namespace test {

// The caller holds the creation reference of the tree (which holds the mesh).
inline PhysicsKit::BvTreeShape* MakeStorageTrack(int cells, float cell, int32_t materialType, int32_t materialFlags) {
    const GridTrack grid = MakeGridTrack(cells, cell);
    auto* mesh = new ZuStorageMeshShape();
    mesh->Reserve(int(grid.vertices.size()), int(grid.indices.size() / 3));
    for (const PhysicsKit::Vector4& v : grid.vertices) mesh->AddVertex(v);
    for (size_t i = 0; i < grid.indices.size(); i += 3) mesh->AddTriangle(grid.indices[i], grid.indices[i + 1], grid.indices[i + 2]);
    auto* material = new ZuMaterial(materialType, materialFlags);
    for (size_t t = 0; t < grid.indices.size() / 3; ++t) mesh->SetMaterial(PhysicsKit::ShapeKey(t), material);
    material->RemoveReference();
    auto* tree = new PhysicsKit::BvTreeShape(mesh);
    mesh->RemoveReference();
    return tree;
}

// The track as a fixed body on layer 1 with no entity, added to the world;
// the caller removes it and drops the creation reference.
inline PhysicsKit::RigidBody* AddStorageTrack(PhysicsKit::World* world, int cells, float cell, int32_t materialType,
                                              int32_t materialFlags) {
    PhysicsKit::BvTreeShape* tree = MakeStorageTrack(cells, cell, materialType, materialFlags);
    PhysicsKit::RigidBodyCinfo ground;
    ground.shape = tree;
    ground.motionType = PhysicsKit::MOTION_FIXED;
    ground.collisionFilterInfo = CollisionFilter::MakeFilterInfo(1, 0, 0);
    PhysicsKit::RigidBody* track = PhysicsKit::RigidBody::Create(ground);
    tree->RemoveReference();
    world->AddEntity(track);
    return track;
}

}  // namespace test
