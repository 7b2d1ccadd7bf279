/*
 * Builds a character's ragdoll from cloned physics objects and turns its simulated bones into
 * animation frames. Creation pairs each clone with its original by index, hands the clones to a
 * new Ragdoll along with a bone source on the same view, then installs the two callbacks. From
 * then on the pose callback drives the ragdoll: it restarts it when a node begins, steps it by the
 * elapsed frames, copies out local bone poses and marks it as driven. That mark is the state
 * shared with the last two functions, which clear it and later switch off a ragdoll whose mark was
 * not set again.
 */
#include "physics/ragdoll/ragdollsource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/core/entity/entity.h"
#include "physics/havokresource.h"
#include "physics/physicsassert.h"
#include "physics/physicsconversions.h"
#include "physics/physicsmanager.h"
#include "rt_cct/highlevel/bonematrices.h"
#include "rt_cct/highlevel/chrcntleval.h"
#include "vandre/src/qvmatrix.h"

using namespace PhysicsKit;

namespace {

// Node times count frames, so a step of 2 frames is 2 / 59.94, about 0.033 seconds.
constexpr float kFramesPerSecond = 59.94f;
// At the rate above this is about 10.01 seconds of play.
constexpr float kRagdollLengthFrames = 600.0f;

void Set(vec4flt& v, float x, float y, float z, float w) {
    v.x = x;
    v.y = y;
    v.z = z;
    v.w = w;
}

}  // namespace

// The bone accessors get their matrix here, so this range check covers them all. Only a missing
// matrix array asserts; a missing skeleton or a bone outside 0 to numBones - 1 just gives null.
const mat44flt* RagdollCctAnimationSource::Matrix(int bone) const {
    PHYSICS_ASSERT(m_AnimViewInfo->boneMatrices, "m_AnimViewInfo->boneMatrices");
    const ChrCntl_Skeleton* skel = ChrCntl_GetSkeleton(m_AnimViewInfo);
    if (m_AnimViewInfo->boneMatrices == nullptr || skel == nullptr || bone < 0 || bone >= skel->numBones) return nullptr;
    return &m_AnimViewInfo->boneMatrices[bone];
}

void RagdollCctAnimationSource::Prepare() { ChrCntl_ResetToBindPose(m_AnimViewInfo); }

int RagdollCctAnimationSource::GetBoneCount() {
    const ChrCntl_Skeleton* skel = ChrCntl_GetSkeleton(m_AnimViewInfo);
    PHYSICS_ASSERT(skel, "skel");
    return skel != nullptr ? skel->numBones : 0;
}

// The translation sits in elements 12 to 14. A bone without a matrix gives a default vector
// instead of an error, so callers can't tell it from a real position.
void RagdollCctAnimationSource::GetBonePosition(int bone, Vector4& position) {
    const mat44flt* m = Matrix(bone);
    position = m != nullptr ? Vector4{m->m[12], m->m[13], m->m[14], 0.0f} : Vector4{};
}

// Identity is set before the lookup, so a bone without a matrix still gets a usable rotation. For
// r = 1, elements 4 to 6 become column 1.
void RagdollCctAnimationSource::GetBoneTransform(int bone, Vector4& position, Rotation& rotation) {
    GetBonePosition(bone, position);
    rotation = Rotation::Identity();
    const mat44flt* m = Matrix(bone);
    if (m == nullptr) return;
    // Row i of the bone matrix is the image of axis i.
    for (int r = 0; r < 3; ++r) rotation.col[r] = {m->m[4 * r], m->m[4 * r + 1], m->m[4 * r + 2], 0.0f};
}

// Bone 0 counts as the root and, like an index out of range or a skeleton without a parent table,
// gives the caller's rootValue. Other bones return their table entry unchecked.
int RagdollCctAnimationSource::GetParentBone(int bone, int rootValue) {
    const ChrCntl_Skeleton* skel = ChrCntl_GetSkeleton(m_AnimViewInfo);
    PHYSICS_ASSERT(skel, "skel");
    PHYSICS_ASSERT(bone >= 0, "boneIndex >= 0");
    if (skel == nullptr || bone < 0) return rootValue;
    PHYSICS_ASSERT(bone < skel->numBones, "boneIndex < skel->numBones");
    if (bone == 0 || bone >= skel->numBones || skel->parents == nullptr) return rootValue;
    return skel->parents[bone];
}

