// The NPC's gun fight loop: its table, the decisions its conditions make and
// the set-up of the children it starts.
#include "modules/npc/statemachines/npcguncombatsm.h"

#include "common/assert.h"
#include "common/rand.h"
#include "modules/gun/gun.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/combatperception.h"
#include "modules/npc/combatteam.h"
#include "modules/npc/knowledgehelpers.h"
#include "modules/npc/knowledgerecord.h"
#include "modules/npc/statemachines/npcgunhandlingsm.h"
#include "modules/npc/statemachines/npcshootsm.h"
#include "modules/sentient/boneaiming.h"
#include "modules/sentient/handtohand/handtohand.h"
#include "modules/sentient/handtohand/handtohandmachines.h"
#include "modules/sentient/machinebuild.h"
#include "physics/characterproxy.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

using npcknowledge::DistanceSq;

// Must match the constant used by the dodge machine, which sets this flag when the NPC rolls.
constexpr uint32_t kStateCrouched = 7;
constexpr uint32_t kStateChasing = 9;
constexpr uint32_t kBoneAimMode = 10;
constexpr float kFullTurn = 6.2831855f;
constexpr uint32_t kStuckMs = 250;

// Counted from the start of the fight or the end of the last crouch, not from the moment the NPC
// last entered standIdle.
constexpr uint32_t kCrouchIdleMs = 4000;
constexpr uint32_t kAttackPauseMs = 1000;
constexpr uint32_t kStrafePauseMs = 2000;
constexpr uint32_t kChasePauseMs = 1000;
constexpr uint32_t kDodgePauseMs = 6000;
constexpr uint32_t kAttackPositionPauseMs = 4000;
constexpr float kStrafeChance = 0.4f;
constexpr uint32_t kMaxChasingMates = 2;
// In seconds, unlike the pauses above, because it is compared with the time kept in the target's
// record.
constexpr float kUnsensedChaseSeconds = 5.0f;
// Squared limits: mates closer than 1 unit make the NPC step aside, and a target closer than 2
// units is within hand-to-hand reach.
constexpr float kStepAsideDistSq = 1.0f;
constexpr float kHandToHandReachSq = 4.0f;
constexpr float kPathNearAhead = 30.48f;
constexpr float kPathNearRadius = 4.572f;

// HandleMessage takes Start to AttackPosExit as one range, and its default case is AttackPosExit.
// A new message needs a case of its own, or it would drop the attack position.
enum : uint32_t {
    kMsg_Start = 11,
    kMsg_StandIdle = 12,
    kMsg_StandUpdate = 13,
    kMsg_StandExit = 14,
    kMsg_CrouchIdle = 15,
    kMsg_CrouchUpdate = 16,
    kMsg_CrouchExit = 17,
    kMsg_AttackExit = 18,
    kMsg_StrafeEnter = 19,
    kMsg_StrafeExit = 20,
    kMsg_ChaseEnter = 21,
    kMsg_ChaseExit = 22,
    kMsg_DodgeExit = 23,
    kMsg_HandToHand = 24,
    kMsg_Done = 25,
    kMsg_AttackPosEnter = 26,
    kMsg_AttackPosExit = 27,
};

// The range ends with AttackPosition, which is the default case in EvaluateTransition. A condition
// added inside the range without a case would search for an attack position.
enum : uint32_t {
    kCond_Crouched = 9,
    kCond_Always = 10,
    kCond_StandFromCrouchIdle = 11,
    kCond_DrawGun = 12,
    kCond_Attack = 13,
    kCond_Strafe = 14,
    kCond_Chase = 15,
    kCond_Reload = 16,
    kCond_NoGun = 17,
    kCond_Dodge = 18,
    kCond_StepAside = 19,
    kCond_DodgeEndStanding = 20,
    kCond_DodgeEndCrouched = 21,
    kCond_CrouchNoGun = 22,
    kCond_StandUp = 23,
    kCond_CrouchDrawGun = 24,
    kCond_CrouchAttack = 25,
    kCond_CrouchReload = 26,
    kCond_CrouchChase = 27,
    kCond_CrouchStepAside = 28,
    kCond_DrawEndStanding = 29,
    kCond_DrawEndCrouched = 30,
    kCond_AttackEndStanding = 31,
    kCond_AttackEndCrouched = 32,
    kCond_AttackReload = 33,
    kCond_AttackStepAside = 34,
    kCond_StrafeEnd = 35,
    kCond_StrafeReload = 36,
    kCond_ReloadEndStanding = 37,
    kCond_ReloadEndCrouched = 38,
    kCond_ChaseEnd = 39,
    kCond_NoChild = 40,
    kCond_AttackPosEnd = 41,
    kCond_HandToHandEnd = 42,
    kCond_HandToHandReach = 43,
    kCond_AttackPosition = 44,
};

