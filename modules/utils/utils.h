#pragma once

// Small geometry and physics helpers that several gameplay areas share: the
// first contact of two moving spheres, a segment against a box, the launch
// velocity of a ballistic throw, extra gravity for bodies that fly under
// their own, and the one collision-layer pair the level turns off. All
// vectors have y up. Main thread only.

#include "platform/physics/kitmath.h"
#include "vandre/src/qvvector.h"

namespace PhysicsKit {
class RigidBody;
}

// Gravity of thrown and fired objects, metres per second squared along -y.
inline constexpr float kWeaponGravity = 9.8f;

// The first time (in the velocities' unit) at which spheres A and B touch;
// false when they never do. Touching now gives time 0.
bool SweptSpheresFirstContact(const QvV3d& positionA, const QvV3d& positionB, const QvV3d& velocityA,
                              const QvV3d& velocityB, float radiusA, float radiusB, float& time);

// Where the segment meets the plane n.x + distance = 0, as a parameter along
// start -> end; -1 when the segment is parallel to the plane.
float SegmentPlaneParameter(const QvV3d& start, const QvV3d& end, const QvV3d& normal, float distance);

// Whether the segment crosses a face of the box strictly inside the face; the
// maximum corner comes first. A segment wholly inside the box, or one that
// touches a face only along its edges or at its end points, does not count.
bool SegmentIntersectsBox(const QvV3d& start, const QvV3d& end, const QvV3d& maximum, const QvV3d& minimum);

// The launch velocity (x, y, z, 0) that carries a body over `displacement`
// under gravity at the given horizontal speed. With no flight time (no
// horizontal distance, or a speed not above 0) it is the straight-up
// velocity that reaches max(D.y, 0), reported once; the result is always
// finite.
void ComputeLaunchVelocity(const QvV3d& displacement, PhysicsKit::Vector4& velocity, float horizontalSpeed);
void ComputeLaunchVelocityBetween(const QvV3d& from, const QvV3d& to, PhysicsKit::Vector4& velocity,
                                  float horizontalSpeed);

// The rotation that turns a body's local +z onto the direction (normalised
// here), for bodies launched along it; false when the direction lies along z
// (its axis within 0.001 of zero) or is zero: the body keeps its rotation.
bool LaunchRotation(const QvV3d& direction, PhysicsKit::Quaternion& rotation);

// Adds scale x -9.8 x the game frame time to the body's vertical velocity
// (waking it); a velocity that would not be finite is not written.
void ApplyExtraGravity(PhysicsKit::RigidBody* body, float scale);

// Turns off collisions between layers 4 and 18 in the physics manager's
// filter; nothing without a manager or a layer filter. The level services
// call it once as they start.
void DisableLevelCollisionPair();
