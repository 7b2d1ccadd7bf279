// The NPC's moves on foot: chase, backing away and strafing to a point.
#include "modules/npc/statemachines/npcgroundmovementsm.h"

#include "common/assert.h"
#include "modules/gun/gun.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/combatperception.h"
#include "modules/npc/npcmaths.h"
#include "modules/sentient/followpathstatemachine.h"
#include "modules/sentient/machinebuild.h"
#include "physics/characterproxy.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// The moves' animations are played with their root taken: the root motion
// they give is how the NPC moves.
constexpr bool kTakeRoot = true;

// Set by ChaseSM's constructor and reset by its destructor, so the flag is up exactly as long as a
// chase machine bound to an NPC exists.
constexpr uint32_t kStateFlagChasing = 9;
constexpr uint32_t kStuckMs = 250;
constexpr float kStuckAfterSeconds = 0.5f;
constexpr float kReplanAfterSeconds = 1.0f;

// Turns the millisecond clock into the seconds that the chase's stored times use: 1250 ms becomes
// 1.25.
float Seconds(uint32_t gameTimeMs) { return static_cast<float>(gameTimeMs) * 0.001f; }

float DistanceSq(const QvV3d& a, const QvV3d& b) {
    const QvV3d d = QvV3dDifference(a, b);
    return QvV3dDot(d, d);
}

// An NPC without a character proxy is never stuck, so machines that end on this test need another
// way out for such an NPC.
bool IsStuck(CombatNPC* pNPC) {
    return pNPC->HasCharacterProxy() && pNPC->GetCharacterProxy()->IsStuckFor(kStuckMs);
}

// The chase's numbers.
enum : uint32_t {
    // HandleMessage accepts the range from Start to Done, so a message added to the chase has to
    // lie between them or move the bound; outside it goes to CombatNPCSM.
    kChaseMsg_Start = 11,
    kChaseMsg_PathStart = 12,
    kChaseMsg_PathUpdate = 13,
    kChaseMsg_Seek = 14,
    kChaseMsg_SeekUpdate = 15,
    kChaseMsg_NoPath = 16,
    kChaseMsg_Done = 17,
};
enum : uint32_t {
    kChaseCond_Always = 9,
    kChaseCond_InitNoTarget = 10,
    kChaseCond_InitDirect = 11,
    kChaseCond_PathNoTarget = 12,
    kChaseCond_Replan = 13,
    kChaseCond_NoPath = 14,
    kChaseCond_PathEnded = 15,
    kChaseCond_PathDirect = 16,
    kChaseCond_SeekBlocked = 17,
    kChaseCond_SeekNoTarget = 18,
};

enum : uint32_t { kBackupMsg_Start = 11, kBackupMsg_Update = 12, kBackupMsg_Done = 13, kBackupMsg_Stuck = 14 };
enum : uint32_t { kBackupCond_Far = 9, kBackupCond_Stuck = 10 };

enum : uint32_t { kStrafeMsg_Update = 11, kStrafeMsg_Done = 12 };
enum : uint32_t { kStrafeCond_Arrived = 9 };

}  // namespace

// 0 and 1 keep their value and everything from 2 up becomes 2, so a type of 3 also gives set 2.
uint32_t StrafeAnimSetFor(uint32_t gunAnimType) { return gunAnimType < 2 ? gunAnimType : 2; }

// Chase.

ChaseSM::ChaseSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    // The mask lets the path child's interrupt reach this machine; the NoPath condition waits for
    // it.
    AddInterruptMask(kInterruptNoPath);
    if (m_pNPC != nullptr) m_pNPC->SetStateFlag(kStateFlagChasing);
}

ChaseSM::~ChaseSM() {
    if (m_pNPC != nullptr) m_pNPC->ResetStateFlag(kStateFlagChasing);
}