// The other combat NPCs of the team whose knowledge has the same target;
// the walk stops when `visit` answers true.
template <class Visit>
bool ForTeamMatesOnTarget(CombatNPC* pNPC, Entity* pTarget, Visit visit) {
    // The null target has to be refused here: otherwise mates that have no target themselves would
    // compare equal to it and count as fighting the same enemy.
    if (pNPC == nullptr || pTarget == nullptr) return false;
    for (const CombatTeamMember& mate : GetCombatTeam(pNPC->GetTeam())) {
        if (mate.pNPC == pNPC || mate.pKnowledge->GetTargetEntity() != pTarget) continue;
        if (visit(mate.pNPC)) return true;
    }
    return false;
}

}  // namespace

GunCombatSM::GunCombatSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    if (m_pNPC == nullptr) return;
    // Aiming starts with the fight and is stopped in the destructor, so it goes on through the
    // changes of state.
    if (BoneAiming* pAim = m_pNPC->GetBoneAim()) pAim->Start(m_pNPC, kBoneAimMode, kFullTurn, kFullTurn, kFullTurn);
}

GunCombatSM::~GunCombatSM() {
    if (m_pNPC == nullptr) return;
    // Leaving standIdle clears this flag too, but the machine may be destroyed while the NPC
    // stands there.
    m_pKnowledge->ClearEvaluationFlags(CombatKnowledge::EVALUATE_SIDE_STEP);
    if (BoneAiming* pAim = m_pNPC->GetBoneAim()) pAim->Stop();
}

// No active gun or no target counts as out of range. The limit itself is outside too: with a range
// of 40 the target must be nearer than 40, or nearer than 20 when half the range is asked for.
bool GunCombatSM::IsTargetInWeaponRange(bool halfRange) const {
    const Gun* pGun = GetActiveGun();
    Entity* pTarget = m_pKnowledge != nullptr ? m_pKnowledge->GetTargetEntity() : nullptr;
    if (pGun == nullptr || pTarget == nullptr) return false;
    const float r = halfRange ? pGun->GetRange() * 0.5f : pGun->GetRange();
    return DistanceSq(m_pNPC->GetPosition(), pTarget->GetPosition()) < r * r;
}

uint32_t GunCombatSM::CountChasingTeamMates() const {
    uint32_t count = 0;
    ForTeamMatesOnTarget(m_pNPC, m_pKnowledge != nullptr ? m_pKnowledge->GetTargetEntity() : nullptr,
                         [&count](CombatNPC* pMate) {
                             if (pMate->IsStateFlagSet(kStateChasing)) ++count;
                             // Answering false keeps the walk going, so that it counts the chasing
                             // mates to the end of the team.
                             return false;
                         });
    return count;
}

// Decides in steps: the pause, then the range, then what is known of the target. A target out of
// range is chased whatever the mates do; inside the range, the number of mates already chasing
// limits it.
bool GunCombatSM::ShouldChase(uint32_t now) const {
    if (now - m_chaseEndTime <= kChasePauseMs) return false;
    // This also holds when there is no active gun, which is why the table lists drawing before
    // chasing.
    if (!IsTargetInWeaponRange(false)) return true;
    // Within range, a target that is sensed or engaged can be fought from here, so there is no
    // need to run after it.
    if (m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_SENSED)) return false;
    if (m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_ENGAGED)) return false;
    // If the target is neither hiding nor covered, the NPC joins when fewer than two mates are
    // chasing it.
    if (!m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_HIDING) &&
        !m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_COVERED))
        return CountChasingTeamMates() < kMaxChasingMates;
    const KnowledgeRecord* pRecord = m_pKnowledge->GetTargetRecord();
    // A hiding or covered target is left alone until its record is old, and then one NPC goes. At
    // now = 12000 with a record time of 6.5, the age is 12.0 - 6.5 = 5.5 seconds, so it goes if no
    // mate is chasing.
    return pRecord != nullptr && static_cast<float>(now) * 0.001f - pRecord->m_time > kUnsensedChaseSeconds &&
           CountChasingTeamMates() == 0;
}