float RagdollCctAnimationSource::GetBoneLength(int bone) {
    if (bone == 0) return 0.0f;
    Vector4 v;
    GetBoneVector(bone, v);
    return v.Length3();
}

// Runs from the parent to the bone: with parent 3, bone 5 gives position 5 minus position 3.
// Passing 0 as the root value makes bone 0 its own parent, so its vector is zero.
void RagdollCctAnimationSource::GetBoneVector(int bone, Vector4& vector) {
    Vector4 a, b;
    GetBonePosition(bone, a);
    GetBonePosition(GetParentBone(bone, 0), b);
    vector = a - b;
}

int RagdollCctAnimationSource::FindBone(const char* name) { return ChrCntl_FindBone(m_AnimViewInfo, name); }

void CreateCharacterRagdoll(AnimViewInfo* viewInfo, const HavokResourceHeader* resource, const Vector4& position) {
    if (resource == nullptr || viewInfo == nullptr) return;
    HavokObjectList objects, clones;
    resource->GetObjects(objects);
    resource->CloneObjects(objects, clones);
    // Relies on clones[i] being the copy of objects[i]. The name is looked up by the original's
    // pointer, because the resource registers its own objects and not the copies, and is then put
    // on the clone.
    for (size_t i = 0; i < objects.size() && i < clones.size(); ++i) {
        if (objects[i] == nullptr || clones[i] == nullptr || !objects[i]->GetClass().IsA(RigidBody::s_class)) continue;
        char name[256];
        const char* registered = resource->GetObjectName(objects[i]);
        // strncpy writes no terminator when the source fills the count, so the last byte is set by
        // hand below; names over 255 characters are cut.
        std::strncpy(name, registered != nullptr ? registered : static_cast<RigidBody*>(objects[i])->GetName(),
                     sizeof name - 1);
        name[sizeof name - 1] = '\0';
        static_cast<RigidBody*>(clones[i])->SetName(name);
    }
    // Null entries (joints whose body had no copy) are not the ragdoll's.
    HavokObjectList given;
    for (ReferencedObject* o : clones) {
        if (o != nullptr) given.push_back(o);
    }
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    const char* asset = ChrCntl_GetAssetName(viewInfo);
    char resourceName[300];
    std::snprintf(resourceName, sizeof resourceName, "ragdoll data of \"%s\"", asset != nullptr ? asset : "");
    // Without a physics manager the ragdoll is built with a null world. The bone source wraps the
    // same view that stores the ragdoll, so the view has to outlive the source's use.
    viewInfo->m_Ragdoll = new Ragdoll(manager != nullptr ? manager->GetWorld() : nullptr,
                                      new RagdollCctAnimationSource(viewInfo), given, position, resourceName);
    InstallRagdollCallbacks(viewInfo);
    // Drops one reference on each body and constraint, and only after the ragdoll's constructor
    // has received them. Objects of other classes in the list keep theirs.
    for (ReferencedObject* o : given) {
        if (o->GetClass().IsA(RigidBody::s_class) || o->GetClass().IsA(Constraint::s_class)) o->RemoveReference();
    }
}

// When the packet leads to no physics resource, the view's ragdoll and callbacks stay as they
// were.
void CreateRagdollFromPacket(AnimViewInfo* viewInfo, const AttributePacket* packet, const Vector4& position) {
    if (const HavokResourceHeader* resource = FindRagdollPhysicsData(packet)) {
        CreateCharacterRagdoll(viewInfo, resource, position);
    }
}

void InstallRagdollCallbacks(AnimViewInfo* viewInfo) {
    viewInfo->customEvaluate = RagdollPoseCallback;
    viewInfo->customLength = RagdollLengthCallback;
}