// The start value of -1 makes the first call sweep even at time 0, as 1.0 is more than 0.2. After
// a sweep at 10.0 s, a call at 10.1 returns the stored answer and one at 10.25 sweeps again.
// Without a target the stored answer comes back and its time stays put. PathDirect and SeekBlocked
// read the same answer with opposite signs, so the chase cannot flip between path and seek faster
// than the sweeps are renewed.
bool ChaseSM::CanReachTargetDirectly(float now) {
    Entity* pTarget = m_pKnowledge->GetTargetEntity();
    if (now - m_lastDirectTestTime > kDirectTestInterval && pTarget != nullptr) {
        m_canReachDirectly = m_pPerception->CanMoveToEntity(pTarget);
        m_lastDirectTestTime = now;
    }
    return m_canReachDirectly;
}

// Calling this can change state: a true answer moves m_pathGoal to the target, so a second call
// straight after gives false. Call it only when a true answer will lead to a new plan.
bool ChaseSM::IsTargetMoved() {
    Entity* pEntity = m_pKnowledge->GetTargetEntity();
    ZU_CHECK_MSG(pEntity, false, "pEntity");
    const QvV3d target = pEntity->GetPosition();
    const float d2 = DistanceSq(target, m_pathGoal);
    bool moved = d2 > kReplanDistSq;
    // In the middle band a sweep decides. A target 4 m off (16 squared) has moved without a sweep;
    // one 1 m off (1 squared) has moved only if the capsule cannot pass from goal to target, such
    // as round a corner; one 0.2 m off (0.04 squared) has not moved. With no proxy to sweep, the
    // middle band counts as moved.
    if (!moved && d2 > kReplanSweepDistSq)
        moved = !m_pNPC->HasCharacterProxy() || !m_pNPC->GetCharacterProxy()->CanMoveBetween(m_pathGoal, target);
    // The goal stays where it was on a false answer, so many small steps add up against the old
    // goal until they pass the limit.
    if (moved) m_pathGoal = target;
    return moved;
}

// The path child gets its route ends, animations and target here, as it is created. The class
// check has to come before the cast, since other child classes can arrive here too.
void ChaseSM::OnChildCreated(StateMachine* pChild) {
    if (m_pNPC == nullptr || pChild == nullptr || pChild->GetClassID() != FollowPathStateMachine::kClassID) return;
    auto* pPath = static_cast<FollowPathStateMachine*>(pChild);
    GraphNodeHandle from;
    m_pNPC->GetCurrentNavNode(from);
    QvV3d target{0, 0, 0};
    GraphNodeHandle targetNode;
    m_pKnowledge->GetTargetPositionAndNode(target, &targetNode);
    pPath->SetNodes(from, targetNode);
    pPath->SetTargetPosition(target);
    pPath->SetMoveAnim(GetMoveAnim());
    pPath->SetIdleAnim(GetIdleAnim());
    pPath->SetTarget(m_pKnowledge->GetTargetEntity());
    pPath->SetStrafeAnimSet(StrafeAnimSetFor(m_pNPC->GetGunAnimType()));
    pPath->SetFaceTarget(true);
}