bool GunCombatSM::ShouldStopChase() const {
    // The chase starts beyond the full range but ends inside half of it. With a range of 40 it
    // begins at 40 or more and stops below 20, so a target near the limit does not make the NPC
    // start and stop again and again.
    if (m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_SENSED) && IsTargetInWeaponRange(true)) return true;
    // A chaser held up by an obstacle gives up, and the pause after the chase lets other behaviour
    // have its turn.
    if (m_pNPC->HasCharacterProxy() && m_pNPC->GetCharacterProxy()->IsStuckFor(kStuckMs)) return true;
    return m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_ENGAGED);
}

// Looks for a mate on the same target who stands close behind this NPC, and for a node away from
// him. True means that m_strafeNode is filled, ready for strafeAttack.
bool GunCombatSM::FindStepAsideNode() {
    const QvV3d at = m_pNPC->GetAt();
    const QvV3d own = m_pNPC->GetPosition();
    return ForTeamMatesOnTarget(m_pNPC, m_pKnowledge->GetTargetEntity(), [&](CombatNPC* pMate) {
        const QvV3d mate = pMate->GetPosition();
        const QvV3d d = QvV3dDifference(mate, own);
        // d points from this NPC to the mate, so a negative product with the facing direction
        // means behind. A mate 0.6 behind gives 0.36 < 1 and passes; one 0.6 in front does not. Of
        // two NPCs facing the same way, the one in front therefore makes room.
        if (!(QvV3dDot(d, d) < kStepAsideDistSq && QvV3dDot(d, at) < 0.0f)) return false;
        GraphNodeHandle node;
        m_pKnowledge->FindNodeAwayFrom(node, mate);
        // Without a node for this mate the walk tries the next one, and m_strafeNode keeps its old
        // value.
        if (!node.IsValid()) return false;
        m_strafeNode = node;
        return true;
    });
}

bool GunCombatSM::IsTargetInHandToHandReach() const {
    Entity* pTarget = m_pKnowledge->GetTargetEntity();
    // Both sides need hand-to-hand: the NPC has to own one and the target entity has to offer the
    // interface.
    if (m_pNPC->GetHandToHand() == nullptr || pTarget == nullptr) return false;
    if (Base::QueryInterface<HandToHand>(pTarget, "HandToHand") == nullptr) return false;
    return DistanceSq(m_pNPC->GetPosition(), pTarget->GetPosition()) < kHandToHandReachSq;
}

bool GunCombatSM::IsReloadNeeded() const {
    const Gun* pGun = GetActiveGun();
    return pGun != nullptr && !pGun->HasAmmoInClip() && pGun->CanReload();
}

bool GunCombatSM::HasGunToDraw() const { return GetActiveGun() == nullptr && m_pNPC->FindGunInInventory() != nullptr; }

bool GunCombatSM::IsCrouched() const { return m_pNPC->IsStateFlagSet(kStateCrouched); }

// The search writes straight into m_strafeNode, so a false answer can leave a node there. It is
// not used, since strafeAttack is entered through tests that fill the node just before.
bool GunCombatSM::FindStrafeNode() {
    m_pKnowledge->FindStrafeNode(m_strafeNode);
    QvV3d node;
    if (!m_strafeNode.GetPosition(&node)) return false;
    return m_pPerception->IsLineClearOfFriends(m_pNPC->GetPosition(), node, 0.0f);
}

