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

// The crouched state flag. GunCombatSM keeps its own constant with the same value: the dive roll
// sets the flag here and that machine's dodge end reads it, so the two must stay equal.
constexpr uint32_t kStateCrouched = 7;
constexpr uint32_t kBoneAimMode = 10;
// One whole turn in radians.
constexpr float kFullTurn = 6.2831855f;
constexpr uint32_t kInterruptShotBlocked = BurstFireSM::kInterruptShotBlocked;
// Side probe, aim point and waypoint probe: what the fire position looks
// for while it idles.
constexpr uint32_t kProbeFlags = CombatKnowledge::EVALUATE_SIDE_PROBE | CombatKnowledge::EVALUATE_AIM_POINT |
                                 CombatKnowledge::EVALUATE_WAYPOINT_PROBE;
constexpr float kStandAfterSeconds = 2.0f;
constexpr float kRollChance = 0.5f;

// These numbers tie the table made by BuildMoveTable to the cases in MoveAndAttackSM. An id
// without a case there goes on to CombatNPCSM.
enum : uint32_t { kMoveMsg_Update = 11, kMoveMsg_Done = 12 };
enum : uint32_t { kMoveCond_MoverGone = 9 };

// HandleMessage accepts Signal to Done as one range and lets its default case stand for Done,
// which removes the machine. A new id needs a place inside the range and a case of its own.
enum : uint32_t { kPrepMsg_Signal = 11, kPrepMsg_SignalUpdate = 12, kPrepMsg_Done = 13 };
// The same rule holds for the conditions from DrawGun to SignalDone: one inside the range without
// its own case would be answered by the SignalDone test.
enum : uint32_t {
    kPrepCond_DrawGun = 9,
    kPrepCond_Signal = 10,
    kPrepCond_Always = 11,
    kPrepCond_DrawnSignal = 12,
    kPrepCond_Drawn = 13,
    kPrepCond_SignalDone = 14,
};

// Roll is the default case of the handler, and Dodge and RollMotion are the ends of its range
// check, so their order matters.
enum : uint32_t {
    kDodgeMsg_Dodge = 11,
    kDodgeMsg_Motion = 12,
    kDodgeMsg_Done = 13,
    kDodgeMsg_Roll = 14,
    kDodgeMsg_RollMotion = 15,
};
enum : uint32_t { kDodgeCond_Dodge = 10, kDodgeCond_Roll = 11, kDodgeCond_AnimDone = 12 };

// An empty clip is not enough: a gun that cannot reload keeps the NPC out of the reload state.
// Without a gun the answer is false before anything is asked of it.
bool IsReloadNeeded(const Gun* pGun) { return pGun != nullptr && !pGun->HasAmmoInClip() && pGun->CanReload(); }

}  // namespace

// A fire position kept at a waypoint.

WaypointFireSM::WaypointFireSM(uint32_t tableID, const TypedPtrData* pSMParams, uint32_t probeFlags)
    : CombatNPCSM(tableID, pSMParams), m_probeFlags(probeFlags) {
    if (m_pNPC == nullptr) return;
    // Aiming belongs to the machine's whole life, from here to the Stop in the destructor, not to
    // single states. An NPC without bone aiming goes on without it.
    if (BoneAiming* pAim = m_pNPC->GetBoneAim()) pAim->Start(m_pNPC, kBoneAimMode, kFullTurn, kFullTurn, kFullTurn);
}

WaypointFireSM::~WaypointFireSM() {
    if (m_pNPC == nullptr) return;
    // The idles clear these flags on exit, but the machine can go away while one of them is
    // current. Clearing again keeps the knowledge from probing for a machine that no longer
    // exists.
    m_pKnowledge->ClearEvaluationFlags(m_probeFlags);
    if (BoneAiming* pAim = m_pNPC->GetBoneAim()) pAim->Stop();
}

