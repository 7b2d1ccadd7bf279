#pragma once

// What a jointed character body needs from the kit: powered joints built from
// the two loaded joint kinds, exact mass properties of boxes and capsules,
// skeletons with local and world poses, the mapping of a small physics
// skeleton onto a large animation skeleton, and a set of bodies that can be
// posed, read back and pulled toward a pose.
//
// Threads: main thread only, between world steps. Failures: bad arguments
// raise a report (kitbase.h ReportId) and the call returns its failure value
// with nothing changed.

#include <cstdint>
#include <vector>

#include "platform/physics/kitconstraint.h"
#include "platform/physics/kitvehicle.h"

namespace PhysicsKit {

// ---- motors ----

// A motor that pulls a joint angle toward `targetPosition` like a damped
// spring; the force it may use is capped by `maxForce`.
struct BlendingMotor {
    float targetPosition = 0.0f;
    float inverseSpringConstant = 0.0f;
    float maxForce = 0.0f;
    float damping = 0.0f;
};

// A hinge with its angle range (as loaded) and one motor about the axis.
class PoweredHingeConstraint : public Constraint {
    PHYSICSKIT_OBJECT(kMemoryClassBaseClass)
public:
    PoweredHingeConstraint(const LimitedHingeCinfo& info, const BlendingMotor& motor);
    const BlendingMotor& GetMotor() const { return m_motor; }
    bool IsMotorActive() const { return m_motorActive; }
    void SetMotorActive(bool active);
    // Radians of A about the axis relative to B; refused when not finite.
    bool SetMotorTargetPosition(float angle);

protected:
    btTypedConstraint* CreateBulletConstraint() override;

private:
    void ApplyMotor();
    LimitedHingeCinfo m_info;
    BlendingMotor m_motor;
    bool m_motorActive = true;
};

// A ragdoll joint (as loaded) with three motors: twist, cone and plane. The
// target is the rotation of body A's joint frame relative to body B's.
class PoweredRagdollConstraint : public Constraint {
    PHYSICSKIT_OBJECT(kMemoryClassBaseClass)
public:
    PoweredRagdollConstraint(const RagdollCinfo& info, const BlendingMotor& twist,
                             const BlendingMotor& cone, const BlendingMotor& plane);
    const BlendingMotor& GetMotor(int i) const { return m_motors[i < 0 ? 0 : (i > 2 ? 2 : i)]; }
    // The relative rotation of A's body frame in B's body frame; refused when
    // not finite.
    bool SetTargetFromRelativeFrame(const Rotation& bodyAInBodyB);
    const Quaternion& GetTarget() const { return m_target; }

protected:
    btTypedConstraint* CreateBulletConstraint() override;

private:
    void ApplyMotor();
    RagdollCinfo m_info;
    BlendingMotor m_motors[3];
    Quaternion m_target;
};

// ---- mass properties ----

// Solid box and capsule (a cylinder between the end points with a
// hemisphere on each) at uniform density, about their centre. False
// (reported) for a mass not above 0, a size below 0 or values not finite.
bool ComputeBoxMassProperties(const Vector4& halfExtents, float mass, MassProperties& out);
bool ComputeCapsuleMassProperties(const Vector4& a, const Vector4& b, float radius, float mass,
                                  MassProperties& out);

// ---- skeletons ----

// Translation, rotation and scale; the scale is carried, never applied.
struct QsTransform {
    Vector4 translation;
    Quaternion rotation;
    Vector4 scale{1, 1, 1};

