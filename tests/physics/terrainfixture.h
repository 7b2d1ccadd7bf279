#pragma once

// A small storage-mesh terrain for the physics layer's tests: two triangles
// on y = 0 meeting along x = 0 (key 0 holds (-1, 0, -2), key 1 holds
// (1, 0, 2)), each with a material of its own, under a bounding-volume tree.

#include <cstdint>

#include "physics/zumaterial.h"
#include "physics/zustoragemeshshape.h"
#include "tests/platform/physics/kitscene.h"

namespace test {

// The caller holds the creation reference.
inline ZuStorageMeshShape* MakeTwoTriangleTerrain(int32_t flags0 = 0x10, int32_t flags1 = 0x08) {
    auto* mesh = new ZuStorageMeshShape();
    for (const Vector4& v : {Point(-4, 0, -4), Point(0, 0, -4), Point(0, 0, 4), Point(-4, 0, 4), Point(4, 0, -4),
                             Point(4, 0, 4)})
        mesh->AddVertex(v);
    mesh->AddTriangle(0, 2, 1);
    mesh->AddTriangle(1, 2, 5);
    auto* m0 = new ZuMaterial(7, flags0);
    auto* m1 = new ZuMaterial(3, flags1);
    mesh->SetMaterial(0, m0);
    mesh->SetMaterial(1, m1);
    m0->RemoveReference();
    m1->RemoveReference();
    return mesh;
}

// A fixed terrain body over the mesh (the tree and the body hold their own
// references).
inline RigidBody* AddTerrain(World& world, ZuStorageMeshShape* mesh, uint32_t word) {
    auto* tree = new BvTreeShape(mesh);
    RigidBody* body = AddBody(world, tree, Point(0, 0, 0), MOTION_FIXED, word);
    tree->RemoveReference();
    return body;
}

}  // namespace test
