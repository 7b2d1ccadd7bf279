#pragma once

// Drawing of kit shapes and collidables with the debug-draw primitives. In
// this form nothing is drawn: each request is recorded for the frame, in
// order, so the debug drawing of queries can be read back; the frame's
// debug-draw reset (ClearPhysicsDebugDraw) forgets them. Requests are dropped
// while debug drawing (system flag 0) is off.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "platform/physics/kitquery.h"

// A shape under a transform (null: identity); a null shape draws nothing.
void DebugDrawShape(const PhysicsKit::Shape* shape, uint8_t red, uint8_t green, uint8_t blue,
                    const PhysicsKit::Transform* transform = nullptr);
// The collidable's shape under the collidable's transform.
void DebugDrawCollidable(const PhysicsKit::Collidable* collidable, uint8_t red, uint8_t green, uint8_t blue);

struct PhysicsDebugDrawRecord {
    const PhysicsKit::Shape* shape;            // DebugDrawShape
    const PhysicsKit::Collidable* collidable;  // DebugDrawCollidable
    PhysicsKit::Transform transform;
    uint8_t red, green, blue;
};
const std::vector<PhysicsDebugDrawRecord>& GetPhysicsDebugDrawRecords();
void ClearPhysicsDebugDraw();