// The probed waypoint counts while the target is not sensed; once it is, the nearest waypoint of
// the set is used. NeedsWaypointMove and SetUpWaypointPath both ask here, so the decision to walk
// and the destination follow one rule.
bool WaypointFireSM::UsesProbeWaypoint() const {
    return !m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_SENSED) &&
           m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_WAYPOINT_VIEW);
}

// Null when there is no waypoint system or the search finds nothing. NeedsWaypointMove takes that
// as no reason to walk.
WayPoint* WaypointFireSM::FindNearestWaypoint() const {
    const WaypointSystem* pWaypoints = WaypointSystem::GetSingletonPtr();
    return pWaypoints != nullptr ? pWaypoints->FindNearestByID(m_waypointSet, m_pNPC->GetPosition()) : nullptr;
}

bool WaypointFireSM::NeedsWaypointMove() const {
    if (m_pNPC == nullptr) return false;
    // A probed waypoint is a reason to move however near it is; the distance test below applies to
    // the nearest waypoint alone.
    if (UsesProbeWaypoint()) return true;
    const WayPoint* pNearest = FindNearestWaypoint();
    // Squared distances save the root. Being within the limit counts as standing at the waypoint,
    // so a small drift does not start another walk.
    return pNearest != nullptr && DistanceSq(pNearest->position, m_pNPC->GetPosition()) > kWaypointDistSq;
}

void WaypointFireSM::SetUpWaypointPath(FollowPathStateMachine* pPath) const {
    // The choice is made afresh when the path child is created, so it can differ from the one that
    // started the move if the situations changed in between.
    const WayPoint* pWayPoint = UsesProbeWaypoint() ? m_pKnowledge->GetProbeWaypoint() : FindNearestWaypoint();
    ZU_ASSERT_MSG(pWayPoint, "pWayPoint");
    // Without a waypoint the walk has nowhere to go: it ends where the NPC stands.
    pPath->SetTarget(m_pKnowledge->GetTargetEntity());
    pPath->SetTargetPosition(pWayPoint != nullptr ? pWayPoint->position : m_pNPC->GetPosition());
    pPath->SetIdleAnim(GetIdleAnim());
    pPath->SetMoveAnim(GetMoveAnim());
    // The NPC walks while facing its target, so it also needs the strafe animations that fit the
    // gun type it holds.
    pPath->SetFaceTarget(true);
    pPath->SetStrafeAnimSet(StrafeAnimSetFor(m_pNPC->GetGunAnimType()));
}