bool GunCombatSM::ShouldFindAttackPosition(uint32_t now) {
    // A node found earlier is kept until the move to it ends, pause or not.
    if (now - m_attackPositionEndTime > kAttackPositionPauseMs && now - m_dodgeEndTime > kDodgePauseMs)
        m_pKnowledge->FindAttackPositionNode(m_attackPositionNode);
    return m_attackPositionNode.IsValid();
}

void GunCombatSM::OnChildCreated(StateMachine* pChild) {
    if (m_pNPC == nullptr || pChild == nullptr) return;
    QvV3d position;
    switch (pChild->GetClassID()) {
        case PathToPosAndAttackSM::kClassID:
            // The destination is set only if the handle still gives a position.
            if (m_attackPositionNode.IsValid() && m_attackPositionNode.GetPosition(&position))
                static_cast<PathToPosAndAttackSM*>(pChild)->SetDestination(position);
            break;
        case DrawGunSM::kClassID:
            static_cast<DrawGunSM*>(pChild)->SetTargetGun(m_pNPC->FindGunInInventory());
            break;
        case ShootSM::kClassID: static_cast<ShootSM*>(pChild)->Setup(GetAimShootAnim(), false); break;
        case StrafeAttackSM::kClassID:
            // The node comes from FindStrafeNode or FindStepAsideNode, whichever test led into the
            // state.
            if (m_strafeNode.GetPosition(&position)) static_cast<StrafeAttackSM*>(pChild)->SetDestination(position);
            break;
        case HandToHandAttackSM::kClassID: {
            auto* pAttack = static_cast<HandToHandAttackSM*>(pChild);
            Entity* pTarget = m_pKnowledge->GetTargetEntity();
            // The interface is asked for again, as the target may have changed since the reach
            // test; a null opponent is passed on if there is none.
            pAttack->SetTarget(pTarget != nullptr ? Base::QueryInterface<HandToHand>(pTarget, "HandToHand") : nullptr);
            pAttack->SetAttackType(0);
            break;
        }
        default: break;
    }
}

bool GunCombatSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                const MessageData* pMsgData) {
    if (messageID < kMsg_Start || messageID > kMsg_AttackPosExit)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    const uint32_t now = gameTimeMs;
    switch (messageID) {
        case kMsg_Start:
        // Starting the clock at the beginning as well keeps the NPC from crouching in the first
        // four seconds of a fight it enters standing.
        case kMsg_CrouchExit: m_crouchIdleEndTime = now; break;
        case kMsg_StandIdle:
            m_pNPC->SetCrouched(false);
            // The side step is evaluated while the NPC stands idle, because the dodge starts from
            // that state alone.
            m_pKnowledge->SetEvaluationFlags(CombatKnowledge::EVALUATE_SIDE_STEP);
            PlayAnim(GetIdleAnim(), true, true, false, 1.0f);
            break;
        case kMsg_StandUpdate:
        case kMsg_CrouchUpdate:
            TurnTowardsTarget(delta);
            m_pNPC->ApplyRootMotion();
            break;
        case kMsg_StandExit: m_pKnowledge->ClearEvaluationFlags(CombatKnowledge::EVALUATE_SIDE_STEP); break;
        case kMsg_CrouchIdle:
            m_pNPC->SetCrouched(true);
            PlayAnim(GetIdleAnim(), true, true, false, 1.0f);
            break;
        case kMsg_AttackExit:
            // A burst a team-mate blocked is no attack: the pause does not restart.
            if (!TestFlags(kInterruptShotBlocked)) m_attackEndTime = now;
            break;
        // Reserving the node on entry tells the knowledge where the NPC is going; the exit takes
        // this back.
        case kMsg_StrafeEnter: m_pKnowledge->SetReservedNode(m_strafeNode); break;
        case kMsg_StrafeExit:
            m_strafeEndTime = now;
            // The handle is emptied before it is passed on, so the call below replaces the
            // reservation with an empty one. In the other order the old node would stay reserved.
            m_strafeNode.Reset();
            m_pKnowledge->SetReservedNode(m_strafeNode);
            break;
        case kMsg_ChaseEnter: m_pNPC->ResetStateFlag(kStateCrouched); break;
        case kMsg_ChaseExit: m_chaseEndTime = now; break;
        case kMsg_DodgeExit: m_dodgeEndTime = now; break;
        case kMsg_HandToHand: m_pNPC->SetCrouched(false); break;
        case kMsg_Done:
            RemoveFromTree();
            m_dodgeEndTime = now;
            break;
        case kMsg_AttackPosEnter: m_pKnowledge->SetReservedNode(m_attackPositionNode); break;
        default:  // kMsg_AttackPosExit
            // The end time starts the pause before the next search, and the emptied node makes
            // ShouldFindAttackPosition answer false until that search finds a new one.
            m_attackPositionEndTime = now;
            m_attackPositionNode.Reset();
            m_pKnowledge->SetReservedNode(m_attackPositionNode);
            break;
    }
    return true;
}

