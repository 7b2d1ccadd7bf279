// The hinge and ragdoll joints over Bullet's hinge and cone-twist constraints.
#include "platform/physics/kitconstraint.h"

#include <algorithm>
#include <cmath>

#include "platform/physics/kitinternal.h"

namespace PhysicsKit {


namespace {

// Bullet's solver takes impulses; the friction torque is applied over one
// step of the game's 60 Hz tick.
constexpr float kFrictionStep = 1.0f / 60.0f;

// A frame in a body whose x axis is the twist axis and y axis the plane axis
// (made orthogonal to it).
btTransform JointFrame(const Vector4& pivot, const Vector4& twist, const Vector4& plane) {
    btVector3 x = ToBt(twist);
    if (x.length2() <= 0.0f) x = btVector3(1, 0, 0);
    x.normalize();
    btVector3 y = ToBt(plane) - x * x.dot(ToBt(plane));
    if (y.length2() <= 1e-12f) {
        btVector3 unused;
        btPlaneSpace1(x, y, unused);
    }
    y.normalize();
    const btVector3 z = x.cross(y);
    btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, ToBt(pivot));
}

}  // namespace

LimitedHingeConstraint::LimitedHingeConstraint(const LimitedHingeCinfo& info)
    : Constraint(info.entityA, info.entityB), m_info(info) {}

void LimitedHingeConstraint::GetCinfo(LimitedHingeCinfo& info) const {
    info = m_info;
    info.entityA = GetEntityA();
    info.entityB = GetEntityB();
}

btTypedConstraint* LimitedHingeConstraint::CreateBulletConstraint() {
    btRigidBody* a = GetEntityA()->GetBulletBody();
    btRigidBody* b = GetEntityB()->GetBulletBody();
    if (a == nullptr || b == nullptr) return nullptr;
    auto* hinge = new btHingeConstraint(*a, *b, ToBt(m_info.pivotA), ToBt(m_info.pivotB),
                                        ToBt(m_info.axisA), ToBt(m_info.axisB));
    hinge->setLimit(m_info.minAngle, m_info.maxAngle);
    if (m_info.maxFrictionTorque > 0.0f) {
        hinge->enableAngularMotor(true, 0.0f, m_info.maxFrictionTorque * kFrictionStep);
    }
    return hinge;
}

RagdollConstraint::RagdollConstraint(const RagdollCinfo& info)
    : Constraint(info.entityA, info.entityB), m_info(info) {}

void RagdollConstraint::GetCinfo(RagdollCinfo& info) const {
    info = m_info;
    info.entityA = GetEntityA();
    info.entityB = GetEntityB();
}

btTypedConstraint* RagdollConstraint::CreateBulletConstraint() {
    btRigidBody* a = GetEntityA()->GetBulletBody();
    btRigidBody* b = GetEntityB()->GetBulletBody();
    if (a == nullptr || b == nullptr) return nullptr;
    auto* joint = new btConeTwistConstraint(
        *a, *b, JointFrame(m_info.pivotA, m_info.twistAxisA, m_info.planeAxisA),
        JointFrame(m_info.pivotB, m_info.twistAxisB, m_info.planeAxisB));
    // Bullet's cone is symmetric: its swings take the widest of the ranges.
    const float plane = std::max(std::fabs(m_info.planeMinAngle), std::fabs(m_info.planeMaxAngle));
    const float twist = std::max(std::fabs(m_info.twistMinAngle), std::fabs(m_info.twistMaxAngle));
    joint->setLimit(m_info.coneMaxAngle, plane, twist);
    if (m_info.maxFrictionTorque > 0.0f) joint->setDamping(m_info.maxFrictionTorque * kFrictionStep);
    return joint;
}

}  // namespace PhysicsKit