    // this x b (b taken into this frame).
    QsTransform Compose(const QsTransform& b) const {
        return {translation + QuaternionRotate(rotation, b.translation), rotation * b.rotation, b.scale};
    }
    QsTransform Inverse() const {
        const Quaternion inv = Conjugate(rotation);
        return {-QuaternionRotate(inv, translation), inv, scale};
    }
};

// Parent indices, each parent before its child (-1 for a root).
class SkeletonHierarchy {
public:
    // Any parent at or after its child is refused (reported): the hierarchy is
    // then empty.
    explicit SkeletonHierarchy(const std::vector<int16_t>& parents);
    const std::vector<int16_t>& GetParents() const { return m_parents; }
    int GetBoneCount() const { return int(m_parents.size()); }

private:
    std::vector<int16_t> m_parents;
};

// A hierarchy with one local transform per bone.
class Skeleton {
public:
    // A pose whose size differs from the hierarchy's is replaced by identities
    // (reported).
    Skeleton(const SkeletonHierarchy& hierarchy, const std::vector<QsTransform>& localPose);
    const SkeletonHierarchy& GetHierarchy() const { return m_hierarchy; }
    const std::vector<QsTransform>& GetPose() const { return m_local; }
    std::vector<QsTransform>& GetPose() { return m_local; }
    // World pose of every bone (out is resized).
    void GetPoseInWorld(std::vector<QsTransform>& out) const;
    // Local pose from world transforms; refused (reported) when the size differs.
    bool SetPoseInWorld(const std::vector<QsTransform>& world);

private:
    SkeletonHierarchy m_hierarchy;
    std::vector<QsTransform> m_local;
};

// Maps each bone of a low skeleton to one bone of a high skeleton.
class LoToHiBoneMapper {
public:
    explicit LoToHiBoneMapper(const std::vector<int>& highBoneOfLow) : m_map(highBoneOfLow) {}
    int GetHighBone(int low) const;
    // The low bone mapped to `high`, or -1.
    int GetLowBone(int high) const;
    int GetLowBoneCount() const { return int(m_map.size()); }
    // Low world pose = the mapped bones' world pose in the high skeleton.
    // False (reported) when a mapping lies outside either skeleton.
    bool MapHiToLo(const Skeleton& high, Skeleton& low, std::vector<QsTransform>& scratch) const;
    // Mapped high bones take the low world pose; the others keep their local
    // transforms, so they follow their nearest mapped ancestor.
    bool MapLoToHi(const Skeleton& low, Skeleton& high, std::vector<QsTransform>& scratch) const;

private:
    std::vector<int> m_map;
};

// ---- bodies posed as a skeleton ----

// Per bone: the first two are the weights (0 to 1) of the position and the
// rotation pull toward the pose; the last two are carried unchanged.
struct BlendedRagdollGains {
    float gains[4] = {1.0f, 1.0f, 10.0f, 100.0f};
};

struct BlendedRagdollCinfo {
    int numBodies = 0;
    int numConstraints = 0;
    RigidBody* const* bodies = nullptr;
    const QsTransform* boneInBody = nullptr;  // bone transform in its body's frame
    Constraint* const* constraints = nullptr;
    const BlendedRagdollGains* gains = nullptr;  // null: the defaults
};

// Bone i of a skeleton is body i. Holds no references; the owner keeps the
// bodies alive.
class BlendedRagdoll {
public:
    explicit BlendedRagdoll(const BlendedRagdollCinfo& info);
    int GetNumBodies() const { return int(m_bodies.size()); }
    // Every body moved to where its bone's world pose puts it (velocities
    // zeroed). False (reported) when the skeleton has another bone count.
    bool SetBodiesToPose(const Skeleton& skeleton, std::vector<QsTransform>& scratch);
    // The bones' world pose from the bodies.
    bool GetPoseFromBodies(Skeleton& skeleton, std::vector<QsTransform>& scratch) const;
    // Blends each body's velocities toward those that carry it to the pose
    // in one step of 1 / invDeltaTime, by the bone's first two gains.
    bool DriveToPose(const Skeleton& skeleton, float invDeltaTime, std::vector<QsTransform>& scratch);
    std::vector<BlendedRagdollGains>& GetGains() { return m_gains; }
    const std::vector<BlendedRagdollGains>& GetGains() const { return m_gains; }
    const std::vector<QsTransform>& GetBoneInBody() const { return m_boneInBody; }

private:
    std::vector<RigidBody*> m_bodies;
    std::vector<Constraint*> m_constraints;
    std::vector<QsTransform> m_boneInBody;
    std::vector<BlendedRagdollGains> m_gains;
};

}  // namespace PhysicsKit
