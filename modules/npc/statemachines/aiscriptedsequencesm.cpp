// The defend-waypoints order: its top table and its combat table.
#include "modules/npc/statemachines/aiscriptedsequencesm.h"

#include "common/assert.h"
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

using npcknowledge::DistanceSq;

constexpr uint32_t kStateCrouched = 7;
constexpr uint32_t kBoneAimMode = 10;
constexpr float kFullTurn = 6.2831855f;
constexpr uint32_t kInterruptShotBlocked = BurstFireSM::kInterruptShotBlocked;

enum : uint32_t {
    kDefMsg_CrouchIdle = 11,
    kDefMsg_CrouchUpdate = 12,
    kDefMsg_CrouchExit = 13,
    kDefMsg_StandIdle = 14,
    kDefMsg_StandUpdate = 15,
    kDefMsg_StandExit = 16,
    kDefMsg_PathStart = 17,
    kDefMsg_AttackExit = 18,
    kDefMsg_Reload = 19,
    kDefMsg_Done = 20,
    kDefMsg_AcceptPain = 21,
};
enum : uint32_t {
    kDefCond_Move = 9,
    kDefCond_Always = 10,
    kDefCond_TargetClose = 11,
    kDefCond_CrouchReload = 12,
    kDefCond_CrouchAttack = 13,
    kDefCond_CrouchMove = 14,
    kDefCond_CrouchNoGun = 15,
    kDefCond_StandMove = 16,
    kDefCond_StandReload = 17,
    kDefCond_StandAttack = 18,
    kDefCond_StandNoGun = 19,
    kDefCond_AttackEndStanding = 20,
    kDefCond_AttackEndCrouched = 21,
    kDefCond_AttackReload = 22,
    kDefCond_PathEnd = 23,
    kDefCond_ReloadEndCrouched = 24,
    kDefCond_ReloadEndStanding = 25,
    kDefCond_Dead = 26,
    kDefCond_Pain = 27,
    kDefCond_PainEnd = 28,
};

}  // namespace

DefendWayPointsSM::DefendWayPointsSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams) {
    if (m_pNPC == nullptr) return;
    m_wayPointId = m_pNPC->GetScriptWayPointId();
    if (BoneAiming* pAim = m_pNPC->GetBoneAim()) pAim->Start(m_pNPC, kBoneAimMode, kFullTurn, kFullTurn, kFullTurn);
}

DefendWayPointsSM::~DefendWayPointsSM() {
    if (m_pNPC == nullptr) return;
    m_pKnowledge->ClearEvaluationFlags(CombatKnowledge::EVALUATE_WAYPOINT_PROBE);
    if (BoneAiming* pAim = m_pNPC->GetBoneAim()) pAim->Stop();
}

WayPoint* DefendWayPointsSM::FindNearestWaypoint() const {
    const WaypointSystem* pWaypoints = WaypointSystem::GetSingletonPtr();
    return pWaypoints != nullptr ? pWaypoints->FindNearestByID(m_wayPointId, m_pNPC->GetPosition()) : nullptr;
}

bool DefendWayPointsSM::MustMove() const {
    if (m_pNPC == nullptr) return false;
    if (m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_WAYPOINT_VIEW) &&
        !m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_SENSED))
        return true;
    const WayPoint* pNearest = FindNearestWaypoint();
    return pNearest != nullptr && DistanceSq(pNearest->position, m_pNPC->GetPosition()) > kWaypointDistSq;
}

void DefendWayPointsSM::StartIdle(bool crouched) {
    m_pKnowledge->SetWaypointSet(m_wayPointId);
    m_pKnowledge->SetEvaluationFlags(CombatKnowledge::EVALUATE_WAYPOINT_PROBE);
    m_pNPC->SetCrouched(crouched);
    if (const char* pIdle = GetIdleAnim()) PlayAnim(pIdle, true, true, false, 1.0f);
}

