// Powered joints over Bullet's hinge and cone-twist motors, box and capsule
// mass properties, skeleton poses, bone mapping and the posed body set.
#include "platform/physics/kitragdoll.h"

#include <algorithm>
#include <cmath>

#include "platform/physics/kitinternal.h"

namespace PhysicsKit {

namespace {

// Bullet's motors take impulses: forces act over one step of the 60 Hz tick.
constexpr float kMotorStep = 1.0f / 60.0f;

float MotorImpulse(const BlendingMotor& motor) {
    return std::min(motor.maxForce, 3.0e38f) * kMotorStep;
}

QsTransform BodyTransform(const RigidBody& body) {
    QsTransform t;
    t.translation = body.GetPosition();
    t.translation.w = 0.0f;
    t.rotation = body.GetRotation();
    return t;
}

}  // namespace

// Built by code only, never read from data: no records of their own.
const ClassInfo PoweredHingeConstraint::s_class = {"PoweredHingeConstraint", &Constraint::s_class};
const ClassInfo PoweredRagdollConstraint::s_class = {"PoweredRagdollConstraint", &Constraint::s_class};

PoweredHingeConstraint::PoweredHingeConstraint(const LimitedHingeCinfo& info, const BlendingMotor& motor)
    : Constraint(info.entityA, info.entityB), m_info(info), m_motor(motor) {}

void PoweredHingeConstraint::SetMotorActive(bool active) {
    m_motorActive = active;
    ApplyMotor();
}

bool PoweredHingeConstraint::SetMotorTargetPosition(float angle) {
    KIT_CHECK(std::isfinite(angle), false, kReportNotFinite);
    m_motor.targetPosition = angle;
    ApplyMotor();
    return true;
}

btTypedConstraint* PoweredHingeConstraint::CreateBulletConstraint() {
    btRigidBody* a = GetEntityA()->GetBulletBody();
    btRigidBody* b = GetEntityB()->GetBulletBody();
    if (a == nullptr || b == nullptr) return nullptr;
    return MakeBulletHinge(*a, *b, m_info);
}

void PoweredHingeConstraint::ApplyMotor() {
    auto* hinge = static_cast<btHingeConstraint*>(GetBulletConstraint());
    if (hinge == nullptr) return;
    if (!m_motorActive) {
        hinge->enableMotor(false);
        return;
    }
    // The spring closes the gap within a step scaled by its softness; the
    // damping slows the approach.
    hinge->enableAngularMotor(true, 0.0f, MotorImpulse(m_motor));
    hinge->setMotorTarget(m_motor.targetPosition, kMotorStep);
}

PoweredRagdollConstraint::PoweredRagdollConstraint(const RagdollCinfo& info, const BlendingMotor& twist,
                                                   const BlendingMotor& cone, const BlendingMotor& plane)
    : Constraint(info.entityA, info.entityB), m_info(info), m_motors{twist, cone, plane} {}

bool PoweredRagdollConstraint::SetTargetFromRelativeFrame(const Rotation& bodyAInBodyB) {
    const Quaternion q = QuaternionFromRotation(bodyAInBodyB);
    KIT_CHECK(q.IsFinite(), false, kReportNotFinite);
    m_target = q;
    ApplyMotor();
    return true;
}

btTypedConstraint* PoweredRagdollConstraint::CreateBulletConstraint() {
    btRigidBody* a = GetEntityA()->GetBulletBody();
    btRigidBody* b = GetEntityB()->GetBulletBody();
    if (a == nullptr || b == nullptr) return nullptr;
    btConeTwistConstraint* joint = MakeBulletRagdollJoint(*a, *b, m_info);
    joint->setMaxMotorImpulse(std::max({MotorImpulse(m_motors[0]), MotorImpulse(m_motors[1]), MotorImpulse(m_motors[2])}));
    joint->enableMotor(true);
    joint->setMotorTarget(ToBt(m_target));
    return joint;
}

void PoweredRagdollConstraint::ApplyMotor() {
    auto* joint = static_cast<btConeTwistConstraint*>(GetBulletConstraint());
    if (joint == nullptr) return;
    joint->setMotorTarget(ToBt(m_target));
}

// ---- mass properties ----

namespace {

void SetDiagonal(Rotation& r, float xx, float yy, float zz) {
    r.col[0] = {xx, 0, 0};
    r.col[1] = {0, yy, 0};
    r.col[2] = {0, 0, zz};
}

}  // namespace

bool ComputeBoxMassProperties(const Vector4& h, float mass, MassProperties& out) {
    KIT_CHECK(std::isfinite(mass) && mass > 0.0f, false, kReportBadArgument);
    KIT_CHECK(h.IsFinite3() && h.x >= 0.0f && h.y >= 0.0f && h.z >= 0.0f, false, kReportBadArgument);
    const float k = mass / 3.0f;
    out.mass = mass;
    out.volume = 8.0f * h.x * h.y * h.z;
    out.centerOfMass = {};
    SetDiagonal(out.inertiaTensor, k * (h.y * h.y + h.z * h.z), k * (h.x * h.x + h.z * h.z),
                k * (h.x * h.x + h.y * h.y));
    return true;
}

bool ComputeCapsuleMassProperties(const Vector4& a, const Vector4& b, float radius, float mass,
                                  MassProperties& out) {
    KIT_CHECK(std::isfinite(mass) && mass > 0.0f, false, kReportBadArgument);
    KIT_CHECK(a.IsFinite3() && b.IsFinite3() && std::isfinite(radius) && radius >= 0.0f, false,
              kReportBadArgument);
    const double pi = 3.14159265358979323846;
    const Vector4 axis = b - a;
    const double h = axis.Length3(), r = radius;
    const double cylinder = pi * r * r * h, sphere = 4.0 / 3.0 * pi * r * r * r;
    const double volume = cylinder + sphere;
    KIT_CHECK(volume > 0.0, false, kReportBadArgument);
    const double mc = mass * cylinder / volume, ms = mass * sphere / volume;
    const double along = mc * r * r / 2.0 + ms * 2.0 * r * r / 5.0;
    // Each hemisphere's centre of mass lies 3r/8 beyond its end of the cylinder.
    const double across = mc * (h * h / 12.0 + r * r / 4.0) + ms * (2.0 * r * r / 5.0 + h * h / 4.0 + 3.0 * h * r / 8.0);
    const Vector4 d = h > 0.0 ? axis * float(1.0 / h) : Vector4{0, 1, 0};
    const float dv[3] = {d.x, d.y, d.z};
    for (int c = 0; c < 3; ++c) {
        float v[3];
        for (int row = 0; row < 3; ++row) {
            v[row] = float((row == c ? across : 0.0) + (along - across) * dv[row] * dv[c]);
        }
        out.inertiaTensor.col[c] = {v[0], v[1], v[2], 0.0f};
    }
    out.mass = mass;
    out.volume = float(volume);
    out.centerOfMass = (a + b) * 0.5f;
    out.centerOfMass.w = 0.0f;
    return true;
}

// ---- skeletons ----

namespace {

bool ParentsInOrder(const std::vector<int16_t>& parents) {
    for (size_t i = 0; i < parents.size(); ++i) {
        if (parents[i] < -1 || parents[i] >= int(i)) return false;
    }
    return true;
}

}  // namespace

SkeletonHierarchy::SkeletonHierarchy(const std::vector<int16_t>& parents) {
    KIT_CHECK(ParentsInOrder(parents), , kReportBadArgument);
    m_parents = parents;
}

Skeleton::Skeleton(const SkeletonHierarchy& hierarchy, const std::vector<QsTransform>& localPose)
    : m_hierarchy(hierarchy), m_local(size_t(hierarchy.GetBoneCount())) {
    KIT_CHECK(localPose.size() == m_local.size(), , kReportBadArgument);
    m_local = localPose;
}

void Skeleton::GetPoseInWorld(std::vector<QsTransform>& out) const {
    const std::vector<int16_t>& parents = m_hierarchy.GetParents();
    out.resize(m_local.size());
    for (size_t i = 0; i < m_local.size(); ++i) {
        out[i] = parents[i] < 0 ? m_local[i] : out[size_t(parents[i])].Compose(m_local[i]);
    }
}

bool Skeleton::SetPoseInWorld(const std::vector<QsTransform>& world) {
    KIT_CHECK(world.size() == m_local.size(), false, kReportBadArgument);
    const std::vector<int16_t>& parents = m_hierarchy.GetParents();
    for (size_t i = 0; i < m_local.size(); ++i) {
        m_local[i] = parents[i] < 0 ? world[i] : world[size_t(parents[i])].Inverse().Compose(world[i]);
    }
    return true;
}

// ---- bone mapping ----

int LoToHiBoneMapper::GetHighBone(int low) const {
    return low >= 0 && size_t(low) < m_map.size() ? m_map[size_t(low)] : -1;
}

int LoToHiBoneMapper::GetLowBone(int high) const {
    const auto it = std::find(m_map.begin(), m_map.end(), high);
    return it == m_map.end() ? -1 : int(it - m_map.begin());
}

bool LoToHiBoneMapper::MapHiToLo(const Skeleton& high, Skeleton& low, std::vector<QsTransform>& scratch) const {
    const int highCount = high.GetHierarchy().GetBoneCount();
    KIT_CHECK(low.GetHierarchy().GetBoneCount() == int(m_map.size()), false, kReportBadArgument);
    for (int h : m_map) KIT_CHECK(h >= 0 && h < highCount, false, kReportBadArgument);
    high.GetPoseInWorld(scratch);
    // The low pose in world, taken bone by bone into the low skeleton's frames.
    const std::vector<int16_t>& parents = low.GetHierarchy().GetParents();
    std::vector<QsTransform>& local = low.GetPose();
    for (size_t i = 0; i < m_map.size(); ++i) {
        const QsTransform& world = scratch[size_t(m_map[i])];
        local[i] = parents[i] < 0 ? world : scratch[size_t(m_map[size_t(parents[i])])].Inverse().Compose(world);
    }
    return true;
}

bool LoToHiBoneMapper::MapLoToHi(const Skeleton& low, Skeleton& high, std::vector<QsTransform>& scratch) const {
    const int highCount = high.GetHierarchy().GetBoneCount();
    KIT_CHECK(low.GetHierarchy().GetBoneCount() == int(m_map.size()), false, kReportBadArgument);
    for (int h : m_map) KIT_CHECK(h >= 0 && h < highCount, false, kReportBadArgument);
    // scratch: the low world pose, then the high world pose after it.
    low.GetPoseInWorld(scratch);
    const size_t lowCount = scratch.size();
    scratch.resize(lowCount + size_t(highCount));
    const std::vector<int16_t>& parents = high.GetHierarchy().GetParents();
    std::vector<QsTransform>& local = high.GetPose();
    for (int j = 0; j < highCount; ++j) {
        const int lo = GetLowBone(j);
        QsTransform& world = scratch[lowCount + size_t(j)];
        const int p = parents[size_t(j)];
        const QsTransform parentWorld = p < 0 ? QsTransform{} : scratch[lowCount + size_t(p)];
        if (lo < 0) {
            world = p < 0 ? local[size_t(j)] : parentWorld.Compose(local[size_t(j)]);
        } else {
            world = scratch[size_t(lo)];
            local[size_t(j)] = p < 0 ? world : parentWorld.Inverse().Compose(world);
        }
    }
    scratch.resize(lowCount);
    return true;
}

// ---- the posed body set ----

BlendedRagdoll::BlendedRagdoll(const BlendedRagdollCinfo& info) {
    const int n = std::max(info.numBodies, 0);
    if (info.bodies != nullptr) m_bodies.assign(info.bodies, info.bodies + n);
    if (info.constraints != nullptr) m_constraints.assign(info.constraints, info.constraints + std::max(info.numConstraints, 0));
    m_boneInBody.resize(m_bodies.size());
    if (info.boneInBody != nullptr) std::copy(info.boneInBody, info.boneInBody + m_bodies.size(), m_boneInBody.begin());
    m_gains.resize(m_bodies.size());
    if (info.gains != nullptr) std::copy(info.gains, info.gains + m_bodies.size(), m_gains.begin());
}

bool BlendedRagdoll::SetBodiesToPose(const Skeleton& skeleton, std::vector<QsTransform>& scratch) {
    KIT_CHECK(skeleton.GetHierarchy().GetBoneCount() == GetNumBodies(), false, kReportBadArgument);
    skeleton.GetPoseInWorld(scratch);
    for (size_t i = 0; i < m_bodies.size(); ++i) {
        const QsTransform body = scratch[i].Compose(m_boneInBody[i].Inverse());
        m_bodies[i]->SetPositionAndRotation(body.translation, body.rotation);
        m_bodies[i]->SetLinearVelocity({});
        m_bodies[i]->SetAngularVelocity({});
    }
    return true;
}

bool BlendedRagdoll::GetPoseFromBodies(Skeleton& skeleton, std::vector<QsTransform>& scratch) const {
    KIT_CHECK(skeleton.GetHierarchy().GetBoneCount() == GetNumBodies(), false, kReportBadArgument);
    scratch.resize(m_bodies.size());
    for (size_t i = 0; i < m_bodies.size(); ++i) scratch[i] = BodyTransform(*m_bodies[i]).Compose(m_boneInBody[i]);
    return skeleton.SetPoseInWorld(scratch);
}

bool BlendedRagdoll::DriveToPose(const Skeleton& skeleton, float invDeltaTime, std::vector<QsTransform>& scratch) {
    KIT_CHECK(skeleton.GetHierarchy().GetBoneCount() == GetNumBodies(), false, kReportBadArgument);
    KIT_CHECK(std::isfinite(invDeltaTime) && invDeltaTime > 0.0f, false, kReportBadArgument);
    skeleton.GetPoseInWorld(scratch);
    for (size_t i = 0; i < m_bodies.size(); ++i) {
        RigidBody& body = *m_bodies[i];
        if (body.GetMotionType() == MOTION_FIXED) continue;
        const float linearGain = std::clamp(m_gains[i].gains[0], 0.0f, 1.0f);
        const float angularGain = std::clamp(m_gains[i].gains[1], 0.0f, 1.0f);
        if (linearGain <= 0.0f && angularGain <= 0.0f) continue;  // limp: the body is left to the world
        const Vector4 v0 = body.GetLinearVelocity(), w0 = body.GetAngularVelocity();
        const QsTransform target = scratch[i].Compose(m_boneInBody[i].Inverse());
        if (!body.ApplyHardKeyFrame(target.translation, target.rotation, invDeltaTime)) continue;
        const Vector4 v1 = body.GetLinearVelocity(), w1 = body.GetAngularVelocity();
        body.SetLinearVelocity(v0 + (v1 - v0) * linearGain);
        body.SetAngularVelocity(w0 + (w1 - w0) * angularGain);
    }
    return true;
}

}  // namespace PhysicsKit
