// The gun fight's small machines: the rocket launcher's fire position, the
// moves that fire on the way, the preparation for a fight and the dodge.
#include "modules/npc/statemachines/npcguncombatsm.h"

#include "common/assert.h"
#include "common/rand.h"
#include "framework/modules/waypoint/waypoint.h"
#include "modules/gun/gun.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/knowledgehelpers.h"
#include "modules/npc/statemachines/npcgroundmovementsm.h"
#include "modules/npc/statemachines/npcgunhandlingsm.h"
#include "modules/npc/statemachines/npcshootsm.h"
#include "modules/sentient/boneaiming.h"
#include "modules/sentient/followpathstatemachine.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// The dodge and the dive roll move the NPC by their root motion: their
// animations are played with the root taken.
constexpr bool kTakeRoot = true;

using npcknowledge::DistanceSq;

constexpr uint32_t kStateCrouched = 7;
constexpr uint32_t kBoneAimMode = 10;
constexpr float kFullTurn = 6.2831855f;
constexpr uint32_t kInterruptShotBlocked = 0x20;
// Side probe, aim point and waypoint probe: what the fire position looks
// for while it idles.
constexpr uint32_t kProbeFlags = CombatKnowledge::EVALUATE_SIDE_PROBE | CombatKnowledge::EVALUATE_AIM_POINT |
                                 CombatKnowledge::EVALUATE_WAYPOINT_PROBE;
constexpr uint32_t kAttackPauseMs = 1000;
constexpr float kStandAfterSeconds = 2.0f;
constexpr float kRollChance = 0.5f;

enum : uint32_t {
    kProjMsg_CrouchIdle = 11,
    kProjMsg_CrouchUpdate = 12,
    kProjMsg_CrouchExit = 13,
    kProjMsg_StandIdle = 14,
    kProjMsg_StandUpdate = 15,
    kProjMsg_StandExit = 16,
    kProjMsg_PathStart = 17,
    kProjMsg_AttackExit = 18,
    kProjMsg_Reload = 19,
    kProjMsg_Done = 20,
};
enum : uint32_t {
    kProjCond_Move = 9,
    kProjCond_Always = 10,
    kProjCond_Stand = 11,
    kProjCond_CrouchReload = 12,
    kProjCond_CrouchAttack = 13,
    kProjCond_CrouchMove = 14,
    kProjCond_CrouchNoGun = 15,
    kProjCond_StandMove = 16,
    kProjCond_StandReload = 17,
    kProjCond_StandAttack = 18,
    kProjCond_StandNoGun = 19,
    kProjCond_AttackEndStanding = 20,
    kProjCond_AttackEndCrouched = 21,
    kProjCond_AttackReload = 22,
    kProjCond_PathEnd = 23,
    kProjCond_ReloadEndCrouched = 24,
    kProjCond_ReloadEndStanding = 25,
};

enum : uint32_t { kMoveMsg_Update = 11, kMoveMsg_Done = 12 };
enum : uint32_t { kMoveCond_MoverGone = 9 };

enum : uint32_t { kPrepMsg_Signal = 11, kPrepMsg_SignalUpdate = 12, kPrepMsg_Done = 13 };
enum : uint32_t {
    kPrepCond_DrawGun = 9,
    kPrepCond_Signal = 10,
    kPrepCond_Always = 11,
    kPrepCond_DrawnSignal = 12,
    kPrepCond_Drawn = 13,
    kPrepCond_SignalDone = 14,
};

enum : uint32_t {
    kDodgeMsg_Dodge = 11,
    kDodgeMsg_Motion = 12,
    kDodgeMsg_Done = 13,
    kDodgeMsg_Roll = 14,
    kDodgeMsg_RollMotion = 15,
};
enum : uint32_t { kDodgeCond_Dodge = 10, kDodgeCond_Roll = 11, kDodgeCond_AnimDone = 12 };

bool IsReloadNeeded(const Gun* pGun) { return pGun != nullptr && !pGun->HasAmmoInClip() && pGun->CanReload(); }

}  // namespace

// The rocket launcher's fire position.

ProjectileCombatSM::ProjectileCombatSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams) {
    if (m_pNPC == nullptr) return;
    if (BoneAiming* pAim = m_pNPC->GetBoneAim()) pAim->Start(m_pNPC, kBoneAimMode, kFullTurn, kFullTurn, kFullTurn);
}

