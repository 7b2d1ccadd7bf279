#pragma once

// The two joint kinds physics data carries: a hinge with an angle range and
// a ragdoll joint (a cone for the twist axis, a plane range and a twist
// range). Both are unpowered; a friction torque resists motion in the joint.
// Pivots and axes are in each body's own frame.
//
// Threads: main thread only. Failures: none at construction; the world
// refuses a joint whose bodies are not in it (kitworld.h).

#include <vector>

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

// A constraint whose rules are written by the construction kit: the angular
// bases of both bodies (three unit axes each, in the body's frame), and
// angle ranges about the axes of those bases. Translation is free. Its
// parameters are a block of vectors that a caller may rewrite while it runs
// (SetParameters), as the kit's index answers name them.
class GenericConstraint : public Constraint {
    PHYSICSKIT_OBJECT(kMemoryClassBaseClass)
public:
    GenericConstraint(RigidBody* entityA, RigidBody* entityB);

    // Writes `count` vectors from `index` on; false (nothing written) when
    // they do not fit the block.
    bool SetParameters(int index, int count, const Vector4* values);
    int GetNumParameters() const { return int(m_parameters.size()); }
    const Vector4& GetParameter(int index) const { return m_parameters[size_t(index)]; }

protected:
    btTypedConstraint* CreateBulletConstraint() override;

private:
    friend class ConstraintConstructionKit;
    struct AngularLimit {
        int axis;
        float min, max;
    };
    void ApplyToBullet();
    std::vector<Vector4> m_parameters;
    int m_basisA = -1;
    int m_basisB = -1;
    std::vector<AngularLimit> m_limits;
};

// Writes the rules of a generic constraint between Begin and End; each
// basis answers the parameter index of its first axis.
class ConstraintConstructionKit {
public:
    void Begin(GenericConstraint* constraint);
    int SetAngularBasisA(const Vector4& x, const Vector4& y, const Vector4& z);
    int SetAngularBasisB(const Vector4& x, const Vector4& y, const Vector4& z);
    // Limits the rotation about basis axis `axis` (0-2) to min .. max radians.
    void SetAngularLimit(int axis, float min, float max);
    void End();

private:
    int AddBasis(const Vector4& x, const Vector4& y, const Vector4& z);
    GenericConstraint* m_constraint = nullptr;
};

}  // namespace PhysicsKit
