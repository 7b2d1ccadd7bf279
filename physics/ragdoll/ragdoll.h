#pragma once

// A character's physical body: twelve rigid bodies joined by constraints,
// mapped onto the character's animation skeleton. It can follow the
// animation with keyframed proxy boxes, be pulled toward it by per-bone
// gains, be posed by joint motors, or fall freely; in the last three modes
// the bodies are read back into the animation skeleton every update.
//
// Threads: main thread only, between world steps. Failures: broken rules are
// assertions (reported, then the ragdoll carries on in a safe state): a
// resource that is not the twelve-body biped leaves the ragdoll without
// physics objects, in MODE_KEYFRAMED.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/kitragdoll.h"

// How the ragdoll sees the animated character. Bones are animation bones
// 0..count-1; positions and rotations are in the character's model frame.
class RagdollAnimationSource {
public:
    virtual void Prepare() = 0;
    virtual int GetBoneCount() = 0;
    virtual void GetBonePosition(int bone, PhysicsKit::Vector4& position) = 0;
    virtual void GetBoneTransform(int bone, PhysicsKit::Vector4& position, PhysicsKit::Rotation& rotation) = 0;
    // The parent of `bone`, or `rootValue` for bone 0.
    virtual int GetParentBone(int bone, int rootValue) = 0;
    // Distance from the parent's position; 0 for bone 0.
    virtual float GetBoneLength(int bone) = 0;
    virtual void GetBoneVector(int bone, PhysicsKit::Vector4& vector) = 0;
    // The bone's index, or -1.
    virtual int FindBone(const char* name) = 0;
    virtual ~RagdollAnimationSource() = default;
};

class Ragdoll {
public:
    enum Mode : int32_t {
        MODE_INACTIVE = 1,
        MODE_KEYFRAMED = 2,
        MODE_BLENDED = 4,
        MODE_POWERED = 8,
        MODE_FREE = 16,
    };
    static constexpr int kBoneCount = 12;
    // Ragdoll numbers fill the entity-id field of the filter word; they run
    // through the range the sim manager keeps for them, then start again.
    static constexpr int32_t kFirstRagdollNumber = 666;
    static constexpr int32_t kLastRagdollNumber = 4095;

    // Takes ownership of `source` and adds its own reference to every body
    // and constraint it keeps. `resourceName` names the data in reports.
    Ragdoll(PhysicsKit::World* world, RagdollAnimationSource* source,
            const std::vector<PhysicsKit::ReferencedObject*>& objects, const PhysicsKit::Vector4& rootPosition,
            const char* resourceName = "");
    virtual ~Ragdoll();
    Ragdoll(const Ragdoll&) = delete;
    Ragdoll& operator=(const Ragdoll&) = delete;

    int GetMode() const { return m_Mode; }
    void SetMode(int mode);
    void Update(float dt);

    void SetRootPosition(const PhysicsKit::Vector4& position);
    void SetRootRotation(const PhysicsKit::Quaternion& rotation);
    void SetBoneGains(const PhysicsKit::RigidBody* body, float gain0, float gain1);
    PhysicsKit::RigidBody* FindRigidBody(const char* name) const;
    int GetRigidBodyBoneIndex(const PhysicsKit::RigidBody* body) const;
    void SkipBlendDriveOnce() { m_SkipBlendDrive = 1; }
    // One transform per animation bone in the frame of the character's root.
    void GetAnimationPoseInModelSpace(std::vector<PhysicsKit::QsTransform>& out) const;
    int GetAnimationBoneCount() const { return m_AnimationBoneCount; }
    // Local pose of animation bone `bone`; identity without an animation skeleton.
    PhysicsKit::QsTransform GetAnimationLocalPose(int bone) const;
    void SetDrivenByAnimation(bool driven) { m_DrivenByAnimation = driven ? 1 : 0; }
    bool IsDrivenByAnimation() const { return m_DrivenByAnimation != 0; }
    // Whether the ragdoll was built with its physics objects.
    bool HasPhysicsObjects() const { return m_BlendedRagdoll != nullptr; }