void DefendWayPointsSM::OnChildCreated(StateMachine* pChild) {
    if (m_pNPC == nullptr || pChild == nullptr) return;
    if (pChild->GetClassID() == kClassID) {
        static_cast<DefendWayPointsSM*>(pChild)->SetWayPointId(m_wayPointId);
        return;
    }
    if (pChild->GetClassID() == ShootSM::kClassID) {
        static_cast<ShootSM*>(pChild)->Setup(GetAimShootAnim(), false);
        return;
    }
    if (pChild->GetClassID() != FollowPathStateMachine::kClassID) return;
    auto* pPath = static_cast<FollowPathStateMachine*>(pChild);
    const bool probe = m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_WAYPOINT_VIEW) &&
                       !m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_SENSED);
    const WayPoint* pWayPoint = probe ? m_pKnowledge->GetProbeWaypoint() : FindNearestWaypoint();
    ZU_ASSERT_MSG(pWayPoint, "pWayPoint");
    pPath->SetTarget(m_pKnowledge->GetTargetEntity());
    // Without a waypoint there is nowhere to go: the walk ends where it starts.
    pPath->SetTargetPosition(pWayPoint != nullptr ? pWayPoint->position : m_pNPC->GetPosition());
    pPath->SetIdleAnim(GetIdleAnim());
    pPath->SetMoveAnim(GetMoveAnim());
    pPath->SetFaceTarget(true);
    pPath->SetStrafeAnimSet(StrafeAnimSetFor(m_pNPC->GetGunAnimType()));
}

bool DefendWayPointsSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                      const MessageData* pMsgData) {
    if (messageID < kDefMsg_CrouchIdle || messageID > kDefMsg_AcceptPain)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) {
        if (messageID == kDefMsg_Done) RemoveFromTree();
        return true;
    }
    switch (messageID) {
        case kDefMsg_CrouchIdle:
            AddInterruptMask(kInterruptShotBlocked);
            StartIdle(true);
            break;
        case kDefMsg_CrouchUpdate:
        case kDefMsg_StandUpdate:
            TurnTowardsTarget(delta);
            m_pNPC->ApplyRootMotion();
            break;
        case kDefMsg_CrouchExit:
        case kDefMsg_StandExit: m_pKnowledge->ClearEvaluationFlags(CombatKnowledge::EVALUATE_WAYPOINT_PROBE); break;
        case kDefMsg_StandIdle:
            RemoveInterruptMask(kInterruptShotBlocked);
            StartIdle(false);
            break;
        case kDefMsg_PathStart: m_pNPC->SetCrouched(false); break;
        case kDefMsg_AttackExit:
            if (!TestFlags(kInterruptShotBlocked)) m_lastBurstTime = gameTimeMs;
            break;
        // Only the flag: the reload plays crouched while the proxy keeps its
        // shape.
        case kDefMsg_Reload: m_pNPC->SetStateFlag(kStateCrouched); break;
        case kDefMsg_Done: RemoveFromTree(); break;
        default: AddInterruptMask(CombatNPC::INTERRUPT_PAIN); break;  // kDefMsg_AcceptPain
    }
    return true;
}

bool DefendWayPointsSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                           const TransitionData* pTransData) {
    if (conditionID < kDefCond_Move || conditionID > kDefCond_PainEnd)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    if (conditionID == kDefCond_Always) return true;
    if (m_pNPC == nullptr) return false;
    const bool noChild = !HasChild();
    const bool crouched = m_pNPC->IsStateFlagSet(kStateCrouched);
    switch (conditionID) {
        case kDefCond_Move:
        case kDefCond_CrouchMove:
        case kDefCond_StandMove: return MustMove();
        case kDefCond_TargetClose: return m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_CLOSE);
        case kDefCond_CrouchReload:
        case kDefCond_StandReload:
        case kDefCond_AttackReload: {
            const Gun* pGun = GetActiveGun();
            return pGun != nullptr && !pGun->HasAmmoInClip() && pGun->CanReload();
        }
        case kDefCond_CrouchAttack:
        case kDefCond_StandAttack: return gameTimeMs - m_lastBurstTime > kBurstSpacingMs;
        case kDefCond_CrouchNoGun:
        case kDefCond_StandNoGun: return m_pNPC->FindGunInInventory() == nullptr;
        case kDefCond_AttackEndStanding:
        case kDefCond_ReloadEndStanding: return noChild && !crouched;
        case kDefCond_AttackEndCrouched:
        case kDefCond_ReloadEndCrouched: return noChild && crouched;
        case kDefCond_Dead: return m_pNPC->IsDead();
        case kDefCond_Pain: return TestAndClearFlags(CombatNPC::INTERRUPT_PAIN);
        default: return noChild;  // kDefCond_PathEnd, kDefCond_PainEnd
    }
}