bool ChaseSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                            const MessageData* pMsgData) {
    if (messageID < kChaseMsg_Start || messageID > kChaseMsg_Done)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    // Without an NPC the chase's messages are still claimed as handled, so they do not fall
    // through to the base class.
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kChaseMsg_Start:
            m_pNPC->SetCrouched(false);
            // The init state is entered again whenever a path child ends, and this reset makes the
            // next direct test sweep afresh instead of trusting an old answer.
            m_lastDirectTestTime = -1.0f;
            m_pathStartTime = -1.0f;
            break;
        // Each entry to followPath, a replan included, restarts the one second wait and takes the
        // target's present position as the goal that IsTargetMoved measures from.
        case kChaseMsg_PathStart:
            m_pathStartTime = Seconds(gameTimeMs);
            if (Entity* pTarget = m_pKnowledge->GetTargetEntity()) m_pathGoal = pTarget->GetPosition();
            break;
        // The knowledge can pick another target while the path runs, so the child is given the
        // current one each update. The child may already have ended, hence the null test.
        case kChaseMsg_PathUpdate: {
            StateMachine* pChild = FindChildByClassID(FollowPathStateMachine::kClassID);
            if (pChild != nullptr) static_cast<FollowPathStateMachine*>(pChild)->SetTarget(m_pKnowledge->GetTargetEntity());
            break;
        }
        case kChaseMsg_Seek:
            if (const char* pMove = GetMoveAnim()) PlayAnim(pMove, true, true, kTakeRoot, 1.0f);
            break;
        case kChaseMsg_SeekUpdate:
            if (Entity* pTarget = m_pKnowledge->GetTargetEntity()) {
                // The turn is scaled by delta, so it keeps the same speed at any frame rate, and
                // it comes before the root motion that carries the NPC forward.
                m_pNPC->TurnTowardsPoint(pTarget->GetPosition(), m_pNPC->GetTurnRate() * delta);
                m_pNPC->ApplyRootMotion();
            }
            break;
        case kChaseMsg_NoPath:
            m_pKnowledge->DelayTargetNodeRetry();
            RemoveFromTree();
            break;
        case kChaseMsg_Done: RemoveFromTree(); break;
        default: break;
    }
    return true;
}

// Always is answered before the NPC test, so init can leave even without an NPC; the chase's other
// conditions are then false. The tests below read m_pKnowledge unchecked and rely on it being
// there whenever m_pNPC is.
bool ChaseSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                 const TransitionData* pTransData) {
    if (conditionID < kChaseCond_Always || conditionID > kChaseCond_SeekNoTarget)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    if (conditionID == kChaseCond_Always) return true;
    if (m_pNPC == nullptr) return false;
    const float now = Seconds(gameTimeMs);
    switch (conditionID) {
        case kChaseCond_InitNoTarget:
        case kChaseCond_PathNoTarget:
        case kChaseCond_SeekNoTarget: return m_pKnowledge->GetTargetEntity() == nullptr;
        case kChaseCond_InitDirect:
        case kChaseCond_PathDirect: return CanReachTargetDirectly(now);
        // The time test must stay first: IsTargetMoved shifts the goal when it says yes, and run
        // early its answer would be thrown away and the move forgotten.
        case kChaseCond_Replan: return now - m_pathStartTime > kReplanAfterSeconds && IsTargetMoved();
        // Reading the interrupt clears it, so one report of a missing route ends one chase and is
        // not seen twice.
        case kChaseCond_NoPath: return TestAndClearFlags(kInterruptNoPath);
        case kChaseCond_PathEnded: return !HasChild();
        case kChaseCond_SeekBlocked: return !CanReachTargetDirectly(now);
        default: return false;
    }
}

bool ChaseSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pPath = b.AddState("followPath");
    StateBuilder* pSeek = b.AddState("seek");
    StateBuilder* pDone = b.AddState("done");
    StateBuilder* pNoPath = b.AddState("doneNoPath");
    // Each state is checked before any is wired, so a failed allocation leaves the table
    // unregistered.
    for (StateBuilder* p : {pInit, pPath, pSeek, pDone, pNoPath})
        if (p == nullptr) return false;
    pInit->AddEnterMessage(kChaseMsg_Start);
    pInit->AddTransition("done", kChaseCond_InitNoTarget);
    pInit->AddTransition("seek", kChaseCond_InitDirect);
    // This one is true at all times and so stands last, as the fallback when there is a target
    // that cannot be reached directly.
    pInit->AddTransition("followPath", kChaseCond_Always);
    pPath->AddEnterMessage(kChaseMsg_PathStart);
    pPath->AddUpdateMessage(kChaseMsg_PathUpdate);
    pPath->AddChildStateMachine(FollowPathStateMachine::kTableName, true);
    pPath->AddTransition("done", kChaseCond_PathNoTarget);
    pPath->AddTransition("seek", kChaseCond_PathDirect);
    // The state leads back to itself: entering it anew is what replaces the path child and its old
    // route.
    pPath->AddTransition("followPath", kChaseCond_Replan);
    // Listed ahead of PathEnded because a child that found no route may be gone as well, and going
    // back to init would start the same search again.
    pPath->AddTransition("doneNoPath", kChaseCond_NoPath);
    pPath->AddTransition("init", kChaseCond_PathEnded);
    pSeek->AddEnterMessage(kChaseMsg_Seek);
    pSeek->AddUpdateMessage(kChaseMsg_SeekUpdate);
    pSeek->AddTransition("done", kChaseCond_SeekNoTarget);
    pSeek->AddTransition("followPath", kChaseCond_SeekBlocked);
    pDone->AddEnterMessage(kChaseMsg_Done);
    pNoPath->AddEnterMessage(kChaseMsg_NoPath);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// Backup.

