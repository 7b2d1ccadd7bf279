#pragma once

// Joins a character's anim view to its ragdoll both ways: the ragdoll reads
// the view's bones through RagdollCctAnimationSource, and a custom blend node
// plays the ragdoll through the view's two custom callbacks.
//
// Threads: main thread, inside the entity's tick and the toolkit's update.

#include "physics/ragdoll/ragdoll.h"
#include "rt_cct/highlevel/chrcntl.h"

class HavokResourceHeader;
class AttributePacket;

class RagdollCctAnimationSource : public RagdollAnimationSource {
public:
    explicit RagdollCctAnimationSource(AnimViewInfo* viewInfo) : m_AnimViewInfo(viewInfo) {}
    void Prepare() override;
    int GetBoneCount() override;
    void GetBonePosition(int bone, PhysicsKit::Vector4& position) override;
    void GetBoneTransform(int bone, PhysicsKit::Vector4& position, PhysicsKit::Rotation& rotation) override;
    int GetParentBone(int bone, int rootValue) override;
    float GetBoneLength(int bone) override;
    void GetBoneVector(int bone, PhysicsKit::Vector4& vector) override;
    int FindBone(const char* name) override;

private:
    // Bone matrix `bone`, or null (asserted) when there is none.
    const mat44flt* Matrix(int bone) const;
    AnimViewInfo* m_AnimViewInfo;
};

// Gives the view a ragdoll built from the resource's copies at `position`
// and installs the callbacks; nothing without a resource.
void CreateCharacterRagdoll(AnimViewInfo* viewInfo, const HavokResourceHeader* resource,
                            const PhysicsKit::Vector4& position);
void CreateRagdollFromPacket(AnimViewInfo* viewInfo, const AttributePacket* packet, const PhysicsKit::Vector4& position);
void InstallRagdollCallbacks(AnimViewInfo* viewInfo);
// The ragdoll's pose for a custom node (times in frames, 59.94 a second);
// null without a ragdoll with physics objects, or without a free pose buffer.
AnimFrame* RagdollPoseCallback(AnimViewInfo* viewInfo, const ChrCntl_Node* node, ChrCntl_FloatArray* values,
                               float curTime, float prevTime, uint32_t flags, float timeScale);
// 600 frames.
float RagdollLengthCallback(AnimViewInfo* viewInfo, const ChrCntl_Node* node, ChrCntl_FloatArray* values);
// Around the toolkit's update: a ragdoll that no node played leaves the world.
void ClearRagdollDriven(Ragdoll* ragdoll);
void DeactivateUndrivenRagdoll(Ragdoll* ragdoll);