    // Each body must be out of the world.
    void SetMotionType(PhysicsKit::MotionType type);
    void ActivateBodies();
    // Appends each body's rotation and position, in body order.
    void GetBodyTransforms(std::vector<PhysicsKit::QsTransform>& pose) const;

    const std::vector<PhysicsKit::RigidBody*>& GetRigidBodies() const { return m_RigidBodies; }
    const std::vector<PhysicsKit::Constraint*>& GetConstraints() const { return m_Constraints; }
    const std::vector<PhysicsKit::PoweredHingeConstraint*>& GetPoweredHingeConstraints() const {
        return m_PoweredHingeConstraints;
    }
    const std::vector<PhysicsKit::PoweredRagdollConstraint*>& GetPoweredRagdollConstraints() const {
        return m_PoweredRagdollConstraints;
    }
    const std::map<std::string, std::string>& GetLoToHiBoneNameMap() const { return m_LoToHiBoneNameMap; }
    const PhysicsKit::LoToHiBoneMapper* GetBoneMapper() const { return m_BoneMapper.get(); }
    const PhysicsKit::Skeleton* GetRagdollSkeleton() const { return m_RagdollSkeleton.get(); }
    const PhysicsKit::Skeleton* GetAnimationSkeleton() const { return m_AnimationSkeleton.get(); }
    const PhysicsKit::BlendedRagdoll* GetBlendedRagdoll() const { return m_BlendedRagdoll.get(); }
    const std::vector<PhysicsKit::QsTransform>& GetBoneInBody() const { return m_BoneInBody; }
    int32_t GetRagdollNumber() const { return m_RagdollNumber; }
    // The rigid-body name of ragdoll bone `i`, and its animation bone in
    // either naming (null outside 0..11).
    static const char* BoneBodyName(int i);
    static const char* BoneAnimationName(int i, bool firstNaming);

private:
    bool LoadPhysicsObjects(const std::vector<PhysicsKit::ReferencedObject*>& objects, const char* resourceName);
    void DropPhysicsObjects();
    void BuildAnimationSkeleton();
    bool BuildBoneMapper(const char* resourceName);
    void BuildRagdollSkeleton();
    void UpdateAnimationPose();
    void MapHiToLo();
    void ReadBack();
    void UpdateKeyframed();
    void CreateProxyBox(int bone);
    void DrivePoweredConstraints();
    void WriteCollisionFilter(int mode);

    std::unique_ptr<RagdollAnimationSource> m_AnimationSource;
    std::unique_ptr<PhysicsKit::BlendedRagdoll> m_BlendedRagdoll;
    std::unique_ptr<PhysicsKit::Skeleton> m_AnimationSkeleton;
    std::unique_ptr<PhysicsKit::Skeleton> m_RagdollSkeleton;
    std::unique_ptr<PhysicsKit::LoToHiBoneMapper> m_BoneMapper;
    std::vector<PhysicsKit::RigidBody*> m_RigidBodies;
    std::vector<PhysicsKit::Constraint*> m_Constraints;
    std::vector<PhysicsKit::Rotation> m_ProxyRotations;
    std::vector<PhysicsKit::PoweredRagdollConstraint*> m_PoweredRagdollConstraints;
    std::vector<PhysicsKit::PoweredHingeConstraint*> m_PoweredHingeConstraints;
    std::map<std::string, std::string> m_LoToHiBoneNameMap;
    std::map<const PhysicsKit::RigidBody*, int> m_RigidBodyBoneIndices;
    std::vector<PhysicsKit::QsTransform> m_BoneInBody;
    uint8_t m_SkipBlendDrive = 0;
    PhysicsKit::World* m_World = nullptr;
    int32_t m_AnimationBoneCount = 0;
    int32_t m_RagdollNumber = 0;
    uint8_t m_DrivenByAnimation = 0;
    int32_t m_Mode = MODE_INACTIVE;
    // Pose arrays reused by every update, so a steady update allocates nothing.
    std::vector<PhysicsKit::QsTransform> m_PoseScratch;
    std::vector<PhysicsKit::QsTransform> m_MapScratch;
};
