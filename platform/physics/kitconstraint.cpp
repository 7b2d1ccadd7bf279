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
    // A zero twist axis cannot be normalised, so the body's own x axis stands in.
    if (x.length2() <= 0.0f) x = btVector3(1, 0, 0);
    x.normalize();
    // Takes away the part of the plane axis that lies along x, which works only because x has unit
    // length by now. For x = (1, 0, 0) and a plane axis of (1, 1, 0) this leaves (0, 1, 0).
    btVector3 y = ToBt(plane) - x * x.dot(ToBt(plane));
    // Almost nothing is left when the plane axis is zero or parallel to the twist axis. Any
    // direction at right angles to x then serves, and btPlaneSpace1 finds one.
    if (y.length2() <= 1e-12f) {
        btVector3 unused;
        btPlaneSpace1(x, y, unused);
    }
    y.normalize();
    const btVector3 z = x.cross(y);
    // btMatrix3x3 takes its numbers row by row, so this order makes x, y and z the columns, and
    // the frame turns its local x axis into the twist axis.
    btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, ToBt(pivot));
}

}  // namespace

// The caller owns the new hinge. It holds references to both bodies, which must outlive it; the
// entities named in `info` are not looked at.
btHingeConstraint* MakeBulletHinge(btRigidBody& a, btRigidBody& b, const LimitedHingeCinfo& info) {
    auto* hinge = new btHingeConstraint(a, b, ToBt(info.pivotA), ToBt(info.pivotB), ToBt(info.axisA), ToBt(info.axisB));
    hinge->setLimit(info.minAngle, info.maxAngle);
    return hinge;
}

btConeTwistConstraint* MakeBulletRagdollJoint(btRigidBody& a, btRigidBody& b, const RagdollCinfo& info) {
    // Bullet's cone-twist joint twists about the x axis of its frames, which is why JointFrame
    // puts the twist axis there.
    auto* joint = new btConeTwistConstraint(a, b, JointFrame(info.pivotA, info.twistAxisA, info.planeAxisA),
                                            JointFrame(info.pivotB, info.twistAxisB, info.planeAxisB));
    // Bullet's cone is symmetric: its swings take the widest of the ranges.
    const float plane = std::max(std::fabs(info.planeMinAngle), std::fabs(info.planeMaxAngle));
    // A range of -0.4 to 0.9 becomes 0.9 to either side, so no angle within the given range is cut
    // off, though -0.9 is allowed as well.
    const float twist = std::max(std::fabs(info.twistMinAngle), std::fabs(info.twistMaxAngle));
    joint->setLimit(info.coneMaxAngle, plane, twist);
    return joint;
}

LimitedHingeConstraint::LimitedHingeConstraint(const LimitedHingeCinfo& info)
    : Constraint(info.entityA, info.entityB), m_info(info) {}

void LimitedHingeConstraint::GetCinfo(LimitedHingeCinfo& info) const {
    // The copy comes first and the entities after it, so that those held by the base class win
    // over the ones stored at construction.
    info = m_info;
    info.entityA = GetEntityA();
    info.entityB = GetEntityB();
}

