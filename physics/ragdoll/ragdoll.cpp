/*
 * Couples twelve biped rigid bodies to an animated skeleton, in either direction. The constructor
 * checks and loads the bodies and joints, then builds a full skeleton from the animation source, a
 * small one of twelve bones, and a mapper between the two. Update carries poses along that chain:
 * from the animation through the small skeleton to the bodies or joint motors, then from the
 * bodies back to the full skeleton. SetMode moves the loaded bodies and joints in and out of the
 * world, trusting m_Mode to say what is there now. A ragdoll without a usable resource can only
 * run keyframed, where proxy boxes follow the animation bones.
 */
#include "physics/ragdoll/ragdoll.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "physics/physicsassert.h"

using namespace PhysicsKit;

namespace {

// One biped bone: the name its body carries in the resource, and its name under each of two
// animation skeleton namings. BuildBoneMapper picks one naming for the whole skeleton.
struct BoneName {
    const char* body;
    const char* first;
    const char* second;
};

// Ragdoll bone order: each parent precedes its child for a biped.
constexpr BoneName kBones[Ragdoll::kBoneCount] = {
    {"Biped_Pelvis", "m_hip", "Hips"},
    {"Biped_L_Thigh", "l_upLeg", "LeftUpLeg"},
    {"Biped_R_Thigh", "r_upLeg", "RightUpLeg"},
    {"Biped_Spine0", "m_waist1", "Spine2"},
    {"Biped_Spine1", "m_chest1", "Spine4"},
    {"Biped_Head", "m_head", "Head"},
    {"Biped_L_UpperArm", "l_upArm", "LeftArm"},
    {"Biped_R_UpperArm", "r_upArm", "RightArm"},
    {"Biped_L_Calf", "l_loLeg", "LeftLeg"},
    {"Biped_R_Calf", "r_loLeg", "RightLeg"},
    {"Biped_L_ForeArm", "l_loArm", "LeftForeArm"},
    {"Biped_R_ForeArm", "r_loArm", "RightForeArm"},
};

constexpr float kMassScale = 10.0f;
// Multiplies a tensor that was already computed from the raised mass, so the two factors compound.
constexpr float kInertiaScale = 10.0f;
// Added once per blended Update, whatever the time step: a gain of 0 needs about 200 updates to
// reach 1.
constexpr float kGainRamp = 0.005f;
// Below this a time step is no step: driving with its inverse would fling
// the bodies.
constexpr float kMinDriveStep = 1e-7f;
constexpr uint32_t kLayerFree = 16;
constexpr uint32_t kLayerOther = 31;

// Computed once, as the motors' softness.
const float kInverseSpringConstant = float(1.0 / 6000.0);

BlendingMotor MakeMotor() { return {0.0f, kInverseSpringConstant, 3.4028235e38f, 25.0f}; }

int32_t s_nextRagdollNumber = Ragdoll::kFirstRagdollNumber;

// Hands out numbers in a ring, going back to the first after the last, so a number comes round
// again even if its earlier holder still lives. A ragdoll that ends up without bodies uses one up
// too.
int32_t TakeRagdollNumber() {
    const int32_t n = s_nextRagdollNumber;
    s_nextRagdollNumber = n >= Ragdoll::kLastRagdollNumber ? Ragdoll::kFirstRagdollNumber : n + 1;
    return n;
}

// The index found here is the ragdoll bone index used for bodies, gains, places in bodies and the
// small skeleton. The match is exact, including case.
int BoneOfBodyName(const char* name) {
    for (int i = 0; i < Ragdoll::kBoneCount; ++i) {
        if (std::strcmp(kBones[i].body, name) == 0) return i;
    }
    return -1;
}

// The kit name read into a 256-byte buffer, as the resource's names are.
void ReadName(const RigidBody& body, char (&buffer)[256]) {
    // strncpy leaves out the terminator when the name fills the space it is given, so the last
    // byte is set by hand. Longer names count by their first 255 characters.
    std::strncpy(buffer, body.GetName(), sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
}

// A rotation's quaternion by the trace while 1 + trace stays clear of 0,
// else by the largest diagonal element.
Quaternion MatrixToQuaternion(const Rotation& r) {
    // Rotation stores columns; this copy is indexed m[row][column], which the formulas below
    // depend on.
    const float m[3][3] = {{r.col[0].x, r.col[1].x, r.col[2].x},
                           {r.col[0].y, r.col[1].y, r.col[2].y},
                           {r.col[0].z, r.col[1].z, r.col[2].z}};
    const float trace = m[0][0] + m[1][1] + m[2][2];
    Quaternion q;
    if (1.0f + trace > 1e-8f) {
        // For the identity the trace is 3, so s = 0.5 / 2 = 0.25, w = 0.25 / 0.25 = 1 and the
        // other parts are 0.
        const float s = 0.5f / std::sqrt(1.0f + trace);
        q = {(m[2][1] - m[1][2]) * s, (m[0][2] - m[2][0]) * s, (m[1][0] - m[0][1]) * s, 0.25f / s};
    } else {
        // Taking the largest diagonal element keeps the root well away from 0, as s is divided by
        // below. A half turn about x has the diagonal 1, -1, -1 and trace -1: i = 0, s = sqrt(4) *
        // 2 = 4, giving x = 1 and w = 0.
        int i = 0;
        if (m[1][1] > m[0][0]) i = 1;
        if (m[2][2] > m[i][i]) i = 2;
        // j and k follow i in cyclic order; swapping them would flip the sign of w.
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const float s = std::sqrt(1.0f + m[i][i] - m[j][j] - m[k][k]) * 2.0f;
        float v[3];
        v[i] = 0.25f * s;
        v[j] = (m[j][i] + m[i][j]) / s;
        v[k] = (m[k][i] + m[i][k]) / s;
        q = {v[0], v[1], v[2], (m[k][j] - m[j][k]) / s};
    }
    return q;
}

// The result is relative to the ragdoll's root; UpdateAnimationPose puts the root in front of it.
QsTransform SourceTransform(RagdollAnimationSource& source, int bone) {
    Vector4 position;
    Rotation rotation;
    source.GetBoneTransform(bone, position, rotation);
    QsTransform t;
    t.translation = {position.x, position.y, position.z, 0.0f};
    t.rotation = MatrixToQuaternion(rotation);
    return t;
}

QsTransform BodyTransform(const RigidBody& body) {
    QsTransform t;
    const Vector4 p = body.GetPosition();
    t.translation = {p.x, p.y, p.z, 0.0f};
    t.rotation = body.GetRotation();
    return t;
}

}  // namespace

const char* Ragdoll::BoneBodyName(int i) { return i >= 0 && i < kBoneCount ? kBones[i].body : nullptr; }

const char* Ragdoll::BoneAnimationName(int i, bool firstNaming) {
    if (i < 0 || i >= kBoneCount) return nullptr;
    return firstNaming ? kBones[i].first : kBones[i].second;
}

// Ends in one of two states. With no objects, no source, or a resource that fails to load or map,
// the ragdoll is keyframed and has no bodies until Update makes proxies. Otherwise it is inactive,
// with its bodies posed but outside the world until SetMode. The source is held by a smart pointer
// from here on and let go in the destructor.
Ragdoll::Ragdoll(World* world, RagdollAnimationSource* source, const std::vector<ReferencedObject*>& objects,
                 const Vector4& rootPosition, const char* resourceName)
    : m_AnimationSource(source), m_World(world) {
    if (resourceName == nullptr) resourceName = "";
    m_RagdollNumber = TakeRagdollNumber();
    m_AnimationBoneCount = source != nullptr ? source->GetBoneCount() : 0;
    if (objects.empty() || source == nullptr) {
        m_Mode = MODE_KEYFRAMED;
        return;
    }
    m_AnimationSource->Prepare();
    // Comes before the mapper and the small skeleton, which takes its parents and pose from this
    // one. If loading fails it is dropped again, which turns the root setters and pose getters
    // into no-ops.
    BuildAnimationSkeleton();
    if (!LoadPhysicsObjects(objects, resourceName) || !BuildBoneMapper(resourceName)) {
        DropPhysicsObjects();
        m_Mode = MODE_KEYFRAMED;
        return;
    }
    BuildRagdollSkeleton();

    // Each bone's fixed place in its body, from the loaded body transforms.
    std::vector<QsTransform> ragdollPoseInWorld;
    m_RagdollSkeleton->GetPoseInWorld(ragdollPoseInWorld);
    m_BoneInBody.resize(kBoneCount);
    for (int i = 0; i < kBoneCount; ++i) {
        // Solves body * boneInBody = bone. With no rotation, a body at x = 5 and a bone at x = 3
        // give -2. Any mismatch between the source's pose and the loaded bodies at this moment is
        // therefore kept for the ragdoll's life.
        m_BoneInBody[size_t(i)] = BodyTransform(*m_RigidBodies[size_t(i)]).Inverse().Compose(ragdollPoseInWorld[size_t(i)]);
    }

    std::vector<BlendedRagdollGains> gains(kBoneCount);
    BlendedRagdollCinfo info;
    info.numBodies = kBoneCount;
    info.numConstraints = int(m_Constraints.size());
    info.bodies = m_RigidBodies.data();
    info.boneInBody = m_BoneInBody.data();
    info.constraints = m_Constraints.empty() ? nullptr : m_Constraints.data();
    info.gains = gains.data();
    m_BlendedRagdoll = std::make_unique<BlendedRagdoll>(info);

    // Must come after the places above are worked out: they compare the bodies as loaded with a
    // skeleton whose root has not been moved yet.
    SetRootPosition(rootPosition);
    UpdateAnimationPose();
    MapHiToLo();
    m_BlendedRagdoll->SetBodiesToPose(*m_RagdollSkeleton, m_PoseScratch);
    m_Mode = MODE_INACTIVE;
}

// Slot 0 is an added root that carries the character's placement, so animation bone i sits in slot
// i + 1. Bone 4 with parent 2 becomes slot 5 with parent 3, and a parent of -1 becomes slot 0.
void Ragdoll::BuildAnimationSkeleton() {
    PHYSICS_ASSERT(!m_AnimationSkeleton, "!m_AnimationSkeleton");
    std::vector<int16_t> parents(1, -1);
    std::vector<QsTransform> pose(1);
    for (int i = 0; i < m_AnimationBoneCount; ++i) {
        int parent = m_AnimationSource->GetParentBone(i, -1) + 1;
        // A parent after its child cannot be walked in order: hang it on the root.
        PHYSICS_ASSERT(parent <= i, "m_parents[i] < i");
        if (parent > i) parent = 0;
        parents.push_back(int16_t(parent));
        pose.push_back(SourceTransform(*m_AnimationSource, i));
    }
    m_AnimationSkeleton = std::make_unique<Skeleton>(SkeletonHierarchy(parents), pose);
    m_AnimationSkeleton->SetPoseInWorld(pose);
}

// Works in two passes. The first only reads and can refuse; the second takes references and
// changes the bodies. Bodies may come in any order, since their names sort them into bone order,
// and objects that are neither bodies nor constraints are passed over.
bool Ragdoll::LoadPhysicsObjects(const std::vector<ReferencedObject*>& objects, const char* resourceName) {
    (void)resourceName;  // reports only
    // Check the whole resource first, so a refused one is left as it came.
    RigidBody* byBone[kBoneCount] = {};
    int bodies = 0;
    for (ReferencedObject* object : objects) {
        if (object == nullptr) continue;
        if (object->GetClass().IsA(RigidBody::s_class)) {
            auto* rb = static_cast<RigidBody*>(object);
            char name[256];
            ReadName(*rb, name);
            const int bone = BoneOfBodyName(name);
            RigidBodyCinfo cinfo;
            rb->GetCinfo(cinfo);
            // A body without a shape gets the invalid type and is refused below, so the second
            // pass can use cinfo.shape without a null test.
            const int32_t shape = cinfo.shape != nullptr ? cinfo.shape->GetType() : kShapeInvalid;
            ++bodies;
            if (bone < 0 || byBone[bone] != nullptr) {
                PHYSICS_ASSERT_MSG(false, "false", "Ragdoll resource %s: body \"%s\" is not a distinct biped bone",
                                   resourceName, name);
                return false;
            }
            if (shape != kShapeBox && shape != kShapeCapsule) {
                PHYSICS_ASSERT_MSG(false, "false", "Ragdoll resource %s: body \"%s\" is neither a box nor a capsule",
                                   resourceName, name);
                return false;
            }
            PHYSICS_ASSERT(rb->GetWorld() == nullptr, "rb->getWorld() == 0");
            // SetMode adds these bodies to m_World itself, so one that is already in a world
            // cannot be taken.
            if (rb->GetWorld() != nullptr) return false;
            byBone[bone] = rb;
        } else if (object->GetClass().IsA(Constraint::s_class)) {
            if (!object->GetClass().IsA(LimitedHingeConstraint::s_class) &&
                !object->GetClass().IsA(RagdollConstraint::s_class)) {
                PHYSICS_ASSERT_MSG(false,
                                   "m_Constraints.getSize() == ( m_PoweredHingeConstraints.getSize() + "
                                   "m_PoweredRagdollConstraints.getSize() )",
                                   "Ragdoll resource %s: a %s is neither a limited hinge nor a ragdoll constraint",
                                   resourceName, object->GetClass().name);
                return false;
            }
        }
    }
    // Each body counted so far claimed a different bone, so a count of twelve means byBone has no
    // gaps. Later code indexes m_RigidBodies by bone without testing for null.
    if (bodies != kBoneCount) {
        PHYSICS_ASSERT_MSG(false, "false", "Ragdoll resource %s: %d bodies, not the twelve biped bones",
                           resourceName, bodies);
        return false;
    }

    // Heavier bodies with their inertia recomputed from the shape: the
    // resource's masses are too light for the joints to hold them.
    m_RigidBodies.assign(byBone, byBone + kBoneCount);
    for (int i = 0; i < kBoneCount; ++i) {
        RigidBody* rb = m_RigidBodies[size_t(i)];
        // This reference is the ragdoll's own, given back in DropPhysicsObjects or the destructor.
        // The destructor expects it to be the last, so the resource must have let go of the bodies
        // by then.
        rb->AddReference();
        RigidBodyCinfo cinfo;
        rb->GetCinfo(cinfo);
        // The mass is read from the body and written back to the same body, so loading the same
        // objects again would scale them again.
        const float mass = cinfo.mass * kMassScale;
        MassProperties props;
        bool computed = false;
        if (cinfo.shape->GetType() == kShapeCapsule) {
            const auto* capsule = static_cast<const CapsuleShape*>(cinfo.shape);
            computed = ComputeCapsuleMassProperties(capsule->GetVertexA(), capsule->GetVertexB(), capsule->GetRadius(),
                                                    mass, props);
        } else {
            computed = ComputeBoxMassProperties(static_cast<const BoxShape*>(cinfo.shape)->GetHalfExtents(), mass, props);
        }
        rb->SetMotionType(MOTION_SPHERE_INERTIA);
        rb->SetMass(mass);
        // When the shape yields no mass properties, only the mass changes and no tensor is set.
        if (computed) {
            Rotation inertia = props.inertiaTensor;
            // Inertia grows in proportion to mass, so ten times the mass and ten times the tensor
            // give 100 times the shape's inertia at the resource's mass.
            for (Vector4& c : inertia.col) c = c * kInertiaScale;
            rb->SetInertiaLocal(inertia);
        }
        m_RigidBodyBoneIndices[rb] = i;
    }
    for (ReferencedObject* object : objects) {
        if (object == nullptr || !object->GetClass().IsA(Constraint::s_class)) continue;
        auto* c = static_cast<Constraint*>(object);
        c->AddReference();
        m_Constraints.push_back(c);
    }

    // A powered copy of every joint, for posing by motors.
    for (Constraint* c : m_Constraints) {
        // The originals serve the blended and free modes, the copies only the powered one, and
        // SetMode does not have both in the world at once. Each copy starts with the single
        // reference that SetMode later checks for.
        if (c->GetClass().IsA(LimitedHingeConstraint::s_class)) {
            LimitedHingeCinfo hinge;
            static_cast<LimitedHingeConstraint*>(c)->GetCinfo(hinge);
            auto* powered = new PoweredHingeConstraint(hinge, MakeMotor());
            powered->SetMotorActive(true);
            m_PoweredHingeConstraints.push_back(powered);
        } else {
            // The first pass refused every other constraint class, so this cast can only meet a
            // ragdoll constraint.
            RagdollCinfo joint;
            static_cast<RagdollConstraint*>(c)->GetCinfo(joint);
            m_PoweredRagdollConstraints.push_back(new PoweredRagdollConstraint(joint, MakeMotor(), MakeMotor(), MakeMotor()));
        }
    }
    return true;
}

bool Ragdoll::BuildBoneMapper(const char* resourceName) {
    (void)resourceName;  // reports only
    PHYSICS_ASSERT(m_LoToHiBoneNameMap.size() == 0, "m_LoToHiBoneNameMap.size() == 0");
    // One bone decides the naming for the whole skeleton; a skeleton that mixes the two fails the
    // lookup below.
    const bool first = m_AnimationSource->FindBone("m_hip") != -1;
    for (const BoneName& b : kBones) m_LoToHiBoneNameMap[b.body] = first ? b.first : b.second;
    std::vector<int> mapping;
    for (int i = 0; i < kBoneCount; ++i) {
        char name[256];
        ReadName(*m_RigidBodies[size_t(i)], name);
        const auto it = m_LoToHiBoneNameMap.find(name);
        const int animBoneIndex = it == m_LoToHiBoneNameMap.end() ? -1 : m_AnimationSource->FindBone(it->second.c_str());
        if (!(animBoneIndex >= 0 && animBoneIndex < m_AnimationBoneCount)) {
            PHYSICS_ASSERT_MSG(false, "animBoneIndex >= 0 && animBoneIndex < m_AnimationBoneCount",
                               "Ragdoll resource %s: the skeleton has no bone \"%s\" for \"%s\"", resourceName,
                               it == m_LoToHiBoneNameMap.end() ? "" : it->second.c_str(), name);
            m_LoToHiBoneNameMap.clear();
            return false;
        }
        // Shifted by one for the added root, so animation bone 0 is slot 1. Bodies are in bone
        // order, which makes entry i the slot of ragdoll bone i.
        mapping.push_back(animBoneIndex + 1);
    }
    m_BoneMapper = std::make_unique<LoToHiBoneMapper>(mapping);
    return true;
}

// Gives each ragdoll bone its nearest mapped ancestor as parent, skipping animation bones that
// have no body. If the left calf's slot hangs on an unmapped twist bone under the left thigh, the
// walk passes the twist bone and parents[8] becomes 1.
void Ragdoll::BuildRagdollSkeleton() {
    const std::vector<int16_t>& animParents = m_AnimationSkeleton->GetHierarchy().GetParents();
    std::vector<int16_t> parents(kBoneCount, -1);
    for (int i = 0; i < kBoneCount; ++i) {
        int bone = animParents[size_t(m_BoneMapper->GetHighBone(i))];
        while (bone >= 0) {
            const int low = m_BoneMapper->GetLowBone(bone);
            if (low >= 0) {
                parents[size_t(i)] = int16_t(low);
                break;
            }
            bone = animParents[size_t(bone)];
        }
        // A skeleton whose bones do not nest as a biped's: the bone becomes a root.
        PHYSICS_ASSERT(parents[size_t(i)] < i, "m_parents[i] < i");
        if (parents[size_t(i)] >= i) parents[size_t(i)] = -1;
    }
    std::vector<QsTransform> ragdollPoseInWorld(kBoneCount);
    std::vector<QsTransform> animWorld;
    m_AnimationSkeleton->GetPoseInWorld(animWorld);
    // The small skeleton starts in the animation's pose; the bodies are not consulted, and the
    // constructor relates the two afterwards.
    for (int i = 0; i < kBoneCount; ++i) ragdollPoseInWorld[size_t(i)] = animWorld[size_t(m_BoneMapper->GetHighBone(i))];
    m_RagdollSkeleton = std::make_unique<Skeleton>(SkeletonHierarchy(parents), ragdollPoseInWorld);
    m_RagdollSkeleton->SetPoseInWorld(ragdollPoseInWorld);
}

// Undoes a failed load before anything has entered the world. Reference counts are not checked, as
// the resource may still hold its objects. Emptying m_RigidBodies is also what lets
// UpdateKeyframed build its proxy boxes.
void Ragdoll::DropPhysicsObjects() {
    for (PoweredHingeConstraint* c : m_PoweredHingeConstraints) c->RemoveReference();
    for (PoweredRagdollConstraint* c : m_PoweredRagdollConstraints) c->RemoveReference();
    for (Constraint* c : m_Constraints) c->RemoveReference();
    for (RigidBody* rb : m_RigidBodies) rb->RemoveReference();
    m_PoweredHingeConstraints.clear();
    m_PoweredRagdollConstraints.clear();
    m_Constraints.clear();
    m_RigidBodies.clear();
    m_RigidBodyBoneIndices.clear();
    m_AnimationSkeleton.reset();
    m_LoToHiBoneNameMap.clear();
}

Ragdoll::~Ragdoll() {
    // Must come first: it takes bodies and joints out of the world while the lists are still
    // whole, and the count checks below rely on the world having let go. The world must therefore
    // still exist here.
    SetMode(MODE_INACTIVE);
    m_ProxyRotations.clear();
    m_AnimationSource.reset();
    // Goes before the bodies are released, since it was built on raw pointers to them.
    m_BlendedRagdoll.reset();
    // A reference held elsewhere is reported; only the ragdoll's own goes.
    auto release = [](ReferencedObject* object, const char* rule) {
        (void)rule;  // reports only
        PHYSICS_ASSERT(object->GetReferenceCount() == 1, rule);
        object->RemoveReference();
    };
    // Joints go before bodies, so that any hold a joint has on its bodies is gone when the bodies'
    // counts are checked.
    for (Constraint* c : m_Constraints) release(c, "c->getReferenceCount() == 1");
    for (PoweredRagdollConstraint* c : m_PoweredRagdollConstraints) release(c, "c->getReferenceCount() == 1");
    for (PoweredHingeConstraint* c : m_PoweredHingeConstraints) release(c, "c->getReferenceCount() == 1");
    for (RigidBody* rb : m_RigidBodies) release(rb, "rb->getReferenceCount() == 1");
}

// Slot 0 has no parent, so its local place is its world place. The other bones follow at the next
// UpdateAnimationPose. A ragdoll without loaded bodies has no skeleton and ignores the call.
void Ragdoll::SetRootPosition(const Vector4& position) {
    if (!m_AnimationSkeleton) return;
    m_AnimationSkeleton->GetPose()[0].translation = {position.x, position.y, position.z, 0.0f};
}

// Stored as given: nothing here normalizes the quaternion.
void Ragdoll::SetRootRotation(const Quaternion& rotation) {
    if (!m_AnimationSkeleton) return;
    m_AnimationSkeleton->GetPose()[0].rotation = rotation;
}

void Ragdoll::UpdateAnimationPose() {
    if (!m_AnimationSkeleton) return;
    PHYSICS_ASSERT(m_AnimationBoneCount == int(m_AnimationSkeleton->GetPose().size()) - 1,
                   "m_AnimationBoneCount == m_AnimationSkeleton->getPose().getSize()-1");
    const int count = std::min(m_AnimationBoneCount, int(m_AnimationSkeleton->GetPose().size()) - 1);
    m_PoseScratch.resize(m_AnimationSkeleton->GetPose().size());
    const QsTransform root = m_AnimationSkeleton->GetPose()[0];
    m_PoseScratch[0] = root;
    for (int i = 0; i < count; ++i) {
        // With the root unrotated at (10, 0, 0), a bone the source puts at (0, 1, 0) lands at (10,
        // 1, 0).
        m_PoseScratch[size_t(i) + 1] = root.Compose(SourceTransform(*m_AnimationSource, i));
    }
    m_AnimationSkeleton->SetPoseInWorld(m_PoseScratch);
}

void Ragdoll::MapHiToLo() {
    if (m_BoneMapper) m_BoneMapper->MapHiToLo(*m_AnimationSkeleton, *m_RagdollSkeleton, m_MapScratch);
}

// Overwrites both skeletons with the simulated pose, so after Update in a mode with loaded bodies
// the pose getters show the physics, not the source. The mapper needs no test, because the blended
// ragdoll is made only after it.
void Ragdoll::ReadBack() {
    if (!m_BlendedRagdoll) return;
    m_BlendedRagdoll->GetPoseFromBodies(*m_RagdollSkeleton, m_PoseScratch);
    m_BoneMapper->MapLoToHi(*m_RagdollSkeleton, *m_AnimationSkeleton, m_MapScratch);
}

void Ragdoll::WriteCollisionFilter(int mode) {
    const uint32_t layer = mode == MODE_FREE ? kLayerFree : kLayerOther;
    // The number fills the high 16 bits and the layer the low ones, so all bodies of a ragdoll
    // share one word per mode. Number 3 gives 0x00030010 when free and 0x0003001F otherwise.
    const uint32_t word = (uint32_t(m_RagdollNumber) << 16) | layer;
    for (RigidBody* rb : m_RigidBodies) {
        PHYSICS_ASSERT(rb->GetWorld() == nullptr, "rb->getWorld() == 0");
        rb->GetCollidable()->SetCollisionFilterInfo(word);
    }
}

// Joints leave before the bodies they connect and enter after them. A refused change returns
// before touching anything, so the old mode stays in force.
void Ragdoll::SetMode(int mode) {
    if (mode == m_Mode) return;
    if (mode == MODE_KEYFRAMED && m_BlendedRagdoll) {
        // Proxies need one body per animation bone; this ragdoll's bodies are the biped's.
        PHYSICS_ASSERT_MSG(false, "mode != MODE_KEYFRAMED", "Ragdoll %d: MODE_KEYFRAMED needs a ragdoll without bodies",
                           int(m_RagdollNumber));
        return;
    }
    if (mode != MODE_INACTIVE && mode != MODE_KEYFRAMED && !m_BlendedRagdoll) {
        PHYSICS_ASSERT_MSG(false, "m_BlendedRagdoll", "Ragdoll %d: no physics objects for mode %d",
                           int(m_RagdollNumber), mode);
        return;
    }
    // Without a world the mode does not change, and the ragdoll keeps the one its constructor
    // chose.
    if (m_World == nullptr) return;
    // 1. The joints of the mode being left.
    if (m_Mode == MODE_POWERED) {
        for (PoweredRagdollConstraint* c : m_PoweredRagdollConstraints) {
            m_World->RemoveConstraint(c);
            PHYSICS_ASSERT(c->GetReferenceCount() == 1, "c->getReferenceCount() == 1");
        }
        for (PoweredHingeConstraint* c : m_PoweredHingeConstraints) {
            m_World->RemoveConstraint(c);
            PHYSICS_ASSERT(c->GetReferenceCount() == 1, "c->getReferenceCount() == 1");
        }
        // Undoes the pinning done on entry to the powered mode.
        if (!m_RigidBodies.empty()) m_RigidBodies[0]->SetMotionType(MOTION_DYNAMIC);
    } else if (m_Mode != MODE_INACTIVE) {
        // When leaving the keyframed mode this list is empty, since proxies have no joints.
        for (Constraint* c : m_Constraints) m_World->RemoveConstraint(c);
    }
    // 2. The bodies.
    if (m_Mode != MODE_INACTIVE) {
        for (RigidBody* rb : m_RigidBodies) m_World->RemoveEntity(rb);
    }
    // 3. Filter words are written while the bodies are out of the world.
    WriteCollisionFilter(mode);
    // 4. The ragdoll starts where the character stands.
    if (m_Mode == MODE_INACTIVE && m_BlendedRagdoll) {
        UpdateAnimationPose();
        MapHiToLo();
        m_BlendedRagdoll->SetBodiesToPose(*m_RagdollSkeleton, m_PoseScratch);
    }
    // 5.
    if (mode != MODE_INACTIVE) {
        // Proxies from an earlier keyframed spell come back here. On the first spell the list is
        // still empty, and Update makes the boxes and adds them itself.
        for (RigidBody* rb : m_RigidBodies) {
            PHYSICS_ASSERT(rb->GetWorld() == nullptr, "m_RigidBodies[i]->getWorld() == 0");
            m_World->AddEntity(rb);
        }
    }
    // 6.
    if (mode == MODE_POWERED) {
        for (PoweredRagdollConstraint* c : m_PoweredRagdollConstraints) {
            PHYSICS_ASSERT(c->GetReferenceCount() == 1, "c->getReferenceCount() == 1");
            m_World->AddConstraint(c);
        }
        for (PoweredHingeConstraint* c : m_PoweredHingeConstraints) {
            PHYSICS_ASSERT(c->GetReferenceCount() == 1, "c->getReferenceCount() == 1");
            m_World->AddConstraint(c);
        }
        // Body 0 is the pelvis; fixing it gives the motors a still base to pose the limbs against.
        if (!m_RigidBodies.empty()) m_RigidBodies[0]->SetMotionType(MOTION_FIXED);
    } else if (mode != MODE_INACTIVE) {
        for (Constraint* c : m_Constraints) m_World->AddConstraint(c);
    }
    // Written last, because the steps above read m_Mode as the mode being left.
    m_Mode = mode;
}

// Call once per step. Only the blended mode uses dt; an inactive ragdoll merely has its skip flag
// cleared.
void Ragdoll::Update(float dt) {
    switch (m_Mode) {
    case MODE_KEYFRAMED:
        UpdateKeyframed();
        break;
    case MODE_BLENDED:
        // The flag holds for one Update: the gain ramp and the drive are left out, but the bodies
        // are still read back.
        if (!m_SkipBlendDrive && m_BlendedRagdoll) {
            for (BlendedRagdollGains& g : m_BlendedRagdoll->GetGains()) {
                for (int k = 0; k < 2; ++k) {
                    // The cap stops an overshoot, as 0.998 + 0.005 becomes 1. Gains set above 1
                    // are left as they are.
                    if (g.gains[k] < 1.0f) g.gains[k] = std::min(g.gains[k] + kGainRamp, 1.0f);
                }
            }
            UpdateAnimationPose();
            MapHiToLo();
            if (dt > kMinDriveStep) m_BlendedRagdoll->DriveToPose(*m_RagdollSkeleton, 1.0f / dt, m_PoseScratch);
        }
        ReadBack();
        break;
    case MODE_POWERED:
        UpdateAnimationPose();
        MapHiToLo();
        // Must run before ReadBack, which overwrites the small skeleton these targets are read
        // from.
        DrivePoweredConstraints();
        ReadBack();
        break;
    case MODE_FREE:
        ReadBack();
        break;
    default:
        break;
    }
    m_SkipBlendDrive = 0;
}

void Ragdoll::DrivePoweredConstraints() {
    if (!m_RagdollSkeleton) return;
    const std::vector<QsTransform>& local = m_RagdollSkeleton->GetPose();
    const std::vector<int16_t>& parents = m_RagdollSkeleton->GetHierarchy().GetParents();
    for (PoweredRagdollConstraint* c : m_PoweredRagdollConstraints) {
        const int a = GetRigidBodyBoneIndex(c->GetEntityA());
        const int b = GetRigidBodyBoneIndex(c->GetEntityB());
        // A joint to a body outside the ragdoll keeps its previous target.
        if (a < 0 || b < 0) continue;
        // Body A in body B's frame: bone A's local rotation carried through
        // both bones' places in their bodies.
        const Quaternion q = m_BoneInBody[size_t(b)].rotation * local[size_t(a)].rotation *
                             Conjugate(m_BoneInBody[size_t(a)].rotation);
        c->SetTargetFromRelativeFrame(Rotation::FromQuaternion(q));
    }
    for (PoweredHingeConstraint* c : m_PoweredHingeConstraints) {
        const int a = GetRigidBodyBoneIndex(c->GetEntityA());
        if (a < 0) continue;
        PHYSICS_ASSERT(parents[size_t(a)] == GetRigidBodyBoneIndex(c->GetEntityB()),
                       "m_RagdollSkeleton->getHierarchy()->getParents()[loBoneIndexA] == GetRigidBodyBoneIndex( "
                       "phc->getRigidBodyB() )");
        // Rounding can push w slightly past 1, where acos gives NaN.
        const float w = std::clamp(local[size_t(a)].rotation.w, -1.0f, 1.0f);
        // Reads the hinge angle from w alone and ignores the axis, so the target lies between -2
        // pi and 0. w = 1 gives 0, and w = 0.7071 gives about -pi / 2.
        c->SetMotorTargetPosition(-2.0f * std::acos(w));
    }
}

void Ragdoll::CreateProxyBox(int bone) {
    float length = m_AnimationSource->GetBoneLength(bone);
    // A bone of no length would give a flat box, so it gets unit length. A length of 2 gives a box
    // of 2 by 0.5 by 0.5.
    if (length == 0.0f) length = 1.0f;
    BoxShape* box = new BoxShape({0.5f * length, 0.125f * length, 0.125f * length});
    MassProperties props;
    ComputeBoxMassProperties(box->GetHalfExtents(), 1.0f, props);
    RigidBodyCinfo info;
    info.shape = box;
    info.mass = props.mass;
    info.inertiaTensor = props.inertiaTensor;
    info.motionType = MOTION_DYNAMIC;
    // The boxes follow the animation through whatever they meet.
    info.responseType = RESPONSE_NONE;
    RigidBody* rb = RigidBody::Create(info);
    // Drops the creator's reference before the null test, so a failed Create does not leak the
    // shape.
    box->RemoveReference();
    if (rb == nullptr) return;
    rb->SetMotionType(MOTION_KEYFRAMED);
    // The box's long axis x along the bone, in the parent bone's frame.
    Rotation rotation;
    Vector4 v;
    m_AnimationSource->GetBoneVector(bone, v);
    if (v.Length3() > 0.0f) {
        const Vector4 x{1, 0, 0};
        const Vector4 d = v.Normalized3();
        // Turns x onto d about their cross product: d = (0, 1, 0) gives the axis (0, 0, 1) and a
        // quarter turn. When the two are parallel the cross product vanishes and the angle tells
        // same from opposite.
        const Vector4 axis = x.Cross(d);
        const float angle = std::acos(std::clamp(x.Dot3(d), -1.0f, 1.0f));
        Quaternion q;
        if (axis.Length3() > 0.0f) {
            q = Quaternion::FromAxisAngle(axis.Normalized3(), angle);
        } else if (angle > 1.0f) {
            q = Quaternion::FromAxisAngle({0, 1, 0}, angle);  // pointing back along -x
        }
        Vector4 parentPosition;
        Rotation parentRotation;
        m_AnimationSource->GetBoneTransform(m_AnimationSource->GetParentBone(bone, 0), parentPosition, parentRotation);
        // Takes the parent's present rotation out. UpdateKeyframed multiplies the current one back
        // in, so the box turns with its parent bone.
        rotation = Rotation::FromQuaternion(Conjugate(MatrixToQuaternion(parentRotation)) * q);
    }
    m_RigidBodies.push_back(rb);
    m_ProxyRotations.push_back(rotation);
    if (m_World != nullptr) m_World->AddEntity(rb);
}

void Ragdoll::UpdateKeyframed() {
    if (m_AnimationSource == nullptr) return;
    // The proxies are built on the first keyframed update, not in the constructor.
    if (m_RigidBodies.empty()) {
        for (int i = 0; i < m_AnimationBoneCount; ++i) CreateProxyBox(i);
    }
    const int count = std::min(int(m_RigidBodies.size()), m_AnimationBoneCount);
    for (int i = 0; i < count; ++i) {
        Vector4 position, parentPosition;
        Rotation parentRotation;
        m_AnimationSource->GetBonePosition(i, position);
        m_AnimationSource->GetBoneTransform(m_AnimationSource->GetParentBone(i, 0), parentPosition, parentRotation);
        // The box reaches half a length each way from its centre, so the midpoint makes it span
        // both joints: ends at y = 1 and y = 2 give 1.5. Source positions are used as they come,
        // with no root applied.
        const Vector4 centre = (position + parentPosition) * 0.5f;
        const Quaternion rotation =
            MatrixToQuaternion(parentRotation) * MatrixToQuaternion(m_ProxyRotations[size_t(i)]);
        m_RigidBodies[size_t(i)]->SetPositionAndRotation({centre.x, centre.y, centre.z, 1.0f}, rotation);
    }
}

// A lowered gain is temporary: each blended Update raises it again, so 0.5 is back at 1 after
// about 100 updates. The values are not clamped.
void Ragdoll::SetBoneGains(const RigidBody* body, float gain0, float gain1) {
    if (!m_BlendedRagdoll) return;
    const int bone = GetRigidBodyBoneIndex(body);
    if (bone < 0) return;
    m_BlendedRagdoll->GetGains()[size_t(bone)].gains[0] = gain0;
    m_BlendedRagdoll->GetGains()[size_t(bone)].gains[1] = gain1;
}

RigidBody* Ragdoll::FindRigidBody(const char* name) const {
    if (name == nullptr) return nullptr;
    for (RigidBody* rb : m_RigidBodies) {
        char buffer[256];
        ReadName(*rb, buffer);
        if (std::strcmp(buffer, name) == 0) return rb;
    }
    return nullptr;
}

// Only loaded bodies are listed, so a proxy box answers -1, as does any foreign body.
int Ragdoll::GetRigidBodyBoneIndex(const RigidBody* body) const {
    const auto it = m_RigidBodyBoneIndices.find(body);
    return it == m_RigidBodyBoneIndices.end() ? -1 : it->second;
}

void Ragdoll::GetAnimationPoseInModelSpace(std::vector<QsTransform>& out) const {
    out.clear();
    if (!m_AnimationSkeleton) return;
    std::vector<QsTransform> world;
    m_AnimationSkeleton->GetPoseInWorld(world);
    // Taking the root out again makes out[i] animation bone i in model space: with the root at x =
    // 10, a bone at x = 12 comes out at 2.
    const QsTransform toModel = world[0].Inverse();
    for (size_t i = 1; i < world.size(); ++i) out.push_back(toModel.Compose(world[i]));
}

QsTransform Ragdoll::GetAnimationLocalPose(int bone) const {
    // The + 1 skips the added root. A bad index or a missing skeleton gives a default transform,
    // not an error.
    if (!m_AnimationSkeleton || bone < 0 || bone + 1 >= int(m_AnimationSkeleton->GetPose().size())) return {};
    return m_AnimationSkeleton->GetPose()[size_t(bone) + 1];
}

void Ragdoll::SetMotionType(MotionType type) {
    for (RigidBody* rb : m_RigidBodies) {
        PHYSICS_ASSERT(rb->GetWorld() == nullptr, "m_RigidBodies[i]->getWorld() == 0");
        // A body in the world is left unchanged, so call this while the ragdoll is inactive.
        if (rb->GetWorld() == nullptr) rb->SetMotionType(type);
    }
}

void Ragdoll::ActivateBodies() {
    for (RigidBody* rb : m_RigidBodies) rb->Activate();
}

void Ragdoll::GetBodyTransforms(std::vector<QsTransform>& pose) const {
    // Appends in bone order without clearing, so a caller that reuses the vector must empty it
    // first.
    for (RigidBody* rb : m_RigidBodies) pose.push_back(BodyTransform(*rb));
}
