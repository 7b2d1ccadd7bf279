// The hand-opened door: its commands, sides, targeting, doorway clearing,
// use camera and use messages.
#include "modules/doors/animateddoor.h"

#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/sentient/sentient.h"
#include "modules/utils/guidcommand.h"

// Runs one use of a door at a time and decides who may be offered it. SetUser stores the user,
// OnUseEnter fixes m_side from where that user stands, OnUse moves the user through, and OnUseExit
// gives control back. The animations, the approach and exit points, the messages and the camera
// are all picked by m_side, which keeps its value until the next OnUseEnter. Outside a use, the
// targeting callbacks weigh lock, distance and other characters.
const ClassID AnimatedDoor::s_classId = "AnimatedDoor";

namespace {

using usable::DistanceSquared;

QvV3d ReadVector(const AttributeCommand& command, const QvV3d& current) {
    // Data shorter than three floats is reported and the caller's current vector comes back, so a
    // bad command leaves the camera offset as it was.
    ZU_CHECK_MSG(command.GetDataSize() >= 3 * sizeof(float), current, "pVector");
    float f[3];
    std::memcpy(f, command.GetAs_void_ptr(), sizeof f);
    return {f[0], f[1], f[2]};
}

}  // namespace

AnimatedDoor::AnimatedDoor(const AttributePacket* pPacket) : Animated(pPacket) { SetTargetable(true); }

AnimatedDoor::~AnimatedDoor() {
    // The target goes first, so that the targeting callbacks are no longer registered for a door
    // that is being taken apart.
    SetTargetable(false);
    ReleaseBasePtrActivation(*this, m_lockMsg);
    ReleaseBasePtrActivation(*this, m_unlockMsg);
    for (uint32_t side = 0; side < NUM_SIDES; ++side) {
        ReleaseBasePtrOutput(m_useStartMsg[side]);
        ReleaseBasePtrOutput(m_useEndMsg[side]);
    }
    m_user = nullptr;
}

void AnimatedDoor::HandleAttributes(const AttributePacket* pPacket) {
    Animated::HandleAttributes(pPacket);
    usable::BindPhysics(*this, pPacket);
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        switch (id) {
            case CMD_Locked:
                if (it->GetAs_bool())
                    m_flags |= FLAG_LOCKED;
                else
                    m_flags &= ~FLAG_LOCKED;
                break;
            case CMD_LockMsg: RegisterBasePtrActivation(*this, m_lockMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_UnlockMsg: RegisterBasePtrActivation(*this, m_unlockMsg, it->GetAs_QvChar_ptr()); break;
            case CMD_UsePoint: ResolveNamedFrame(m_usePoint, it->GetAs_QvChar_ptr()); break;
            case CMD_ApproachPoint0: ResolveNamedFrame(m_approachPoint[0], it->GetAs_QvChar_ptr()); break;
            case CMD_ExitPoint0: ResolveNamedFrame(m_exitPoint[0], it->GetAs_QvChar_ptr()); break;
            case CMD_ApproachPoint1: ResolveNamedFrame(m_approachPoint[1], it->GetAs_QvChar_ptr()); break;
            case CMD_ExitPoint1: ResolveNamedFrame(m_exitPoint[1], it->GetAs_QvChar_ptr()); break;
            case CMD_UseRadius: ReadFloatCommand(*it, m_useRadius, "m_useRadius"); break;
            case CMD_ClearRadius: ReadFloatCommand(*it, m_clearRadius, "m_clearRadius"); break;
            case CMD_UseStartMsg0: RegisterBasePtrOutput(m_useStartMsg[0], it->GetAs_QvChar_ptr()); break;
            case CMD_UseStartMsg1: RegisterBasePtrOutput(m_useStartMsg[1], it->GetAs_QvChar_ptr()); break;
            case CMD_UseEndMsg0: RegisterBasePtrOutput(m_useEndMsg[0], it->GetAs_QvChar_ptr()); break;
            case CMD_UseEndMsg1: RegisterBasePtrOutput(m_useEndMsg[1], it->GetAs_QvChar_ptr()); break;
            case CMD_ClearPoint00: ResolveNamedFrame(m_clearPoint[0][0], it->GetAs_QvChar_ptr()); break;
            case CMD_ClearPoint10: ResolveNamedFrame(m_clearPoint[1][0], it->GetAs_QvChar_ptr()); break;
            case CMD_ClearPoint01: ResolveNamedFrame(m_clearPoint[0][1], it->GetAs_QvChar_ptr()); break;
            case CMD_ClearPoint11: ResolveNamedFrame(m_clearPoint[1][1], it->GetAs_QvChar_ptr()); break;
            case CMD_CameraEye: m_cameraEye = ReadVector(*it, m_cameraEye); break;
            case CMD_CameraTarget: m_cameraTarget = ReadVector(*it, m_cameraTarget); break;
            case CMD_CameraBlend:
                if (it->GetAs_bool())
                    m_flags |= FLAG_CAMERA_BLEND;
                else
                    m_flags &= ~FLAG_CAMERA_BLEND;
                break;
            default:
                // Commands 10 to 17 map onto slots 0 to 7 in order. Command 13 gives slot 3, which
                // is ANIM_DOOR_USE + 1, the door's use animation for side 1. The range test keeps
                // the index inside m_animNames.
                if (id >= CMD_FirstAnimName && id <= CMD_LastAnimName)
                    usable::CopyName(m_animNames[id - CMD_FirstAnimName], it->GetAs_QvChar_ptr());
                break;
        }
    }
}