// Builds the table shared by fire positions; the caller supplies its name, class and factory. The
// flow is an optional walk, then crouchIdle, then standIdle after a while, with attacks and
// reloads started from either idle. The derived machine decides through ShouldStand and
// IsAttackClear, and sets up the children in OnChildCreated. False when the table may not be
// built, a state could not be added or registration fails.
bool WaypointFireSM::BuildFireTable(IAllocator* pAllocator, const char* tableName, uint32_t classID,
                                    StateMachineCreateFn create, const char* machineName) {
    if (!CanBuildTable(tableName)) return false;
    StateMachineBuilder b(tableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pPath = b.AddState("pathToWayPoint");
    StateBuilder* pCrouch = b.AddState("crouchIdle");
    StateBuilder* pStand = b.AddState("standIdle");
    StateBuilder* pAttack = b.AddState("stationaryAttack");
    StateBuilder* pReload = b.AddState("reload");
    StateBuilder* pDone = b.AddState("done");
    // The pointers are used below without further tests, so a missing state has to stop the build
    // here.
    for (StateBuilder* p : {pInit, pPath, pCrouch, pStand, pAttack, pReload, pDone})
        if (p == nullptr) return false;
    pInit->AddTransition("pathToWayPoint", kFireCond_Move);
    // This condition holds whatever the situation, so it has to stay behind the move test as the
    // fallback.
    pInit->AddTransition("crouchIdle", kFireCond_Always);
    pPath->AddEnterMessage(kFireMsg_PathStart);
    pPath->AddChildStateMachine(FollowPathStateMachine::kTableName, true);
    pPath->AddTransition("crouchIdle", kFireCond_PathEnd);
    pCrouch->AddEnterMessage(kFireMsg_CrouchIdle);
    pCrouch->AddUpdateMessage(kFireMsg_CrouchUpdate);
    pCrouch->AddExitMessage(kFireMsg_CrouchExit);
    // Standing up is listed before attacking. For ProjectileCombatSM this means that the NPC can
    // fire from the crouch during the first two seconds and rises after that, even if it could
    // fire again.
    pCrouch->AddTransition("standIdle", kFireCond_Stand);
    pCrouch->AddTransition("stationaryAttack", kFireCond_CrouchAttack);
    pCrouch->AddTransition("pathToWayPoint", kFireCond_CrouchMove);
    pCrouch->AddTransition("reload", kFireCond_CrouchReload);
    pCrouch->AddTransition("done", kFireCond_CrouchNoGun);
    pStand->AddEnterMessage(kFireMsg_StandIdle);
    pStand->AddUpdateMessage(kFireMsg_StandUpdate);
    pStand->AddExitMessage(kFireMsg_StandExit);
    pStand->AddTransition("stationaryAttack", kFireCond_StandAttack);
    pStand->AddTransition("pathToWayPoint", kFireCond_StandMove);
    pStand->AddTransition("reload", kFireCond_StandReload);
    pStand->AddTransition("done", kFireCond_StandNoGun);
    pAttack->AddExitMessage(kFireMsg_AttackExit);
    pAttack->AddChildStateMachine(ShootSM::kTableName, false);
    // The attack does not remember which idle started it. With the child gone, the crouched flag
    // makes exactly one of these two tests true and so picks the idle to return to.
    pAttack->AddTransition("standIdle", kFireCond_AttackEndStanding);
    pAttack->AddTransition("crouchIdle", kFireCond_AttackEndCrouched);
    pAttack->AddTransition("reload", kFireCond_AttackReload);
    pReload->AddEnterMessage(kFireMsg_Reload);
    pReload->AddChildStateMachine(ReloadGunSM::kTableName, false);
    pReload->AddTransition("crouchIdle", kFireCond_ReloadEndStanding);
    pReload->AddTransition("crouchIdle", kFireCond_ReloadEndCrouched);
    pDone->AddEnterMessage(kFireMsg_Done);
    return b.RegisterStateMachine(classID, create, machineName);
}

// Common entry of both idles. The knowledge gets the waypoint set before the flags that switch the
// probes on, so that the waypoint probe has this machine's set to look in.
void WaypointFireSM::StartIdle(bool crouched) {
    m_pKnowledge->SetWaypointSet(m_waypointSet);
    m_pKnowledge->SetEvaluationFlags(m_probeFlags);
    m_pNPC->SetCrouched(crouched);
    if (const char* pIdle = GetIdleAnim()) PlayAnim(pIdle, true, true, false, 1.0f);
}

bool WaypointFireSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                   const MessageData* pMsgData) {
    // The check relies on the header declaring CrouchIdle first and Done last among the messages
    // handled here; everything outside goes to the base class.
    if (messageID < kFireMsg_CrouchIdle || messageID > kFireMsg_Done)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    // Without an NPC the message still counts as handled, so the base class does not see it.
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kFireMsg_CrouchIdle:
            // The mask goes on in the crouch and comes off in the standing idle. The path, attack
            // and reload messages leave it alone, so an attack runs with the setting of the idle
            // it came from.
            AddInterruptMask(kInterruptShotBlocked);
            StartIdle(true);
            break;
        case kFireMsg_CrouchUpdate:
        case kFireMsg_StandUpdate:
            TurnTowardsTarget(delta);
            m_pNPC->ApplyRootMotion();
            break;
        // The probes feed the tests made in the idles, so leaving either one switches them off;
        // StartIdle switches them on again.
        case kFireMsg_CrouchExit:
        case kFireMsg_StandExit: m_pKnowledge->ClearEvaluationFlags(m_probeFlags); break;
        case kFireMsg_StandIdle:
            RemoveInterruptMask(kInterruptShotBlocked);
            StartIdle(false);
            break;
        // The walk is made upright. The crouch comes back by itself, because the path state leads
        // to crouchIdle.
        case kFireMsg_PathStart: m_pNPC->SetCrouched(false); break;
        case kFireMsg_AttackExit:
            // A blocked shot keeps the older end time. If the last real attack ended at 10000 and
            // a blocked one ends at 15000, the pause still counts from 10000, so the NPC may try
            // again as soon as its line is clear.
            if (!TestFlags(kInterruptShotBlocked)) m_attackEndTime = gameTimeMs;
            break;
        // Only the flag: the reload plays crouched while the proxy keeps its
        // shape.
        case kFireMsg_Reload: m_pNPC->SetStateFlag(kStateCrouched); break;
        default: RemoveFromTree(); break;  // kFireMsg_Done
    }
    return true;
}

