#pragma once

// The two joint kinds physics data carries: a hinge with an angle range and
// a ragdoll joint (a cone for the twist axis, a plane range and a twist
// range). Both are unpowered; a friction torque resists motion in the joint.
// Pivots and axes are in each body's own frame.
//
// Threads: main thread only. Failures: none at construction; the world
// refuses a joint whose bodies are not in it (kitworld.h).

#include "platform/physics/kitworld.h"

namespace PhysicsKit {

struct LimitedHingeCinfo {
    RigidBody* entityA = nullptr;
    RigidBody* entityB = nullptr;
    Vector4 pivotA, pivotB;
    Vector4 axisA{1, 0, 0}, axisB{1, 0, 0};
    float minAngle = -3.14159265f;
    float maxAngle = 3.14159265f;
    float maxFrictionTorque = 0.0f;
};

class LimitedHingeConstraint : public Constraint {
    PHYSICSKIT_OBJECT(kMemoryClassBaseClass)
public:
    explicit LimitedHingeConstraint(const LimitedHingeCinfo& info);
    // The values it was built with (the bodies as they are now).
    void GetCinfo(LimitedHingeCinfo& info) const;

protected:
    btTypedConstraint* CreateBulletConstraint() override;

private:
    LimitedHingeCinfo m_info;
};

struct RagdollCinfo {
    RigidBody* entityA = nullptr;
    RigidBody* entityB = nullptr;
    Vector4 pivotA, pivotB;
    Vector4 twistAxisA{1, 0, 0}, twistAxisB{1, 0, 0};
    Vector4 planeAxisA{0, 1, 0}, planeAxisB{0, 1, 0};
    float coneMinAngle = 0.0f;   // unused by the solver beyond its sign; kept for the data
    float coneMaxAngle = 0.5f;
    float planeMinAngle = -0.5f;
    float planeMaxAngle = 0.5f;
    float twistMinAngle = -0.5f;
    float twistMaxAngle = 0.5f;
    float maxFrictionTorque = 0.0f;
};

class RagdollConstraint : public Constraint {
    PHYSICSKIT_OBJECT(kMemoryClassBaseClass)
public:
    explicit RagdollConstraint(const RagdollCinfo& info);
    void GetCinfo(RagdollCinfo& info) const;

protected:
    btTypedConstraint* CreateBulletConstraint() override;

private:
    RagdollCinfo m_info;
};

}  // namespace PhysicsKit