bool GunCombatSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                     const TransitionData* pTransData) {
    if (conditionID < kCond_Crouched || conditionID > kCond_AttackPosition)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    if (conditionID == kCond_Always) return true;
    if (m_pNPC == nullptr) return false;
    const uint32_t now = gameTimeMs;
    const CombatKnowledge& k = *m_pKnowledge;
    switch (conditionID) {
        case kCond_Crouched: return IsCrouched();
        // Used for going from standing to crouching. Four seconds must have passed since the last
        // crouch, with no threat and no close target. StandUp asks for the opposite of those two
        // situations, so the NPC does not bob up and down between the idles.
        case kCond_StandFromCrouchIdle:
            return now - m_crouchIdleEndTime > kCrouchIdleMs && !k.IsSituationSet(CombatKnowledge::SIT_UNDER_THREAT) &&
                   !k.IsSituationSet(CombatKnowledge::SIT_TARGET_CLOSE);
        case kCond_DrawGun:
        case kCond_CrouchDrawGun: return HasGunToDraw();
        case kCond_Attack:
        case kCond_CrouchAttack:
            // With the last attack ending at 20000, the answer is still no at 21000 and can be yes
            // from 21001, provided the target is sensed.
            return now - m_attackEndTime > kAttackPauseMs && k.IsSituationSet(CombatKnowledge::SIT_TARGET_SENSED);
        case kCond_Strafe:
            // The draw and the pause come before the node search, so the search is skipped in most
            // evaluations: a draw of 0.25 goes on, one of 0.4 does not.
            return RandomFloatUpTo(1.0f) < kStrafeChance && now - m_strafeEndTime > kStrafePauseMs && FindStrafeNode();
        case kCond_Chase:
        case kCond_CrouchChase: return ShouldChase(now);
        case kCond_Reload:
        case kCond_CrouchReload:
        case kCond_AttackReload:
        case kCond_StrafeReload: return IsReloadNeeded();
        case kCond_NoGun:
        case kCond_CrouchNoGun: return m_pNPC->FindGunInInventory() == nullptr;
        case kCond_Dodge:
            // A dodge needs a reason and room: the NPC is under threat and the side step is clear.
            // The pause keeps it from dodging at every shot.
            return now - m_dodgeEndTime > kDodgePauseMs && k.IsSituationSet(CombatKnowledge::SIT_SIDE_STEP_CLEAR) &&
                   k.IsSituationSet(CombatKnowledge::SIT_UNDER_THREAT);
        // This test has a side effect: when it succeeds, it has stored the node that the strafe
        // then uses.
        case kCond_StepAside:
        case kCond_CrouchStepAside:
        case kCond_AttackStepAside: return FindStepAsideNode();
        // The dodge's end reads the crouched flag: a roll ends crouched.
        case kCond_DodgeEndStanding: return !HasChild() && !IsCrouched();
        case kCond_DodgeEndCrouched: return !HasChild() && IsCrouched();
        case kCond_StandUp:
            return k.IsSituationSet(CombatKnowledge::SIT_UNDER_THREAT) || k.IsSituationSet(CombatKnowledge::SIT_TARGET_CLOSE);
        case kCond_DrawEndStanding:
        case kCond_AttackEndStanding:
        case kCond_ReloadEndStanding: return !HasChild() && !IsCrouched();
        case kCond_DrawEndCrouched:
        case kCond_AttackEndCrouched:
        case kCond_ReloadEndCrouched: return !HasChild() && IsCrouched();
        case kCond_StrafeEnd:
        case kCond_NoChild:
        case kCond_HandToHandEnd: return !HasChild();
        // The chase ends when a stop reason applies or when its child has finished by itself.
        case kCond_ChaseEnd: return ShouldStopChase() || !HasChild();
        case kCond_AttackPosEnd:
            // Arriving, being stuck or having a path that comes near the target each end the move;
            // the last lets the NPC fight from where it is.
            return !HasChild() || (m_pNPC->HasCharacterProxy() && m_pNPC->GetCharacterProxy()->IsStuckFor(kStuckMs)) ||
                   m_pKnowledge->IsPathNearTarget(kPathNearAhead, kPathNearRadius);
        case kCond_HandToHandReach: return IsTargetInHandToHandReach();
        default: return ShouldFindAttackPosition(now);  // kCond_AttackPosition
    }
}