void AnimatedDoor::ResolveNamedFrame(FrameQuery& ref, const char* name) {
    // Designers may name the frame "BP_<name>"; the frame is <name>.
    if (name != nullptr) {
        // The search takes the first "BP_" anywhere in the name and drops all that stands before
        // it too: "BP_Handle" and "Left_BP_Handle" both become "Handle".
        if (const char* pCut = std::strstr(name, "BP_")) name = pCut + 3;
    }
    usable::ResolveFrame(*this, ref, name);
}

bool AnimatedDoor::QueryInterface(ClassID classId, void** ppInterface) {
    // The first match ends the chain. IUsable is a second base class, so its cast must be made
    // before the pointer turns into a void pointer; handing out the plain this pointer would give
    // callers the wrong address.
    return usable::AnswerCast(classId, s_classId, this, ppInterface) ||
           usable::AnswerCast(classId, IUsable::s_classId, static_cast<IUsable*>(this), ppInterface) ||
           Animated::QueryInterface(classId, ppInterface);
}

void AnimatedDoor::HandleEvents(const CMsg& msg) {
    Animated::HandleEvents(msg);
    if (msg.Id == nullptr) return;
    // The registration test keeps a door without lock messages from comparing an unset id. The
    // unlock test comes second, so if both commands name the same message the door ends up
    // unlocked. Neither change interrupts a use in progress here.
    if (m_lockMsg.IsRegistered() && msg.Id == GetMsgId(m_lockMsg)) m_flags |= FLAG_LOCKED;
    if (m_unlockMsg.IsRegistered() && msg.Id == GetMsgId(m_unlockMsg)) m_flags &= ~FLAG_LOCKED;
}

const char* AnimatedDoor::GetDoorEnterAnim() { return m_animNames[ANIM_DOOR_ENTER + m_side]; }

const char* AnimatedDoor::GetDoorUseAnim() { return m_animNames[ANIM_DOOR_USE + m_side]; }

bool AnimatedDoor::PlayDoorAnim(const char* name) {
    // An empty slot counts as no animation and returns false, as does the null name from
    // GetDoorExitAnim, so PlayExitAnim fails unless a derived class supplies one.
    return name != nullptr && name[0] != '\0' && SetAnimation(name, true, false);
}

uint32_t AnimatedDoor::ComputeSide(Entity* pCharacter) {
    if (pCharacter == nullptr) return 0;
    const QvV3d from = pCharacter->GetPosition();
    const QvV3d at = GetPosition();
    const QvV3d d{from.x - at.x, from.y - at.y, from.z - at.z};
    // A character on the door's origin has no side of its own.
    if (!(d.x * d.x + d.y * d.y + d.z * d.z > 0.0f)) return 0;
    const QvV3d right = GetRight();
    // Just the sign of the projection on the right axis matters, so the offset is not normalised.
    // With the door at the origin and right at (1, 0, 0), a character at (2, 0, 1) gives 2 and
    // side 0, while (-2, 0, 0) gives side 1. A character exactly in the door's plane, such as (0,
    // 0, 3), gives 0 and counts as side 1.
    return d.x * right.x + d.y * right.y + d.z * right.z <= 0.0f ? 1 : 0;
}

