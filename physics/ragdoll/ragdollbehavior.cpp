/*
 * Builds a ragdoll from a character's physics data, then steps it on each running tick and copies
 * its pose into the model's matrices. An attribute command triggers the build, which also picks
 * the hierarchy that the pose is later written to; until then the tick code works without a
 * ragdoll. Within a tick, buttons come first, then the base class, the ragdoll step and the pose
 * write. A second, simpler entity turns button presses into named animations.
 */
#include "physics/ragdoll/ragdollbehavior.h"

#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "physics/havokresource.h"
#include "physics/physicsassert.h"
#include "physics/physicsconversions.h"
#include "physics/physicsmanager.h"
#include "rt_cct/highlevel/bonematrices.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/src/qvmatrix.h"

using namespace PhysicsKit;

namespace {

constexpr uint8_t kPort = 0;
enum : uint8_t { TEST_HELD = 1, TEST_PRESSED = 2, TEST_RELEASED = 3 };

// Without an input manager every button reads as untouched, so the callers need no check of their
// own.
bool Test(uint16_t mask, uint8_t mode) {
    const InputDeviceManager* input = InputDeviceManager::GetSingletonPtr();
    return input != nullptr && input->TestButton(kPort, mask, mode);
}

}  // namespace

RagdollBehavior::RagdollBehavior(const AttributePacket* pPacket) : Animated(pPacket, kTickPriority) {}

RagdollBehavior::~RagdollBehavior() {
    // The ragdoll owns the source it was constructed with, so m_AnimationSource is a borrowed
    // pointer and is only cleared here; deleting it too would free it twice.
    delete m_Ragdoll;  // and with it the source
    m_Ragdoll = nullptr;
    m_AnimationSource = nullptr;
}

void RagdollBehavior::HandleAttributes(const AttributePacket* pPacket) {
    Animated::HandleAttributes(pPacket);
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, Animated::s_classId); !it.IsFinished(); ++it) {
        if (it->GetCommandId() == 1) BuildRagdoll(pPacket);
    }
}

void RagdollBehavior::BuildRagdoll(const AttributePacket* pPacket) {
    ZU_ASSERT(GetAnimViewInfo());
    // A repeated build command keeps the existing ragdoll rather than replacing it.
    if (GetAnimViewInfo() == nullptr || m_Ragdoll != nullptr) return;
    // Data found by the ragdoll lookup wins; the general physics data is only the fallback.
    const HavokResourceHeader* havokResourceHeader = FindRagdollPhysicsData(pPacket);
    if (havokResourceHeader == nullptr) havokResourceHeader = FindPhysicsData(pPacket);
    ZU_ASSERT(havokResourceHeader);
    if (havokResourceHeader == nullptr) return;
    HavokObjectList objects, clones;
    havokResourceHeader->GetObjects(objects);
    havokResourceHeader->CloneObjects(objects, clones);
    // Filled separately from `clones` because null clones are dropped, while `clones` keeps its
    // indices in step with `objects` for the name lookup below.
    HavokObjectList given;
    for (size_t i = 0; i < clones.size(); ++i) {
        if (clones[i] == nullptr) continue;
        if (i < objects.size() && clones[i]->GetClass().IsA(RigidBody::s_class)) {
            // The name is looked up by the original object, with the original body's own name as
            // fallback. PushTest later finds bodies by such names.
            const char* name = havokResourceHeader->GetObjectName(objects[i]);
            char buffer[256];
            std::strncpy(buffer, name != nullptr ? name : static_cast<RigidBody*>(objects[i])->GetName(), sizeof buffer - 1);
            // strncpy writes no terminator when the name fills the space, so names are cut to 255
            // characters and closed here.
            buffer[sizeof buffer - 1] = '\0';
            static_cast<RigidBody*>(clones[i])->SetName(buffer);
        }
        given.push_back(clones[i]);
    }
    Vector4 root;
    QvV3dToHkVector4(GetPosition(), root);
    root.w = 1.0f;
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    m_AnimationSource = new RagdollCctAnimationSource(GetAnimViewInfo());
    m_Ragdoll = new Ragdoll(manager != nullptr ? manager->GetWorld() : nullptr, m_AnimationSource, given, root,
                            ChrCntl_GetAssetName(GetAnimViewInfo()));
    // Must follow the constructor: the ragdoll has by then added its own reference to each body
    // and constraint it keeps, so dropping this one leaves it as their holder. Released earlier,
    // they could be destroyed before it took them.
    for (ReferencedObject* o : given) {
        if (o->GetClass().IsA(RigidBody::s_class) || o->GetClass().IsA(Constraint::s_class)) o->RemoveReference();
    }
    AnimViewInfo* view = GetAnimViewInfo();
    // Takes the first non-zero hierarchy entry in bone order and stops there. If there is none,
    // m_Hierarchy stays null and ApplyRagdollPose does nothing.
    for (int bone = 0; bone < m_AnimationSource->GetBoneCount() && m_Hierarchy == nullptr; ++bone) {
        if (view->boneHierarchy != nullptr && view->boneHierarchy[bone] != 0) {
            m_Hierarchy = reinterpret_cast<QpHAnimHierarchy*>(view->boneHierarchy[bone]);
        }
    }
    ZU_ASSERT(m_Hierarchy);
}