bool GunCombatSM::BuildGunCombatST(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pStand = b.AddState("standIdle");
    StateBuilder* pCrouch = b.AddState("crouchIdle");
    StateBuilder* pDraw = b.AddState("drawGun");
    StateBuilder* pAttack = b.AddState("stationaryAttack");
    StateBuilder* pStrafe = b.AddState("strafeAttack");
    StateBuilder* pChase = b.AddState("chase");
    StateBuilder* pReload = b.AddState("reload");
    StateBuilder* pDodge = b.AddState("dodge");
    StateBuilder* pHandToHand = b.AddState("hthAttack");
    StateBuilder* pAttackPos = b.AddState("moveToAttackPos");
    StateBuilder* pDone = b.AddState("done");
    for (StateBuilder* p : {pInit, pStand, pCrouch, pDraw, pAttack, pStrafe, pChase, pReload, pDodge, pHandToHand,
                            pAttackPos, pDone})
        if (p == nullptr) return false;

    pInit->AddEnterMessage(kMsg_Start);
    pInit->AddTransition("crouchIdle", kCond_Crouched);
    // Holds for every NPC that is not crouched, so it must follow the crouched test.
    pInit->AddTransition("standIdle", kCond_Always);

    pStand->AddEnterMessage(kMsg_StandIdle);
    pStand->AddUpdateMessage(kMsg_StandUpdate);
    pStand->AddExitMessage(kMsg_StandExit);
    // Hand-to-hand is listed first here and in the other states that offer it, so a target in
    // reach comes before anything else they could do.
    pStand->AddTransition("hthAttack", kCond_HandToHandReach);
    // Has to stay ahead of the chase: without a gun in the hand, ShouldChase sees the target as
    // out of range and would send the NPC off unarmed.
    pStand->AddTransition("drawGun", kCond_DrawGun);
    pStand->AddTransition("chase", kCond_Chase);
    pStand->AddTransition("crouchIdle", kCond_StandFromCrouchIdle);
    pStand->AddTransition("stationaryAttack", kCond_Attack);
    pStand->AddTransition("dodge", kCond_Dodge);
    // Two ways into the same state: making room for a mate is tried first, then the random strafe.
    pStand->AddTransition("strafeAttack", kCond_StepAside);
    pStand->AddTransition("strafeAttack", kCond_Strafe);
    pStand->AddTransition("reload", kCond_Reload);
    pStand->AddTransition("moveToAttackPos", kCond_AttackPosition);
    // Leaves the gun fight when the inventory holds no gun at all.
    pStand->AddTransition("done", kCond_NoGun);

    pCrouch->AddEnterMessage(kMsg_CrouchIdle);
    pCrouch->AddUpdateMessage(kMsg_CrouchUpdate);
    pCrouch->AddExitMessage(kMsg_CrouchExit);
    pCrouch->AddTransition("hthAttack", kCond_HandToHandReach);
    pCrouch->AddTransition("drawGun", kCond_CrouchDrawGun);
    pCrouch->AddTransition("chase", kCond_CrouchChase);
    pCrouch->AddTransition("standIdle", kCond_StandUp);
    pCrouch->AddTransition("strafeAttack", kCond_CrouchStepAside);
    pCrouch->AddTransition("stationaryAttack", kCond_CrouchAttack);
    pCrouch->AddTransition("reload", kCond_CrouchReload);
    // Both idles use the same condition, so a node found while standing is still valid for the
    // test in the crouch.
    pCrouch->AddTransition("moveToAttackPos", kCond_AttackPosition);
    pCrouch->AddTransition("done", kCond_CrouchNoGun);

    pDraw->AddChildStateMachine(DrawGunSM::kTableName, false);
    pDraw->AddTransition("standIdle", kCond_DrawEndStanding);
    pDraw->AddTransition("crouchIdle", kCond_DrawEndCrouched);

    pAttack->AddExitMessage(kMsg_AttackExit);
    pAttack->AddChildStateMachine(ShootSM::kTableName, true);
    pAttack->AddTransition("hthAttack", kCond_HandToHandReach);
    pAttack->AddTransition("strafeAttack", kCond_AttackStepAside);
    pAttack->AddTransition("standIdle", kCond_AttackEndStanding);
    pAttack->AddTransition("crouchIdle", kCond_AttackEndCrouched);
    // Once the shoot child has gone, one of the two end tests above holds and leads to an idle.
    // This one therefore matters while the child still runs: an empty clip takes the NPC from the
    // attack to the reload.
    pAttack->AddTransition("reload", kCond_AttackReload);

    pStrafe->AddEnterMessage(kMsg_StrafeEnter);
    pStrafe->AddExitMessage(kMsg_StrafeExit);
    pStrafe->AddChildStateMachine(StrafeAttackSM::kTableName, true);
    pStrafe->AddTransition("hthAttack", kCond_HandToHandReach);
    pStrafe->AddTransition("standIdle", kCond_StrafeEnd);
    // The strafe can run the clip empty on the way; its exit message then gives up the reserved
    // node before the NPC reloads.
    pStrafe->AddTransition("reload", kCond_StrafeReload);

    pChase->AddEnterMessage(kMsg_ChaseEnter);
    pChase->AddExitMessage(kMsg_ChaseExit);
    // This child gets no set-up from OnChildCreated, unlike the shoot, draw and strafe children.
    pChase->AddChildStateMachine("ChaseST", true);
    pChase->AddTransition("hthAttack", kCond_HandToHandReach);
    pChase->AddTransition("standIdle", kCond_ChaseEnd);

    pReload->AddChildStateMachine(ReloadGunSM::kTableName, false);
    pReload->AddTransition("hthAttack", kCond_HandToHandReach);
    pReload->AddTransition("standIdle", kCond_ReloadEndStanding);
    pReload->AddTransition("crouchIdle", kCond_ReloadEndCrouched);

    pDodge->AddExitMessage(kMsg_DodgeExit);
    pDodge->AddChildStateMachine(DodgeAndStayVisibleSM::kTableName, false);
    pDodge->AddTransition("hthAttack", kCond_HandToHandReach);
    pDodge->AddTransition("standIdle", kCond_DodgeEndStanding);
    pDodge->AddTransition("standIdle", kCond_DodgeEndCrouched);

    pHandToHand->AddEnterMessage(kMsg_HandToHand);
    pHandToHand->AddChildStateMachine(HandToHandAttackSM::kTableName, false);
    // The NPC stood up on entering hand-to-hand, so a single way back to standIdle is enough.
    pHandToHand->AddTransition("standIdle", kCond_HandToHandEnd);

    pAttackPos->AddEnterMessage(kMsg_AttackPosEnter);
    pAttackPos->AddExitMessage(kMsg_AttackPosExit);
    pAttackPos->AddChildStateMachine(PathToPosAndAttackSM::kTableName, true);
    pAttackPos->AddTransition("hthAttack", kCond_HandToHandReach);
    // Back in standIdle the exit message has already dropped the node, so the idle's tests start
    // without an attack position.
    pAttackPos->AddTransition("standIdle", kCond_AttackPosEnd);

    pDone->AddEnterMessage(kMsg_Done);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