btTypedConstraint* LimitedHingeConstraint::CreateBulletConstraint() {
    btRigidBody* a = GetEntityA()->GetBulletBody();
    btRigidBody* b = GetEntityB()->GetBulletBody();
    // Tested before anything is allocated; a null result means that there is no joint, as one of
    // the entities has no Bullet body.
    if (a == nullptr || b == nullptr) return nullptr;
    btHingeConstraint* hinge = MakeBulletHinge(*a, *b, m_info);
    if (m_info.maxFrictionTorque > 0.0f) {
        // A motor with a target speed of 0 resists turning up to its largest impulse, which acts
        // as friction. A torque of 30 gives 30 / 60 = 0.5 per step.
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
    btConeTwistConstraint* joint = MakeBulletRagdollJoint(*a, *b, m_info);
    if (m_info.maxFrictionTorque > 0.0f) joint->setDamping(m_info.maxFrictionTorque * kFrictionStep);
    return joint;
}

// Built by code only, never read from data: no record of its own.
const ClassInfo GenericConstraint::s_class = {"GenericConstraint", &Constraint::s_class};

GenericConstraint::GenericConstraint(RigidBody* entityA, RigidBody* entityB) : Constraint(entityA, entityB) {}

// Overwrites parameters that the construction kit has laid down; it cannot add any. After one
// basis there are three, so index 1 with count 2 fits and count 3 is refused.
bool GenericConstraint::SetParameters(int index, int count, const Vector4* values) {
    KIT_CHECK(values != nullptr && index >= 0 && count >= 0 && size_t(index) + size_t(count) <= m_parameters.size(),
              false, kReportBadArgument);
    // All values are tested before the first is copied, so a refused call changes nothing.
    for (int i = 0; i < count; ++i) {
        KIT_CHECK(values[i].IsFinite3(), false, kReportNotFinite);
    }
    std::copy(values, values + count, m_parameters.begin() + index);
    ApplyToBullet();
    return true;
}

namespace {

// Reads three successive parameters as the columns of a basis. An index of -1, the mark of a basis
// never set, gives the identity.
btMatrix3x3 BasisOf(const std::vector<Vector4>& parameters, int index) {
    if (index < 0 || size_t(index) + 3 > parameters.size()) return btMatrix3x3::getIdentity();
    const btVector3 x = ToBt(parameters[size_t(index)]);
    const btVector3 y = ToBt(parameters[size_t(index) + 1]);
    const btVector3 z = ToBt(parameters[size_t(index) + 2]);
    return btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
}

}  // namespace

btTypedConstraint* GenericConstraint::CreateBulletConstraint() {
    btRigidBody* a = GetEntityA()->GetBulletBody();
    btRigidBody* b = GetEntityB()->GetBulletBody();
    if (a == nullptr || b == nullptr) return nullptr;
    // Both frames sit at their body's origin. No pivot is needed, because the linear axes are left
    // free below and the joint limits rotation only.
    const btTransform frameA(BasisOf(m_parameters, m_basisA), btVector3(0, 0, 0));
    const btTransform frameB(BasisOf(m_parameters, m_basisB), btVector3(0, 0, 0));
    auto* joint = new btGeneric6DofConstraint(*a, *b, frameA, frameB, true);
    // Lower above upper leaves an axis free.
    joint->setLinearLowerLimit(btVector3(1, 1, 1));
    joint->setLinearUpperLimit(btVector3(-1, -1, -1));
    // The angular axes start free too, and each stored limit closes one. A limit of -0.5 to 0.5 on
    // axis 0 gives lower (-0.5, 1, 1) and upper (0.5, -1, -1). If an axis is listed twice, the
    // later entry counts.
    btVector3 lower(1, 1, 1), upper(-1, -1, -1);
    for (const AngularLimit& limit : m_limits) {
        lower[limit.axis] = limit.min;
        upper[limit.axis] = limit.max;
    }
    joint->setAngularLowerLimit(lower);
    joint->setAngularUpperLimit(upper);
    return joint;
}

void GenericConstraint::ApplyToBullet() {
    // The cast relies on CreateBulletConstraint making this joint type. Without a joint there is
    // nothing to update, since its creation reads the same parameters.
    auto* joint = static_cast<btGeneric6DofConstraint*>(GetBulletConstraint());
    if (joint == nullptr) return;
    joint->setFrames(btTransform(BasisOf(m_parameters, m_basisA), btVector3(0, 0, 0)),
                     btTransform(BasisOf(m_parameters, m_basisB), btVector3(0, 0, 0)));
}

// Starts a description from nothing: the calls up to End fill in this constraint. Passing null
// leaves the kit without a target, and the other calls then have no effect.
void ConstraintConstructionKit::Begin(GenericConstraint* constraint) {
    m_constraint = constraint;
    if (m_constraint == nullptr) return;
    m_constraint->m_parameters.clear();
    m_constraint->m_limits.clear();
    m_constraint->m_basisA = m_constraint->m_basisB = -1;
}

// Returns where the basis starts among the parameters, which is the index SetParameters takes to
// change it later. The first basis gives 0, the second 3.
int ConstraintConstructionKit::AddBasis(const Vector4& x, const Vector4& y, const Vector4& z) {
    KIT_CHECK(m_constraint != nullptr, -1, kReportNullObject);
    const int index = int(m_constraint->m_parameters.size());
    m_constraint->m_parameters.insert(m_constraint->m_parameters.end(), {x, y, z});
    return index;
}

int ConstraintConstructionKit::SetAngularBasisA(const Vector4& x, const Vector4& y, const Vector4& z) {
    const int index = AddBasis(x, y, z);
    // AddBasis gives -1 when Begin has set no constraint, so this test also guards the pointer.
    if (index >= 0) m_constraint->m_basisA = index;
    return index;
}

int ConstraintConstructionKit::SetAngularBasisB(const Vector4& x, const Vector4& y, const Vector4& z) {
    const int index = AddBasis(x, y, z);
    if (index >= 0) m_constraint->m_basisB = index;
    return index;
}

void ConstraintConstructionKit::SetAngularLimit(int axis, float min, float max) {
    KIT_CHECK(m_constraint != nullptr, , kReportNullObject);
    // A minimum above the maximum would mean a free axis to Bullet, the opposite of a limit. A NaN
    // fails the comparison as well.
    KIT_CHECK(axis >= 0 && axis < 3 && min <= max, , kReportBadArgument);
    m_constraint->m_limits.push_back({axis, min, max});
}

void ConstraintConstructionKit::End() {
    if (m_constraint != nullptr) m_constraint->ApplyToBullet();
    // Letting go of the constraint means that further calls are refused until the next Begin.
    m_constraint = nullptr;
}

}  // namespace PhysicsKit