bool WaypointFireSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                        const TransitionData* pTransData) {
    if (conditionID < kFireCond_Move || conditionID > kFireCond_ReloadEndStanding)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    // Answered before the NPC test, so init can be left even without an NPC.
    if (conditionID == kFireCond_Always) return true;
    if (m_pNPC == nullptr) return false;
    const bool crouched = m_pNPC->IsStateFlagSet(kStateCrouched);
    switch (conditionID) {
        case kFireCond_Move:
        case kFireCond_CrouchMove:
        case kFireCond_StandMove: return NeedsWaypointMove();
        case kFireCond_Stand: return ShouldStand();
        case kFireCond_CrouchReload:
        case kFireCond_StandReload:
        case kFireCond_AttackReload: return IsReloadNeeded(GetActiveGun());
        case kFireCond_CrouchAttack:
        // Both must hold: the pause since the last attack that was not blocked, and a clear line
        // as the derived machine defines it.
        case kFireCond_StandAttack: return gameTimeMs - m_attackEndTime > kAttackPauseMs && IsAttackClear();
        case kFireCond_CrouchNoGun:
        // Asks for a gun in the inventory, not in the hand: the fire position is given up when
        // there is none left to use.
        case kFireCond_StandNoGun: return m_pNPC->FindGunInInventory() == nullptr;
        case kFireCond_AttackEndStanding:
        case kFireCond_ReloadEndStanding: return !HasChild() && !crouched;
        case kFireCond_AttackEndCrouched:
        case kFireCond_ReloadEndCrouched: return !HasChild() && crouched;
        default: return !HasChild();  // kFireCond_PathEnd
    }
}

// The rocket launcher's fire position.

ProjectileCombatSM::ProjectileCombatSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams, kProbeFlags) {}

// The time counts from entering the current state, so each return to crouchIdle starts it again:
// at 1.9 seconds the NPC stays down, at 2.1 it stands.
bool ProjectileCombatSM::ShouldStand() const { return GetTimeInState() > kStandAfterSeconds; }

// Either probe is enough to allow the shot. Which of them passed is not stored; OnChildCreated
// looks at the aim point again to find out.
bool ProjectileCombatSM::IsAttackClear() const {
    return m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_AIM_POINT_CLEAR) ||
           m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_SIDE_PROBE_CLEAR);
}

void ProjectileCombatSM::OnChildCreated(StateMachine* pChild) {
    if (m_pNPC == nullptr || pChild == nullptr) return;
    if (pChild->GetClassID() == ShootSM::kClassID) {
        // The second argument is true when the aim point is not clear. As IsAttackClear let the
        // attack start, that normally leaves the side probe as the clear line.
        static_cast<ShootSM*>(pChild)->Setup(GetAimShootAnim(),
                                             !m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_AIM_POINT_CLEAR));
        return;
    }
    if (pChild->GetClassID() == FollowPathStateMachine::kClassID)
        SetUpWaypointPath(static_cast<FollowPathStateMachine*>(pChild));
}

bool ProjectileCombatSM::BuildStateTable(IAllocator* pAllocator) {
    return BuildFireTable(pAllocator, kTableName, kClassID, &Create, kMachineName);
}