ProjectileCombatSM::~ProjectileCombatSM() {
    if (m_pNPC == nullptr) return;
    // All three probes the idle states turn on, the aim point's included.
    m_pKnowledge->ClearEvaluationFlags(kProbeFlags);
    if (BoneAiming* pAim = m_pNPC->GetBoneAim()) pAim->Stop();
}

bool ProjectileCombatSM::UsesProbeWaypoint() const {
    return !m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_SENSED) &&
           m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_WAYPOINT_VIEW);
}

WayPoint* ProjectileCombatSM::FindNearestWaypoint() const {
    const WaypointSystem* pWaypoints = WaypointSystem::GetSingletonPtr();
    return pWaypoints != nullptr ? pWaypoints->FindNearestByID(m_waypointSet, m_pNPC->GetPosition()) : nullptr;
}

bool ProjectileCombatSM::NeedsWaypointMove() const {
    if (m_pNPC == nullptr) return false;
    if (UsesProbeWaypoint()) return true;
    const WayPoint* pNearest = FindNearestWaypoint();
    return pNearest != nullptr && DistanceSq(pNearest->position, m_pNPC->GetPosition()) > kWaypointDistSq;
}

void ProjectileCombatSM::StartIdle(bool crouched) {
    m_pKnowledge->SetWaypointSet(m_waypointSet);
    m_pKnowledge->SetEvaluationFlags(kProbeFlags);
    m_pNPC->SetCrouched(crouched);
    PlayAnim(GetIdleAnim(), true, true, false, 1.0f);
}

void ProjectileCombatSM::OnChildCreated(StateMachine* pChild) {
    if (m_pNPC == nullptr || pChild == nullptr) return;
    if (pChild->GetClassID() == ShootSM::kClassID) {
        static_cast<ShootSM*>(pChild)->Setup(GetAimShootAnim(),
                                             !m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_AIM_POINT_CLEAR));
        return;
    }
    if (pChild->GetClassID() != FollowPathStateMachine::kClassID) return;
    auto* pPath = static_cast<FollowPathStateMachine*>(pChild);
    const WayPoint* pWayPoint = UsesProbeWaypoint() ? m_pKnowledge->GetProbeWaypoint() : FindNearestWaypoint();
    ZU_ASSERT_MSG(pWayPoint, "pWayPoint");
    // Without a waypoint the walk has nowhere to go: it ends where the NPC stands.
    pPath->SetTarget(m_pKnowledge->GetTargetEntity());
    pPath->SetTargetPosition(pWayPoint != nullptr ? pWayPoint->position : m_pNPC->GetPosition());
    pPath->SetIdleAnim(GetIdleAnim());
    pPath->SetMoveAnim(GetMoveAnim());
    pPath->SetFaceTarget(true);
    pPath->SetStrafeAnimSet(StrafeAnimSetFor(m_pNPC->GetGunAnimType()));
}

bool ProjectileCombatSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                       const MessageData* pMsgData) {
    if (messageID < kProjMsg_CrouchIdle || messageID > kProjMsg_Done)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kProjMsg_CrouchIdle:
            AddInterruptMask(kInterruptShotBlocked);
            StartIdle(true);
            break;
        case kProjMsg_CrouchUpdate:
        case kProjMsg_StandUpdate:
            TurnTowardsTarget(delta);
            m_pNPC->ApplyRootMotion();
            break;
        case kProjMsg_CrouchExit:
        case kProjMsg_StandExit: m_pKnowledge->ClearEvaluationFlags(kProbeFlags); break;
        case kProjMsg_StandIdle:
            RemoveInterruptMask(kInterruptShotBlocked);
            StartIdle(false);
            break;
        case kProjMsg_PathStart: m_pNPC->SetCrouched(false); break;
        case kProjMsg_AttackExit:
            if (!TestFlags(kInterruptShotBlocked)) m_attackEndTime = gameTimeMs;
            break;
        case kProjMsg_Reload: m_pNPC->SetStateFlag(kStateCrouched); break;
        default: RemoveFromTree(); break;  // kProjMsg_Done
    }
    return true;
}

