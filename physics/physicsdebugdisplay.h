#pragma once

// Drawing of kit shapes, collidables, phantoms and query hits with the
// debug-draw primitives, into the frame's debug-draw queues (which drop what
// does not fit and ignore everything while debug drawing, system flag 0, is
// off). Colours derived from an address keep each object's colour from
// frame to frame. Main thread only.
//
// The Final build draws nothing: there every call is an empty inline, so
// the queries that draw their hits in development builds carry no code for
// it.

#include <cstdint>

#include "platform/physics/kitquery.h"

namespace PhysicsKit {
class Phantom;
}

#if !defined(HALDEN_FINAL)

// A shape under a transform (null: identity); a null shape draws nothing.
// By the shape's exact class: transform shapes recurse with the product of
// the transforms; spheres and capsules are ellipsoids; boxes are wire boxes
// of their full size; triangles one triangle. Otherwise by class: a bv shape
// draws its child, a bv tree its collection, a collection each child by key,
// a convex vertices shape its hull's triangles; anything else a 0.5
// ellipsoid at the transform's translation.
void DebugDrawShape(const PhysicsKit::Shape* shape, uint8_t red, uint8_t green, uint8_t blue,
                    const PhysicsKit::Transform* transform = nullptr);
// The collidable's shape under the collidable's transform.
void DebugDrawCollidable(const PhysicsKit::Collidable* collidable, uint8_t red, uint8_t green, uint8_t blue);
// As DebugDrawCollidable; with a key other than kInvalidShapeKey and a
// collection shape only the key's child (assertion "shape" when the
// collection gives none: nothing is drawn).
void DebugDrawCollidableKey(const PhysicsKit::Collidable* collidable, PhysicsKit::ShapeKey key, uint8_t red,
                            uint8_t green, uint8_t blue);
// A box phantom as the wire box between its corners; any other through its
// collidable.
void DebugDrawPhantom(const PhysicsKit::Phantom* phantom, uint8_t red, uint8_t green, uint8_t blue);
// The physics manager's world: every phantom, every simulated (active and
// inactive) and every fixed body, each in its address colour. Nothing
// without a manager or a world.
void DebugDrawAllPhantoms();
void DebugDrawAllSimulated();
void DebugDrawAllFixed();
// The second body of each collected point or pair, in its hit colour.
void DebugDrawPointHits(const PhysicsKit::AllCdPointCollector& collector);
void DebugDrawPairHits(const PhysicsKit::AllCdBodyPairCollector& collector);

// The colours taken from an object's address: (low byte, next byte, 255)
// and (255, low nibble x 16, the next nibble's bits).
void PhysicsAddressColour(const void* object, uint8_t& red, uint8_t& green, uint8_t& blue);
void PhysicsHitColour(const void* object, uint8_t& red, uint8_t& green, uint8_t& blue);

#else

inline void DebugDrawShape(const PhysicsKit::Shape*, uint8_t, uint8_t, uint8_t, const PhysicsKit::Transform* = nullptr) {}
inline void DebugDrawCollidable(const PhysicsKit::Collidable*, uint8_t, uint8_t, uint8_t) {}
inline void DebugDrawCollidableKey(const PhysicsKit::Collidable*, PhysicsKit::ShapeKey, uint8_t, uint8_t, uint8_t) {}
inline void DebugDrawPhantom(const PhysicsKit::Phantom*, uint8_t, uint8_t, uint8_t) {}
inline void DebugDrawAllPhantoms() {}
inline void DebugDrawAllSimulated() {}
inline void DebugDrawAllFixed() {}
inline void DebugDrawPointHits(const PhysicsKit::AllCdPointCollector&) {}
inline void DebugDrawPairHits(const PhysicsKit::AllCdBodyPairCollector&) {}

#endif