float BackupSM::GetBackupDistance(const Gun* pGun) {
    if (pGun == nullptr) return kUnarmedDistance;
    const float distance = kRangeFraction * pGun->GetRange();
    return distance < kMaxDistance ? distance : kMaxDistance;
}

// No gun and any gun type other than pistol or rifle share the walking clip.
const char* BackupSM::GetBackupAnim(const Gun* pGun) {
    const uint32_t type = pGun != nullptr ? pGun->GetNPCAnimType() : Gun::NPCANIMTYPE_NONE;
    if (type == Gun::NPCANIMTYPE_PISTOL) return "pistol_s_aim_run_backward";
    if (type == Gun::NPCANIMTYPE_RIFLE) return "rifle_s_aim_run_backward";
    return "strafe_back_walk";
}

bool BackupSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                             const MessageData* pMsgData) {
    if (messageID < kBackupMsg_Start || messageID > kBackupMsg_Stuck)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        // Start point, distance and clip are fixed once on entry, so a gun change during the move
        // alters none of them.
        case kBackupMsg_Start: {
            m_startPosition = m_pNPC->GetPosition();
            const Gun* pGun = GetActiveGun();
            m_backupDistance = GetBackupDistance(pGun);
            PlayAnim(GetBackupAnim(pGun), true, true, kTakeRoot, 1.0f);
            break;
        }
        case kBackupMsg_Update:
            TurnTowardsTarget(delta);
            m_pNPC->ApplyRootMotion();
            // The last fire time is a member passed by address, so the timing of bursts carries
            // over from one update to the next.
            FireBurstsOnTheMove(gameTimeMs, delta, &m_lastFireTime);
            break;
        // The range test above leaves only Done and Stuck for this case, and both simply end the
        // machine.
        default: RemoveFromTree(); break;
    }
    return true;
}