bool ProjectileCombatSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                            const TransitionData* pTransData) {
    if (conditionID < kProjCond_Move || conditionID > kProjCond_ReloadEndStanding)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    if (conditionID == kProjCond_Always) return true;
    if (m_pNPC == nullptr) return false;
    const bool crouched = m_pNPC->IsStateFlagSet(kStateCrouched);
    switch (conditionID) {
        case kProjCond_Move:
        case kProjCond_CrouchMove:
        case kProjCond_StandMove: return NeedsWaypointMove();
        case kProjCond_Stand: return GetTimeInState() > kStandAfterSeconds;
        case kProjCond_CrouchReload:
        case kProjCond_StandReload:
        case kProjCond_AttackReload: return IsReloadNeeded(GetActiveGun());
        case kProjCond_CrouchAttack:
        case kProjCond_StandAttack:
            return gameTimeMs - m_attackEndTime > kAttackPauseMs &&
                   (m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_AIM_POINT_CLEAR) ||
                    m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_SIDE_PROBE_CLEAR));
        case kProjCond_CrouchNoGun:
        case kProjCond_StandNoGun: return m_pNPC->FindGunInInventory() == nullptr;
        case kProjCond_AttackEndStanding:
        case kProjCond_ReloadEndStanding: return !HasChild() && !crouched;
        case kProjCond_AttackEndCrouched:
        case kProjCond_ReloadEndCrouched: return !HasChild() && crouched;
        default: return !HasChild();  // kProjCond_PathEnd
    }
}

bool ProjectileCombatSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pPath = b.AddState("pathToWayPoint");
    StateBuilder* pCrouch = b.AddState("crouchIdle");
    StateBuilder* pStand = b.AddState("standIdle");
    StateBuilder* pAttack = b.AddState("stationaryAttack");
    StateBuilder* pReload = b.AddState("reload");
    StateBuilder* pDone = b.AddState("done");
    for (StateBuilder* p : {pInit, pPath, pCrouch, pStand, pAttack, pReload, pDone})
        if (p == nullptr) return false;
    pInit->AddTransition("pathToWayPoint", kProjCond_Move);
    pInit->AddTransition("crouchIdle", kProjCond_Always);
    pPath->AddEnterMessage(kProjMsg_PathStart);
    pPath->AddChildStateMachine(FollowPathStateMachine::kTableName, true);
    pPath->AddTransition("crouchIdle", kProjCond_PathEnd);
    pCrouch->AddEnterMessage(kProjMsg_CrouchIdle);
    pCrouch->AddUpdateMessage(kProjMsg_CrouchUpdate);
    pCrouch->AddExitMessage(kProjMsg_CrouchExit);
    pCrouch->AddTransition("standIdle", kProjCond_Stand);
    pCrouch->AddTransition("stationaryAttack", kProjCond_CrouchAttack);
    pCrouch->AddTransition("pathToWayPoint", kProjCond_CrouchMove);
    pCrouch->AddTransition("reload", kProjCond_CrouchReload);
    pCrouch->AddTransition("done", kProjCond_CrouchNoGun);
    pStand->AddEnterMessage(kProjMsg_StandIdle);
    pStand->AddUpdateMessage(kProjMsg_StandUpdate);
    pStand->AddExitMessage(kProjMsg_StandExit);
    pStand->AddTransition("stationaryAttack", kProjCond_StandAttack);
    pStand->AddTransition("pathToWayPoint", kProjCond_StandMove);
    pStand->AddTransition("reload", kProjCond_StandReload);
    pStand->AddTransition("done", kProjCond_StandNoGun);
    pAttack->AddExitMessage(kProjMsg_AttackExit);
    pAttack->AddChildStateMachine(ShootSM::kTableName, false);
    pAttack->AddTransition("standIdle", kProjCond_AttackEndStanding);
    pAttack->AddTransition("crouchIdle", kProjCond_AttackEndCrouched);
    pAttack->AddTransition("reload", kProjCond_AttackReload);
    pReload->AddEnterMessage(kProjMsg_Reload);
    pReload->AddChildStateMachine(ReloadGunSM::kTableName, false);
    pReload->AddTransition("crouchIdle", kProjCond_ReloadEndStanding);
    pReload->AddTransition("crouchIdle", kProjCond_ReloadEndCrouched);
    pDone->AddEnterMessage(kProjMsg_Done);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// The moves that fire on the way.