void RagdollBehavior::HandleButtons() {
    if (m_Ragdoll != nullptr) {
        // In table order: several released in one tick apply in turn.
        if (Test(BUTTON_INACTIVE, TEST_RELEASED)) m_Ragdoll->SetMode(Ragdoll::MODE_INACTIVE);
        // Later lines override earlier ones: releasing the inactive and blended buttons in one
        // tick ends in MODE_BLENDED. No button selects MODE_KEYFRAMED.
        if (Test(BUTTON_FREE, TEST_RELEASED)) m_Ragdoll->SetMode(Ragdoll::MODE_FREE);
        if (Test(BUTTON_POWERED, TEST_RELEASED)) m_Ragdoll->SetMode(Ragdoll::MODE_POWERED);
        if (Test(BUTTON_BLENDED, TEST_RELEASED)) m_Ragdoll->SetMode(Ragdoll::MODE_BLENDED);
    }
    // Recomputed every tick, with or without a ragdoll, so the bind pose lasts only while the
    // button is held.
    m_ShowBindPose = Test(BUTTON_BIND_POSE, TEST_HELD) ? 1 : 0;
    if (m_Ragdoll != nullptr && Test(BUTTON_PUSH, TEST_PRESSED)) PushTest();
}

// Needs an existing ragdoll, which HandleButtons checks before calling. The upper arm and spine
// are required; forearm and head only have their gains changed when found.
void RagdollBehavior::PushTest() {
    RigidBody* a = m_Ragdoll->FindRigidBody("Biped_R_UpperArm");
    RigidBody* b = m_Ragdoll->FindRigidBody("Biped_Spine1");
    RigidBody* c = m_Ragdoll->FindRigidBody("Biped_R_ForeArm");
    RigidBody* d = m_Ragdoll->FindRigidBody("Biped_Head");
    if (a == nullptr || b == nullptr) return;
    // With the default strength of 10000 this is (0, -5000, 0), and each of the two bodies
    // receives it in full.
    const Vector4 impulse = Vector4{0, -1, 0} * (m_PushStrength * 0.5f);
    // Halfway between the two bodies: heights of 1.4 and 1.2 give 1.3. The sum also mixes the w
    // components, hence the reset to 1 below.
    Vector4 point = (b->GetPosition() + a->GetPosition()) * 0.5f;
    point.w = 1.0f;
    a->ApplyPointImpulse(impulse, point);
    b->ApplyPointImpulse(impulse, point);
    // Zero gains stop the two struck bodies from being pulled back toward the animation, while the
    // forearm and head keep a partial pull.
    m_Ragdoll->SetBoneGains(a, 0.0f, 0.0f);
    if (c != nullptr) m_Ragdoll->SetBoneGains(c, 0.75f, 0.75f);
    m_Ragdoll->SetBoneGains(b, 0.0f, 0.0f);
    if (d != nullptr) m_Ragdoll->SetBoneGains(d, 0.5f, 0.5f);
    // The flag is set before this tick's Update when the push comes from HandleButtons, because
    // buttons are handled first.
    m_Ragdoll->SkipBlendDriveOnce();
}