bool DefendWayPointsSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pDefend = b.AddState("defend");
    StateBuilder* pPain = b.AddState("pain");
    StateBuilder* pDeath = b.AddState("death");
    for (StateBuilder* p : {pDefend, pPain, pDeath})
        if (p == nullptr) return false;
    pDefend->AddEnterMessage(kDefMsg_AcceptPain);
    pDefend->AddChildStateMachine(kCombatTableName, true);
    pDefend->AddTransition("death", kDefCond_Dead);
    pDefend->AddTransition("pain", kDefCond_Pain);
    pPain->AddChildStateMachine("ShotPainST", false);
    pPain->AddTransition("defend", kDefCond_PainEnd);
    pDeath->AddChildStateMachine("DeathST", false);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

bool DefendWayPointsSM::BuildCombatStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kCombatTableName)) return false;
    StateMachineBuilder b(kCombatTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pPath = b.AddState("pathToWayPoint");
    StateBuilder* pCrouch = b.AddState("crouchIdle");
    StateBuilder* pStand = b.AddState("standIdle");
    StateBuilder* pAttack = b.AddState("stationaryAttack");
    StateBuilder* pReload = b.AddState("reload");
    StateBuilder* pDone = b.AddState("done");
    for (StateBuilder* p : {pInit, pPath, pCrouch, pStand, pAttack, pReload, pDone})
        if (p == nullptr) return false;

    pInit->AddTransition("pathToWayPoint", kDefCond_Move);
    pInit->AddTransition("crouchIdle", kDefCond_Always);

    pPath->AddEnterMessage(kDefMsg_PathStart);
    pPath->AddChildStateMachine(FollowPathStateMachine::kTableName, true);
    pPath->AddTransition("crouchIdle", kDefCond_PathEnd);

    pCrouch->AddEnterMessage(kDefMsg_CrouchIdle);
    pCrouch->AddUpdateMessage(kDefMsg_CrouchUpdate);
    pCrouch->AddExitMessage(kDefMsg_CrouchExit);
    pCrouch->AddTransition("standIdle", kDefCond_TargetClose);
    pCrouch->AddTransition("stationaryAttack", kDefCond_CrouchAttack);
    pCrouch->AddTransition("pathToWayPoint", kDefCond_CrouchMove);
    pCrouch->AddTransition("reload", kDefCond_CrouchReload);
    pCrouch->AddTransition("done", kDefCond_CrouchNoGun);

    pStand->AddEnterMessage(kDefMsg_StandIdle);
    pStand->AddUpdateMessage(kDefMsg_StandUpdate);
    pStand->AddExitMessage(kDefMsg_StandExit);
    pStand->AddTransition("stationaryAttack", kDefCond_StandAttack);
    pStand->AddTransition("pathToWayPoint", kDefCond_StandMove);
    pStand->AddTransition("reload", kDefCond_StandReload);
    pStand->AddTransition("done", kDefCond_StandNoGun);

    pAttack->AddExitMessage(kDefMsg_AttackExit);
    pAttack->AddChildStateMachine(ShootSM::kTableName, false);
    pAttack->AddTransition("standIdle", kDefCond_AttackEndStanding);
    pAttack->AddTransition("crouchIdle", kDefCond_AttackEndCrouched);
    pAttack->AddTransition("reload", kDefCond_AttackReload);

    pReload->AddEnterMessage(kDefMsg_Reload);
    pReload->AddChildStateMachine(ReloadGunSM::kTableName, false);
    pReload->AddTransition("crouchIdle", kDefCond_ReloadEndStanding);
    pReload->AddTransition("crouchIdle", kDefCond_ReloadEndCrouched);

    pDone->AddEnterMessage(kDefMsg_Done);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