// Each call restarts the ragdoll if needed, steps it and then reads the pose, so the frame shows
// the state after this step. The early null returns leave the driven mark untouched.
AnimFrame* RagdollPoseCallback(AnimViewInfo* viewInfo, const ChrCntl_Node*, ChrCntl_FloatArray*, float curTime,
                               float prevTime, uint32_t, float) {
    PHYSICS_ASSERT(viewInfo->m_Ragdoll, "viewInfo->m_Ragdoll");
    Ragdoll* ragdoll = viewInfo->m_Ragdoll;
    // A ragdoll without its bodies has no skeleton to give a pose from.
    if (ragdoll == nullptr || !ragdoll->HasPhysicsObjects()) return nullptr;
    AnimFrame* frame = ChrCntl_AllocFrame();
    if (frame == nullptr) return nullptr;
    float dt = (curTime - prevTime) / kFramesPerSecond;
    // Time that runs backwards, as when a node is rewound, becomes a step of 0 instead of a
    // negative one.
    if (dt < 0.0f) dt = 0.0f;
    // A previous time of 0 or less is what identifies a start. A ragdoll still free from an
    // earlier play is made inactive first, so that the root is placed before the change to free
    // mode. Without an owner the root keeps its last placement.
    if (prevTime <= 0.0f) {
        // The node has just started: the ragdoll restarts from the character.
        if (ragdoll->GetMode() == Ragdoll::MODE_FREE) ragdoll->SetMode(Ragdoll::MODE_INACTIVE);
        if (viewInfo->owner != nullptr) {
            QvMatrix matrix;
            static_cast<Entity*>(viewInfo->owner)->GetOrthoNormalMatrix(matrix);
            Rotation rotation;
            QvMatrixToHkRotation(matrix, rotation);
            Vector4 position;
            QvV3dToHkVector4(*QvMatrixGetPos(&matrix), position);
            ragdoll->SetRootRotation(QuaternionFromRotation(rotation));
            ragdoll->SetRootPosition(position);
        }
        ragdoll->SetMode(Ragdoll::MODE_FREE);
    }
    PHYSICS_ASSERT(ragdoll->GetMode() == Ragdoll::MODE_FREE, "viewInfo->m_Ragdoll->GetMode() == Ragdoll::MODE_FREE");
    // At time 0 the simulation isn't stepped, and the first frame shows the pose the ragdoll was
    // started in.
    if (curTime > 0.0f) ragdoll->Update(dt);
    // The frame has room for CHRCNTL_POSE_BONES transforms; the smaller count keeps the loop
    // inside both the frame and the ragdoll's skeleton.
    const int count = std::min(ragdoll->GetAnimationBoneCount(), int(CHRCNTL_POSE_BONES));
    for (int i = 0; i < count; ++i) {
        const QsTransform pose = ragdoll->GetAnimationLocalPose(i);
        AnimTransform& out = frame->bones[i];
        Set(out.quat, pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w);
        Set(out.translation, pose.translation.x, pose.translation.y, pose.translation.z, 0.0f);
        Set(out.scale, 1.0f, 1.0f, 1.0f, 0.0f);
    }
    // The root gets the identity transform, so the pose is carried by the bones alone.
    Set(frame->root.quat, 0.0f, 0.0f, 0.0f, 1.0f);
    Set(frame->root.translation, 0.0f, 0.0f, 0.0f, 0.0f);
    Set(frame->root.scale, 1.0f, 1.0f, 1.0f, 0.0f);
    // Reached only when a pose was really produced, which is what lets DeactivateUndrivenRagdoll
    // spot a ragdoll nobody played.
    ragdoll->SetDrivenByAnimation(true);
    return frame;
}

float RagdollLengthCallback(AnimViewInfo*, const ChrCntl_Node*, ChrCntl_FloatArray*) { return kRagdollLengthFrames; }

// Must run before the nodes are evaluated and DeactivateUndrivenRagdoll after them. Clearing
// between the two would switch off a ragdoll that is still playing.
void ClearRagdollDriven(Ragdoll* ragdoll) {
    if (ragdoll != nullptr) ragdoll->SetDrivenByAnimation(false);
}

void DeactivateUndrivenRagdoll(Ragdoll* ragdoll) {
    if (ragdoll != nullptr && !ragdoll->IsDrivenByAnimation()) ragdoll->SetMode(Ragdoll::MODE_INACTIVE);
}