bool MoveAndAttackSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                    const MessageData* pMsgData) {
    switch (messageID) {
        case kMoveMsg_Update: FireBurstsOnTheMove(gameTimeMs, delta, &m_lastBurstTime); return true;
        case kMoveMsg_Done: RemoveFromTree(); return true;
        default: return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool MoveAndAttackSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                         const TransitionData* pTransData) {
    // A burst still firing does not keep the move alive.
    if (conditionID == kMoveCond_MoverGone) return FindChildByClassID(GetMoverClassID()) == nullptr;
    return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

bool MoveAndAttackSM::BuildMoveTable(IAllocator* pAllocator, const char* tableName, const char* stateName,
                                     const char* moverTable, uint32_t classID, StateMachineCreateFn create,
                                     const char* machineName) {
    if (!CanBuildTable(tableName)) return false;
    StateMachineBuilder b(tableName, pAllocator);
    StateBuilder* pMove = b.AddState(stateName);
    StateBuilder* pDone = b.AddState("done");
    if (pMove == nullptr || pDone == nullptr) return false;
    pMove->AddUpdateMessage(kMoveMsg_Update);
    pMove->AddChildStateMachine(moverTable, true);
    pMove->AddTransition("done", kMoveCond_MoverGone);
    pDone->AddEnterMessage(kMoveMsg_Done);
    return b.RegisterStateMachine(classID, create, machineName);
}

uint32_t StrafeAttackSM::GetMoverClassID() const { return StrafeToPositionSM::kClassID; }

void StrafeAttackSM::OnChildCreated(StateMachine* pChild) {
    if (pChild != nullptr && pChild->GetClassID() == StrafeToPositionSM::kClassID)
        static_cast<StrafeToPositionSM*>(pChild)->SetDestination(m_destination);
}

bool StrafeAttackSM::BuildStateTable(IAllocator* pAllocator) {
    return BuildMoveTable(pAllocator, kTableName, "strafeAttack", StrafeToPositionSM::kTableName, kClassID, &Create,
                          kMachineName);
}

uint32_t PathToPosAndAttackSM::GetMoverClassID() const { return FollowPathStateMachine::kClassID; }

void PathToPosAndAttackSM::OnChildCreated(StateMachine* pChild) {
    if (m_pNPC == nullptr || pChild == nullptr || pChild->GetClassID() != FollowPathStateMachine::kClassID) return;
    auto* pPath = static_cast<FollowPathStateMachine*>(pChild);
    pPath->SetTargetPosition(m_destination);
    pPath->SetMoveAnim(GetMoveAnim());
    pPath->SetIdleAnim(GetIdleAnim());
    pPath->SetTarget(m_pKnowledge->GetTargetEntity());
    pPath->SetStrafeAnimSet(StrafeAnimSetFor(m_pNPC->GetGunAnimType()));
    pPath->SetFaceTarget(true);
}

bool PathToPosAndAttackSM::BuildStateTable(IAllocator* pAllocator) {
    return BuildMoveTable(pAllocator, kTableName, "attack", FollowPathStateMachine::kTableName, kClassID, &Create,
                          kMachineName);
}

// The preparation for a fight.

bool PrepCombatSM::ShouldSignal() const {
    return m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_HAS_TARGET) && m_pKnowledge->CountTeamMatesNotInCombat() > 0;
}

void PrepCombatSM::OnChildCreated(StateMachine* pChild) {
    if (m_pNPC != nullptr && pChild != nullptr && pChild->GetClassID() == DrawGunSM::kClassID)
        static_cast<DrawGunSM*>(pChild)->SetTargetGun(m_pNPC->FindGunInInventory());
}

bool PrepCombatSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                 const MessageData* pMsgData) {
    if (messageID < kPrepMsg_Signal || messageID > kPrepMsg_Done)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    Entity* pTarget = m_pKnowledge->GetTargetEntity();
    switch (messageID) {
        case kPrepMsg_Signal:
            m_pKnowledge->SetAlertState(CombatKnowledge::ALERT_COMBAT);
            PlayAnim(GetSignalAnim(), true, true, false, 1.0f);
            if (pTarget != nullptr) m_pKnowledge->ReportEnemy(pTarget);
            break;
        case kPrepMsg_SignalUpdate:
            if (pTarget != nullptr) m_pNPC->TurnTowardsEntity(pTarget, m_pNPC->GetTurnRate() * delta);
            m_pNPC->ApplyRootMotion();
            break;
        default: RemoveFromTree(); break;  // kPrepMsg_Done
    }
    return true;
}