// ---- the use ----

Sentient* AnimatedDoor::GroupCharacter(Entity* pMember) {
    // Callers must test the result: the assertion reports a member that is not a Sentient, and the
    // loops then skip it.
    Sentient* pCharacter = pMember != nullptr ? Base::QueryInterface<Sentient>(pMember, Sentient::s_classId) : nullptr;
    ZU_ASSERT_MSG(pCharacter != nullptr, "pSentient");
    return pCharacter;
}

void AnimatedDoor::OnUseEnter(uint32_t /*gameTimeMs*/) {
    Sentient* pUser = m_user.Get();
    // The side has to be settled before the rest: ClearDoorway compares the others with it and the
    // start message is indexed by it. Without a user it becomes 0, and the message still goes out.
    m_side = ComputeSide(pUser);
    if (pUser != nullptr) pUser->SetInScriptedSequence(true);
    ClearDoorway();
    SendEventIfLinked(m_useStartMsg[m_side]);
}

void AnimatedDoor::ClearDoorway() {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pGroups == nullptr) return;
    const QvV3d at = GetPosition();
    // Squared once here to compare squared distances without a root. At the default radius of 0
    // the strict comparison below rejects everyone, even a character on the door's origin.
    const float reach = m_clearRadius * m_clearRadius;
    uint32_t count = 0;
    for (Entity* pMember : pGroups->GetGroupMembers(GROUP_SENTIENT)) {
        Sentient* pCharacter = GroupCharacter(pMember);
        if (pCharacter == nullptr || pCharacter == m_user.Get()) continue;
        if (!(DistanceSquared(pCharacter->GetPosition(), at) < reach)) continue;
        const uint32_t side = ComputeSide(pCharacter);
        // The slot depends on how many were moved before. For a user on side 0, the first
        // character found on side 1 goes to m_clearPoint[0][1] and the second to
        // m_clearPoint[1][1]. If the slot's frame is unresolved the character stays put and the
        // count does not advance.
        if (side == m_side || !IsFrameRefValid(m_clearPoint[count][side])) continue;
        pCharacter->SetPosition(usable::FrameWorldPosition(*this, m_clearPoint[count][side]));
        // Stopping here also keeps count from indexing past the last row of m_clearPoint.
        if (++count == NUM_CLEARED) break;
    }
}

void AnimatedDoor::OnUse(uint32_t /*gameTimeMs*/) {
    Sentient* pUser = m_user.Get();
    // The exit point is looked up by the side the user came from, so it must be authored on the
    // opposite side. Without a valid one the user stays in place, and the end message is sent all
    // the same.
    if (pUser != nullptr && IsFrameRefValid(m_exitPoint[m_side]))
        pUser->SetPosition(usable::FrameWorldPosition(*this, m_exitPoint[m_side]));
    SendEventIfLinked(m_useEndMsg[m_side]);
}

void AnimatedDoor::OnUseExit(uint32_t /*gameTimeMs*/) {
    // This needs the user still stored: after SetUser(nullptr) there is nobody left to release
    // from the scripted sequence.
    if (Sentient* pUser = m_user.Get()) pUser->SetInScriptedSequence(false);
}

bool AnimatedDoor::SetUser(Sentient* pUser) {
    // A refusal returns before the targeting changes, so a second character's attempt does not
    // affect the current use.
    if (!usable::TakeUser(m_user, pUser)) return false;
    // Nobody else is offered a door in use.
    SetTargetable(pUser == nullptr);
    return true;
}

bool AnimatedDoor::GetApproachPoint(QvV3d& position, QvV3d& facing) {
    // On false both outputs are left unwritten, so the caller must check the result before reading
    // them.
    if (!HasApproachPoint()) return false;
    usable::FramePose(*this, m_approachPoint[m_side], position, facing);
    return true;
}

