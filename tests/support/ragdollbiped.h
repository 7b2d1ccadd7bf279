#pragma once

// A twelve-body biped built in code, as a ragdoll resource gives it, and an
// animation source whose skeleton stands in the same pose: the twelve
// mapped bones in ragdoll order, then a hand under the left forearm that no
// body maps. Bodies are capsules along y; knees and elbows are hinges, the
// rest ragdoll joints.

#include <algorithm>
#include <cstring>
#include <vector>

#include "physics/ragdoll/ragdoll.h"

namespace test {

using namespace PhysicsKit;

struct BoneSpec {
    const char* body;
    int parent;  // ragdoll bone
    float x, y;
    float halfHeight, radius, mass;
};

// A small biped: bodies standing at their bone positions, capsules along y,
// as the sample data's biped stands: facing +z in the right-handed world
// with y up, so its left side is at +x.
inline constexpr BoneSpec kBiped[12] = {
    {"Biped_Pelvis", -1, 0.0f, 1.00f, 0.08f, 0.14f, 10.0f},
    {"Biped_L_Thigh", 0, 0.1f, 0.72f, 0.17f, 0.08f, 7.0f},
    {"Biped_R_Thigh", 0, -0.1f, 0.72f, 0.17f, 0.08f, 7.0f},
    {"Biped_Spine0", 0, 0.0f, 1.18f, 0.08f, 0.13f, 8.0f},
    {"Biped_Spine1", 3, 0.0f, 1.36f, 0.08f, 0.14f, 8.0f},
    {"Biped_Head", 4, 0.0f, 1.62f, 0.06f, 0.11f, 4.0f},
    {"Biped_L_UpperArm", 4, 0.3f, 1.38f, 0.12f, 0.05f, 2.5f},
    {"Biped_R_UpperArm", 4, -0.3f, 1.38f, 0.12f, 0.05f, 2.5f},
    {"Biped_L_Calf", 1, 0.1f, 0.30f, 0.17f, 0.06f, 4.0f},
    {"Biped_R_Calf", 2, -0.1f, 0.30f, 0.17f, 0.06f, 4.0f},
    {"Biped_L_ForeArm", 6, 0.3f, 1.08f, 0.12f, 0.04f, 1.5f},
    {"Biped_R_ForeArm", 7, -0.3f, 1.08f, 0.12f, 0.04f, 1.5f},
};

class FakeSource : public RagdollAnimationSource {
public:
    explicit FakeSource(bool firstNaming, int* deleted = nullptr) : m_first(firstNaming), m_deleted(deleted) {
        for (int i = 0; i < 12; ++i) positions.push_back({kBiped[i].x, kBiped[i].y, 0, 0});
        positions.push_back({0.3f, 0.9f, 0, 0});  // the left hand
    }
    ~FakeSource() override {
        if (m_deleted != nullptr) ++*m_deleted;
    }
    void Prepare() override { ++prepared; }
    int GetBoneCount() override { return int(positions.size()); }
    void GetBonePosition(int bone, Vector4& p) override { p = positions[size_t(bone)]; }
    void GetBoneTransform(int bone, Vector4& p, Rotation& r) override {
        p = positions[size_t(bone)];
        r = Rotation::Identity();
    }
    int GetParentBone(int bone, int rootValue) override {
        if (bone == 0) return rootValue;
        return bone == 12 ? 10 : kBiped[bone].parent;
    }
    float GetBoneLength(int bone) override {
        Vector4 v;
        GetBoneVector(bone, v);
        return bone == 0 ? 0.0f : v.Length3();
    }
    void GetBoneVector(int bone, Vector4& v) override {
        v = positions[size_t(bone)] - positions[size_t(GetParentBone(bone, 0))];
    }
    int FindBone(const char* name) override {
        if (std::strcmp(name, m_first ? "l_hand" : "LeftHand") == 0) return 12;
        for (int i = 0; i < 12; ++i) {
            if (std::strcmp(name, Ragdoll::BoneAnimationName(i, m_first)) == 0) return i;
        }
        return -1;
    }
    std::vector<Vector4> positions;
    int prepared = 0;

private:
    bool m_first;
    int* m_deleted;
};

// The resource's objects, bodies listed in reverse so the sort is seen.
inline std::vector<ReferencedObject*> MakeBiped(float y = 0.0f) {
    RigidBody* bodies[12];
    for (int i = 0; i < 12; ++i) {
        const BoneSpec& b = kBiped[i];
        CapsuleShape* capsule = new CapsuleShape({0, -b.halfHeight, 0}, {0, b.halfHeight, 0}, b.radius);
        RigidBodyCinfo info;
        info.shape = capsule;
        info.mass = b.mass;
        info.position = {b.x, b.y + y, 0, 1};
        bodies[i] = RigidBody::Create(info);
        bodies[i]->SetName(b.body);
        capsule->RemoveReference();
    }
    std::vector<ReferencedObject*> objects(bodies, bodies + 12);
    std::reverse(objects.begin(), objects.end());
    for (int i = 1; i < 12; ++i) {
        const BoneSpec& b = kBiped[i];
        const BoneSpec& p = kBiped[b.parent];
        const Vector4 pivotInParent{(b.x - p.x) * 0.5f, (b.y - p.y) * 0.5f, 0};
        const Vector4 pivotInChild{(p.x - b.x) * 0.5f, (p.y - b.y) * 0.5f, 0};
        if (i >= 8) {  // knees and elbows
            LimitedHingeCinfo h;
            h.entityA = bodies[i];
            h.entityB = bodies[b.parent];
            h.pivotA = pivotInChild;
            h.pivotB = pivotInParent;
            h.minAngle = -2.4f;
            h.maxAngle = 2.4f;
            h.maxFrictionTorque = 2.0f;
            objects.push_back(new LimitedHingeConstraint(h));
        } else {
            RagdollCinfo r;
            r.entityA = bodies[i];
            r.entityB = bodies[b.parent];
            r.pivotA = pivotInChild;
            r.pivotB = pivotInParent;
            r.twistAxisA = r.twistAxisB = {0, 1, 0};
            r.planeAxisA = r.planeAxisB = {1, 0, 0};
            r.coneMaxAngle = 0.6f;
            r.maxFrictionTorque = 1.0f;
            objects.push_back(new RagdollConstraint(r));
        }
    }
    return objects;
}


}  // namespace test
