#pragma once

// Small scenes for the physics kit tests: a world, a ground box, bodies by
// shape and motion type, and a two-triangle mesh.

#include "platform/physics/kitworld.h"

namespace test {

using namespace PhysicsKit;

inline Vector4 Point(float x, float y, float z) { return {x, y, z, 1.0f}; }

// Creates a body of `shape` (the body holds its own reference) and adds it.
inline RigidBody* AddBody(World& world, const Shape* shape, const Vector4& position,
                          MotionType motion = MOTION_DYNAMIC, uint32_t word = 0) {
    RigidBodyCinfo info;
    info.shape = shape;
    info.position = position;
    info.motionType = motion;
    info.collisionFilterInfo = word;
    RigidBody* body = RigidBody::Create(info);
    if (body == nullptr) return nullptr;
    world.AddEntity(body);
    body->RemoveReference();  // the world holds it
    return body;
}

// A fixed box 40 x 1 x 40 whose top face is at y = 0.
inline RigidBody* AddGround(World& world, uint32_t word = 0) {
    BoxShape* box = new BoxShape({20.0f, 0.45f, 20.0f}, 0.05f);
    RigidBody* ground = AddBody(world, box, Point(0, -0.5f, 0), MOTION_FIXED, word);
    box->RemoveReference();
    return ground;
}

inline RigidBody* AddSphere(World& world, const Vector4& position, float radius = 0.5f,
                            uint32_t word = 0, MotionType motion = MOTION_DYNAMIC) {
    SphereShape* sphere = new SphereShape(radius);
    RigidBody* body = AddBody(world, sphere, position, motion, word);
    sphere->RemoveReference();
    return body;
}

// Two triangles on y = 0 that meet along x = 0: key 0 left of it (holds the
// point (-1, 0, -2)), key 1 right of it (holds (1, 0, 2)).
inline MeshShape* MakeTwoTriangleMesh() {
    MeshShape* mesh = new MeshShape();
    mesh->AddVertex(Point(-4, 0, -4));
    mesh->AddVertex(Point(0, 0, -4));
    mesh->AddVertex(Point(0, 0, 4));
    mesh->AddVertex(Point(-4, 0, 4));
    mesh->AddVertex(Point(4, 0, -4));
    mesh->AddVertex(Point(4, 0, 4));
    mesh->AddTriangle(0, 2, 1);  // left: (-4,-4) (0,4) (0,-4)
    mesh->AddTriangle(1, 2, 5);  // right: (0,-4) (0,4) (4,4)
    return mesh;
}

}  // namespace test