void AnimatedDoor::GetUsePoint(QvV3d& position) { position = usable::FrameWorldPosition(*this, m_usePoint); }

bool AnimatedDoor::GetUseCamera(QvV3d& eye, QvV3d& target, uint8_t& lookAt, float& fov) {
    fov = kUseCameraFov;
    QvV3d eyeOffset = m_cameraEye;
    QvV3d targetOffset = m_cameraTarget;
    // The offsets are authored for side 1; side 0 looks from the mirror.
    if (m_side == 0) {
        // Negating x and z but not y is a half turn about the up axis, which keeps the camera at
        // its height. The default eye offset (6, 2, 0) becomes (-6, 2, 0).
        eyeOffset.x = -eyeOffset.x;
        eyeOffset.z = -eyeOffset.z;
        targetOffset.x = -targetOffset.x;
        targetOffset.z = -targetOffset.z;
    }
    QvMatrix rotation;
    GetMatrixCopy(rotation);
    QvV3d usePoint;
    GetUsePoint(usePoint);
    QvV3d turned;
    // The offsets are directions in door space: they are turned by the door's matrix without its
    // translation, then added to the use point and not to the door's origin.
    QvV3dTransformVector(&turned, &eyeOffset, &rotation);
    eye = {turned.x + usePoint.x, turned.y + usePoint.y, turned.z + usePoint.z};
    QvV3dTransformVector(&turned, &targetOffset, &rotation);
    target = {turned.x + usePoint.x, turned.y + usePoint.y, turned.z + usePoint.z};
    lookAt = 1;
    return true;
}

// ---- targeting ----

void AnimatedDoor::SetTargetable(bool on) {
    // The constructor, the destructor and SetUser all go through here, so that the same two
    // callbacks accompany each change.
    usable::SetUsableTarget(this, on, m_targetable, TargetAcceptCallback, TargetPointCallback);
}

void AnimatedDoor::TargetPointCallback(Entity* pTarget, Entity*, uint32_t, QvV3d* pPoint) {
    if (pTarget == nullptr || pPoint == nullptr) return;
    // A target that is not usable leaves the point as the caller set it.
    if (IUsable* pUsable = Base::QueryInterface<IUsable>(pTarget, IUsable::s_classId)) pUsable->GetUsePoint(*pPoint);
}

bool AnimatedDoor::TargetAcceptCallback(Entity* pTarget, Entity* pUser, const TargetingModeParameters*,
                                        bool* pFlag) {
    // The flag is raised before any test, so the caller gets it on rejection as well.
    if (pFlag != nullptr) *pFlag = true;
    AnimatedDoor* pDoor = pTarget != nullptr ? Base::QueryInterface<AnimatedDoor>(pTarget, s_classId) : nullptr;
    if (pDoor == nullptr) return true;
    if (pDoor->IsLocked() || pUser == nullptr) return false;
    QvV3d usePoint;
    pDoor->GetUsePoint(usePoint);
    // The user's distance is taken from the use point and the limit is inclusive: at the default
    // radius of 1.5, a squared distance of 2.25 still passes. The walk over the group in IsBlocked
    // runs last, for a user already in reach.
    return DistanceSquared(pUser->GetPosition(), usePoint) <= pDoor->m_useRadius * pDoor->m_useRadius &&
           !pDoor->IsBlocked(pUser);
}

bool AnimatedDoor::IsBlocked(Entity* pUser) {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pGroups == nullptr) return false;
    const QvV3d at = GetPosition();
    const float reach = m_useRadius * m_useRadius;
    // Sides are compared afresh for the asking user, since m_side still belongs to the last use
    // and may differ.
    const uint32_t userSide = ComputeSide(pUser);
    for (Entity* pMember : pGroups->GetGroupMembers(GROUP_SENTIENT)) {
        Sentient* pCharacter = GroupCharacter(pMember);
        if (pCharacter == nullptr || pCharacter == pUser) continue;
        // Unlike the user's own test, this one measures from the door's origin and excludes the
        // radius itself. Someone on the far side does not block, as ClearDoorway deals with that
        // side.
        if (DistanceSquared(pCharacter->GetPosition(), at) < reach && ComputeSide(pCharacter) == userSide) return true;
    }
    return false;
}