bool PrepCombatSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                      const TransitionData* pTransData) {
    if (conditionID < kPrepCond_DrawGun || conditionID > kPrepCond_SignalDone)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    if (conditionID == kPrepCond_Always) return true;
    if (m_pNPC == nullptr) return false;
    switch (conditionID) {
        case kPrepCond_DrawGun: return GetActiveGun() == nullptr && m_pNPC->FindGunInInventory() != nullptr;
        case kPrepCond_Signal: return ShouldSignal();
        case kPrepCond_DrawnSignal: return !HasChild() && ShouldSignal();
        case kPrepCond_Drawn: return !HasChild();
        default: {  // kPrepCond_SignalDone
            if (IsAnimDone()) return true;
            Entity* pTarget = m_pKnowledge->GetTargetEntity();
            return pTarget != nullptr && DistanceSq(pTarget->GetPosition(), m_pNPC->GetPosition()) < kSignalEndDistSq;
        }
    }
}

bool PrepCombatSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pDraw = b.AddState("drawGun");
    StateBuilder* pSignal = b.AddState("signalEnemy");
    StateBuilder* pDone = b.AddState("done");
    for (StateBuilder* p : {pInit, pDraw, pSignal, pDone})
        if (p == nullptr) return false;
    pInit->AddTransition("drawGun", kPrepCond_DrawGun);
    pInit->AddTransition("signalEnemy", kPrepCond_Signal);
    pInit->AddTransition("done", kPrepCond_Always);
    pDraw->AddChildStateMachine(DrawGunSM::kTableName, false);
    pDraw->AddTransition("signalEnemy", kPrepCond_DrawnSignal);
    pDraw->AddTransition("done", kPrepCond_Drawn);
    pSignal->AddEnterMessage(kPrepMsg_Signal);
    pSignal->AddUpdateMessage(kPrepMsg_SignalUpdate);
    pSignal->AddTransition("done", kPrepCond_SignalDone);
    pDone->AddEnterMessage(kPrepMsg_Done);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// The dodge.

bool DodgeAndStayVisibleSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                          const MessageData* pMsgData) {
    if (messageID < kDodgeMsg_Dodge || messageID > kDodgeMsg_RollMotion)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kDodgeMsg_Dodge: PlayAnim(GetDodgeAnim(), true, true, kTakeRoot, 1.0f); break;
        case kDodgeMsg_Motion:
        case kDodgeMsg_RollMotion: m_pNPC->ApplyRootMotion(); break;
        case kDodgeMsg_Done: RemoveFromTree(); break;
        default:  // kDodgeMsg_Roll: the roll ends crouched
            m_pNPC->SetStateFlag(kStateCrouched);
            PlayAnim(GetDiveRollAnim(), true, true, kTakeRoot, 1.0f);
            break;
    }
    return true;
}

bool DodgeAndStayVisibleSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                               const TransitionData* pTransData) {
    switch (conditionID) {
        case kDodgeCond_Dodge: return RandomFloatUpTo(1.0f) > kRollChance;
        case kDodgeCond_Roll: return true;
        case kDodgeCond_AnimDone: return IsAnimDone();
        default: return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

bool DodgeAndStayVisibleSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pDodge = b.AddState("dodge");
    StateBuilder* pRoll = b.AddState("roll");
    StateBuilder* pDone = b.AddState("done");
    for (StateBuilder* p : {pInit, pDodge, pRoll, pDone})
        if (p == nullptr) return false;
    pInit->AddTransition("dodge", kDodgeCond_Dodge);
    pInit->AddTransition("roll", kDodgeCond_Roll);
    pDodge->AddEnterMessage(kDodgeMsg_Dodge);
    pDodge->AddUpdateMessage(kDodgeMsg_Motion);
    pDodge->AddTransition("done", kDodgeCond_AnimDone);
    pRoll->AddEnterMessage(kDodgeMsg_Roll);
    pRoll->AddUpdateMessage(kDodgeMsg_RollMotion);
    pRoll->AddTransition("done", kDodgeCond_AnimDone);
    pDone->AddEnterMessage(kDodgeMsg_Done);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