void RagdollBehavior::ApplyRagdollPose() {
    AnimViewInfo* view = GetAnimViewInfo();
    if (m_Hierarchy == nullptr || view == nullptr || view->boneNodeId == nullptr) return;
    m_Ragdoll->GetAnimationPoseInModelSpace(m_Pose);
    QvMatrix* matrices = QpHAnimHierarchyGetMatrixArray(m_Hierarchy);
    if (matrices == nullptr) return;
    for (size_t i = 0; i < m_Pose.size(); ++i) {
        // Pose entries are indexed by animation bone, matrices by node, and this table translates
        // between them. A negative node means the bone has no matrix to write.
        const int16_t node = view->boneNodeId[i];
        if (node < 0) continue;
        QvMatrix& m = matrices[node];
        const Rotation r = Rotation::FromQuaternion(m_Pose[i].rotation);
        // Each rotation column becomes one axis of the matrix, so an identity rotation gives right
        // (1, 0, 0), up (0, 1, 0) and at (0, 0, 1).
        m.right = {r.col[0].x, r.col[0].y, r.col[0].z};
        m.up = {r.col[1].x, r.col[1].y, r.col[1].z};
        m.at = {r.col[2].x, r.col[2].y, r.col[2].z};
        HkVector4ToQvV3d(m_Pose[i].translation, *QvMatrixGetPos(&m));
        // The axes and position were written directly into the matrix, so it has to be told of the
        // change afterwards.
        QvMatrixUpdate(&m);
    }
}

void RagdollBehavior::HandleEvents(const CMsg& msg) {
    const bool tick = msg.Id != nullptr && msg.Id == GetMsgId(iMsgRunningTick);
    // Runs before the base class and Update, so a mode chosen now already governs this tick's
    // step.
    if (tick) HandleButtons();
    Animated::HandleEvents(msg);
    if (!tick) return;
    // Placed after the base class's handling and before the ragdoll step, so the reset replaces
    // what the former posed and is in place when the latter runs.
    if (m_ShowBindPose && GetAnimViewInfo() != nullptr) ChrCntl_ResetToBindPose(GetAnimViewInfo());
    if (m_Ragdoll != nullptr) {
        m_Ragdoll->Update(GetGameDeltaSeconds());
        // In MODE_INACTIVE the matrices are left as they are, so the ragdoll does not overwrite
        // the animated pose.
        if (m_Ragdoll->GetMode() != Ragdoll::MODE_INACTIVE) ApplyRagdollPose();
    }
}

// The base class sees every message, but buttons are read only on the running tick. When several
// are pressed together the first branch wins: 0x20 with 0x80 starts "ragdoll" and the "run" press
// is dropped.
void RagdollBehavior2::HandleEvents(const CMsg& msg) {
    Animated::HandleEvents(msg);
    if (msg.Id == nullptr || msg.Id != GetMsgId(iMsgRunningTick)) return;
    // One animation at most per tick.
    if (Test(0x20, TEST_PRESSED)) {
        // The call stays outside the assertion, so the animation is requested whether or not the
        // macro evaluates its arguments.
        const bool ok = SetAnimation("ragdoll", true, false);
        PHYSICS_ASSERT(ok, "SetAnimation( \"ragdoll\" )");
    } else if (Test(0x10, TEST_PRESSED)) {
        const bool ok = SetAnimation("walk", true, false);
        PHYSICS_ASSERT(ok, "SetAnimation( \"walk\" )");
    } else if (Test(0x80, TEST_PRESSED)) {
        const bool ok = SetAnimation("run", true, false);
        PHYSICS_ASSERT(ok, "SetAnimation( \"run\" )");
    } else if (Test(0x40, TEST_PRESSED)) {
        const bool ok = SetAnimation("crouch", true, false);
        PHYSICS_ASSERT(ok, "SetAnimation( \"crouch\" )");
    }
}