// The moves that fire on the way.

bool MoveAndAttackSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                    const MessageData* pMsgData) {
    switch (messageID) {
        // The burst time is a member passed by address, so the helper can carry its timing from
        // one update to the next.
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

// One moving state and a done state. GetMoverClassID must name the class that moverTable creates:
// with any other class the search in MoverGone finds nothing and the move ends at once.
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
    // Entering done takes the machine out of the tree. The parent sees its child gone, which is
    // what GunCombatSM's StrafeEnd and AttackPosEnd tests look for.
    pDone->AddEnterMessage(kMoveMsg_Done);
    return b.RegisterStateMachine(classID, create, machineName);
}

uint32_t StrafeAttackSM::GetMoverClassID() const { return StrafeToPositionSM::kClassID; }

void StrafeAttackSM::OnChildCreated(StateMachine* pChild) {
    // The class test protects the cast, since a burst can be a child of this machine as well as
    // the mover.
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
    // The parent has to set m_destination before this child is created; GunCombatSM does so in its
    // own OnChildCreated.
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
    // The signal is meant for others: with no target to point out, or with the whole team already
    // in combat, it is skipped.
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
            // The alert state is raised here, not in init or done, so an NPC that skips the signal
            // leaves this machine with its alert state as it was.
            m_pKnowledge->SetAlertState(CombatKnowledge::ALERT_COMBAT);
            PlayAnim(GetSignalAnim(), true, true, false, 1.0f);
            // The target may have been lost since the test that led here. The animation then plays
            // without a report, and its end is the way out.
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
        // True for a gun that is carried but not in the hand; with one in the hand, init goes on
        // to the signal test.
        case kPrepCond_DrawGun: return GetActiveGun() == nullptr && m_pNPC->FindGunInInventory() != nullptr;
        case kPrepCond_Signal: return ShouldSignal();
        // After drawing, the same signal decision is made as in init, but not before the draw
        // child has gone.
        case kPrepCond_DrawnSignal: return !HasChild() && ShouldSignal();
        case kPrepCond_Drawn: return !HasChild();
        default: {  // kPrepCond_SignalDone
            // The gesture ends with its animation or as soon as the target is near, so the NPC
            // does not go on waving with an enemy close by.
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
    // With a gun in hand, a target and two mates not yet in combat, the first test fails and the
    // second passes, so the NPC signals. With no such mate, the last one leads straight to done.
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
        // The movement lies in the animation's root, so it has to be applied on each update of
        // either state; otherwise the NPC would dodge on the spot.
        case kDodgeMsg_RollMotion: m_pNPC->ApplyRootMotion(); break;
        case kDodgeMsg_Done: RemoveFromTree(); break;
        default:  // kDodgeMsg_Roll: the roll ends crouched
            // The flag is set as the roll starts, so it is in place when GunCombatSM tests it
            // after this child has gone.
            m_pNPC->SetStateFlag(kStateCrouched);
            PlayAnim(GetDiveRollAnim(), true, true, kTakeRoot, 1.0f);
            break;
    }
    return true;
}

bool DodgeAndStayVisibleSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                               const TransitionData* pTransData) {
    switch (conditionID) {
        // A draw of 0.7 dodges; a draw of 0.3, or exactly 0.5, leaves the choice to the roll.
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
    // Always true, so it must stay second. One random draw then decides between the two moves.
    pInit->AddTransition("roll", kDodgeCond_Roll);
    pDodge->AddEnterMessage(kDodgeMsg_Dodge);
    pDodge->AddUpdateMessage(kDodgeMsg_Motion);
    pDodge->AddTransition("done", kDodgeCond_AnimDone);
    pRoll->AddEnterMessage(kDodgeMsg_Roll);
    pRoll->AddUpdateMessage(kDodgeMsg_RollMotion);
    pRoll->AddTransition("done", kDodgeCond_AnimDone);
    // The parent's dodge state ends once this machine has left the tree.
    pDone->AddEnterMessage(kDodgeMsg_Done);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