bool BackupSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                  const TransitionData* pTransData) {
    switch (conditionID) {
        case kBackupCond_Far:
            // Measures the straight line from the start point, not the way walked, and compares
            // squares to spare a root: a distance of 6 is passed once the squared value exceeds
            // 36.
            return m_pNPC != nullptr &&
                   DistanceSq(m_pNPC->GetPosition(), m_startPosition) > m_backupDistance * m_backupDistance;
        // The half second in the state gives the backup time to get moving, so a standstill from
        // before it began cannot end it at once.
        case kBackupCond_Stuck: return m_pNPC != nullptr && GetTimeInState() > kStuckAfterSeconds && IsStuck(m_pNPC);
        default: return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

bool BackupSM::BuildStateTable(IAllocator* pAllocator) {
    if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
    bool built = true;
    // Both tables create the same class. The plain one has no backupDone state and never asks the
    // Far condition, so there being stuck is its only own way to end.
    for (const bool terminates : {false, true}) {
        const char* name = terminates ? kTerminateTableName : kTableName;
        AssertTableNotBuilt(name);
        StateMachineBuilder b(name, pAllocator);
        StateBuilder* pBackup = b.AddState("backup");
        StateBuilder* pDone = terminates ? b.AddState("backupDone") : nullptr;
        StateBuilder* pStuck = b.AddState("backupStuckDone");
        // A null pDone is normal for the plain table and an error only for the terminating one.
        if (pBackup == nullptr || pStuck == nullptr || (terminates && pDone == nullptr)) return false;
        pBackup->AddEnterMessage(kBackupMsg_Start);
        pBackup->AddUpdateMessage(kBackupMsg_Update);
        if (terminates) {
            pBackup->AddTransition("backupDone", kBackupCond_Far);
            pDone->AddEnterMessage(kBackupMsg_Done);
        }
        pBackup->AddTransition("backupStuckDone", kBackupCond_Stuck);
        pStuck->AddEnterMessage(kBackupMsg_Stuck);
        // The registration stands left of the && so that it runs even if the first table was
        // refused; the result still remembers that refusal.
        built = b.RegisterStateMachine(kClassID, &Create, kMachineName) && built;
    }
    return built;
}

// Strafe to a position.

bool StrafeToPositionSM::IsAtDestination() const {
    // 0.09 is 0.3 squared, and exactly 0.3 m away does not count as arrived yet.
    return m_pNPC != nullptr && DistanceSq(m_pNPC->GetPosition(), m_destination) < kArrivalDistSq;
}

// The body is first lined up with the way to the destination and then turned by the angle that
// GetStrafeDirection returned with the clip's direction. The order matters: aligning sets the
// facing outright, so an angle applied before it would be lost.
void StrafeToPositionSM::UpdateStrafe() {
    float angle = 0.0f;
    const uint32_t direction = GetStrafeDirection(m_pNPC, m_pKnowledge->GetTargetEntity(), m_destination, &angle);
    const QvV3d up = m_pNPC->GetUp();
    const QvV3d toward = QvV3dDifference(m_destination, m_pNPC->GetPosition());
    QvV3d flat;
    // Taking out the part along up keeps the NPC upright when the destination lies higher or
    // lower.
    Vec3PerpendicularPart(&flat, &toward, &up);
    const float length = QvV3dLengthOf(flat);
    // With the destination straight above, below or underfoot the flat length is 0, and the test
    // avoids dividing by it. A flat offset of 3 and 4 has length 5 and becomes 0.6 and 0.8.
    if (length > 0.0f) m_pNPC->AlignToVector(QvV3dScaled(flat, 1.0f / length));
    m_pNPC->RotateAboutAxis(up, angle);
    // Chosen again on each update, since the direction changes as the target and the NPC move.
    if (const char* pAnim = GetStrafeAnim(m_pNPC, StrafeAnimSetFor(m_pNPC->GetGunAnimType()), direction))
        PlayAnim(pAnim, true, false, kTakeRoot, 1.0f);
    m_pNPC->ApplyRootMotion();
}

// There is no start message, so SetDestination has to be called by the owner; until then the
// destination is the origin.
bool StrafeToPositionSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                       const MessageData* pMsgData) {
    switch (messageID) {
        case kStrafeMsg_Update:
            if (m_pNPC != nullptr) UpdateStrafe();
            return true;
        case kStrafeMsg_Done: RemoveFromTree(); return true;
        default: return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool StrafeToPositionSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                            const TransitionData* pTransData) {
    // Arriving and getting stuck both lead to done, so an owner that needs to know which it was
    // has to ask IsAtDestination.
    if (conditionID == kStrafeCond_Arrived) return m_pNPC != nullptr && (IsAtDestination() || IsStuck(m_pNPC));
    return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

bool StrafeToPositionSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pStrafe = b.AddState("strafe");
    StateBuilder* pDone = b.AddState("done");
    if (pStrafe == nullptr || pDone == nullptr) return false;
    pStrafe->AddUpdateMessage(kStrafeMsg_Update);
    pStrafe->AddTransition("done", kStrafeCond_Arrived);
    pDone->AddEnterMessage(kStrafeMsg_Done);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
