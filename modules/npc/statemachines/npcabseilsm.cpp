// The abseil descent: the walk to the node, the rope, its pain and death.
#include "modules/npc/statemachines/npcabseilsm.h"

#include "common/assert.h"
#include "common/rand.h"
#include "modules/gun/gun.h"
#include "modules/npc/abseilhintnode.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/npcvariants.h"
#include "modules/npc/statemachines/npcgunhandlingsm.h"
#include "modules/npc/statemachines/npcshootsm.h"
#include "modules/sentient/boneaiming.h"
#include "modules/sentient/followpathstatemachine.h"
#include "modules/sentient/machinebuild.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// This bit goes into a machine's own interrupt mask before that machine's conditions test it:
// AbseilSM adds it in kAbsMsg_Take, AbseilPainSM in kPainMsg_Pain.
constexpr uint32_t kInterruptPain = CombatNPC::INTERRUPT_PAIN;
constexpr uint32_t kInterruptPathError = 0x8;
constexpr uint32_t kBoneAimMode = 12;
constexpr float kFullTurn = 6.2831855f;
constexpr uint32_t kTrackMoveFlags = 2;
constexpr float kTrackTolerance = 0.16f;

// The numbers run without a gap because AbseilSM::HandleMessage claims the whole range from
// kAbsMsg_Take to kAbsMsg_Done and passes the rest to the base. A message added after kAbsMsg_Done
// goes to the base until that range check is widened. One added inside the range without a case of
// its own lands in the default branch and removes the machine.
enum : uint32_t {
    kAbsMsg_Take = 11,
    kAbsMsg_AcceptPathError = 12,
    kAbsMsg_DropPathError = 13,
    kAbsMsg_Idle = 14,
    kAbsMsg_Launch = 15,
    kAbsMsg_LaunchMotion = 16,
    kAbsMsg_Land = 17,
    kAbsMsg_LandMotion = 18,
    kAbsMsg_Done = 19,
};
// Several of these share one test in EvaluateTransition, such as kAbsCond_PathPain and
// kAbsCond_RopePain; the number then says which state asks, not what is tested. A number without a
// case falls to the default, which waits for the animation.
enum : uint32_t {
    kAbsCond_HasNode = 9,
    kAbsCond_NoNode = 10,
    kAbsCond_PathEnd = 11,
    kAbsCond_PathPain = 12,
    kAbsCond_PathDead = 13,
    kAbsCond_PathError = 14,
    kAbsCond_TrackEnd = 15,
    kAbsCond_LaunchDone = 16,
    kAbsCond_Supported = 17,
    kAbsCond_RopePain = 18,
    kAbsCond_RopeDead = 19,
    kAbsCond_LandPainEnd = 20,
    kAbsCond_RopePainEnd = 21,
    kAbsCond_LandDone = 22,
};

// kRopeMsg_Hang and the three Motion numbers have no case in AbseilCombatSM::HandleMessage; they
// share its default branch, which moves and turns the NPC.
enum : uint32_t {
    kRopeMsg_Idle = 11,
    kRopeMsg_Hang = 12,
    kRopeMsg_FireDone = 13,
    kRopeMsg_DownStart = 14,
    kRopeMsg_DownStartMotion = 15,
    kRopeMsg_Down = 16,
    kRopeMsg_DownMotion = 17,
    kRopeMsg_DownStop = 18,
    kRopeMsg_DownStopMotion = 19,
};
enum : uint32_t {
    kRopeCond_FireEnd = 9,
    kRopeCond_Reload = 10,
    kRopeCond_Descend = 11,
    kRopeCond_Fire = 12,
    kRopeCond_ReloadEnd = 13,
    kRopeCond_StartDone = 14,
    kRopeCond_Stop = 15,
    kRopeCond_StopDone = 16,
};

enum : uint32_t { kPainMsg_Pain = 11, kPainMsg_Motion = 12, kPainMsg_Done = 13 };
enum : uint32_t { kPainCond_Again = 9, kPainCond_Done = 10 };

enum : uint32_t { kFallMsg_Launch = 11, kFallMsg_Motion = 12 };
enum : uint32_t { kFallCond_Fall = 9 };

}  // namespace

// The descent.

void AbseilSM::Unhook() {
    // Undoes the two changes the launch makes on the NPC: the proxy's gravity setting and the
    // abseiling flag. The shared animation choices read that flag, so leaving it set would keep
    // the NPC in rope animations after the descent.
    m_pNPC->GetCharacterProxy()->SetNoGravity(true);
    m_pNPC->ResetStateFlag(kStateAbseiling);
}

// Repeats the release for a descent that is cut short on the path, on the rope or in pain, where
// kAbsMsg_Land was not reached. After a normal landing it sets the same values a second time. The
// null test comes first because a machine built on an entity that is no combat NPC has no proxy or
// knowledge to reach.
AbseilSM::~AbseilSM() {
    if (m_pNPC == nullptr) return;
    m_pNPC->GetCharacterProxy()->SetNoGravity(true);
    m_pKnowledge->SetAbseilNode(nullptr);
    m_pNPC->ResetStateFlag(kStateAbseiling);
}

void AbseilSM::OnChildCreated(StateMachine* pChild) {
    if (m_pNPC == nullptr || pChild == nullptr) return;
    const AbseilHintNode* pNode = m_pKnowledge->GetAbseilNode();
    if (pChild->GetClassID() == FollowPathStateMachine::kClassID) {
        auto* pPath = static_cast<FollowPathStateMachine*>(pChild);
        // Without a node the walk is aimed at the NPC's own position, so the child still gets a
        // valid target. After landPain the walk is set up again from the same node, since pain on
        // the ground does not release it.
        pPath->SetTargetPosition(pNode != nullptr ? pNode->GetPosition() : m_pNPC->GetPosition());
        pPath->SetIdleAnim(GetIdleAnim());
        pPath->SetMoveAnim(GetMoveAnim());
        return;
    }
    if (pChild->GetClassID() != TrackToPositionAndDirectionSM::kClassID) return;
    ZU_ASSERT_MSG(pNode, "pNode");
    if (pNode == nullptr) return;
    const QvV3d& at = pNode->GetMatrix().at;
    const QvV3d& p = pNode->GetPosition();
    // Example: a node at (10, 5, 0) facing (1, 0, 0) gives 10 + 1 * 3 = 13, so the NPC is brought
    // to (13, 5, 0) and faces along (1, 0, 0). The distance is 3 m only while the facing has unit
    // length.
    const QvV3d target{p.x + at.x * kLaunchOut, p.y + at.y * kLaunchOut, p.z + at.z * kLaunchOut};
    static_cast<TrackToPositionAndDirectionSM*>(pChild)->TrackToPositionAndDirection(target, at, kTrackMoveFlags,
                                                                                     kTrackTolerance);
}

bool AbseilSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                             const MessageData* pMsgData) {
    if (messageID < kAbsMsg_Take || messageID > kAbsMsg_Done)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    // Without an NPC only the done message acts. EvaluateTransition then answers true for
    // kAbsCond_NoNode alone, so the table goes from init to done and the machine still leaves the
    // tree.
    if (m_pNPC == nullptr) {
        if (messageID == kAbsMsg_Done) RemoveFromTree();
        return true;
    }
    switch (messageID) {
        case kAbsMsg_Take:
            AddInterruptMask(kInterruptPain);
            // The candidate is taken over once, and the later steps read GetAbseilNode(), so a new
            // candidate found during the walk does not redirect it. A null candidate is stored too
            // and sends init to done through kAbsCond_NoNode.
            m_pKnowledge->SetAbseilNode(m_pKnowledge->GetCandidateAbseilNode());
            break;
        // Path errors are listened for during gotoAbseilNode: its enter message adds the bit and
        // its exit message removes it. The two must stay paired, or the bit would remain in the
        // mask through the rope states.
        case kAbsMsg_AcceptPathError: AddInterruptMask(kInterruptPathError); break;
        case kAbsMsg_DropPathError: RemoveInterruptMask(kInterruptPathError); break;
        case kAbsMsg_Idle:
            if (const char* pIdle = GetIdleAnim()) PlayAnim(pIdle, true, true, false, 1.0f);
            break;
        case kAbsMsg_Launch:
            PlayAnim("rifle_s_abseil_hook_zip_down_start", true, true, false, 1.0f);
            m_pNPC->GetCharacterProxy()->SetNoGravity(false);
            // The flag is set before abseilCombat starts, so the idle and aim animations that
            // AbseilCombatSM asks the base for are already chosen for the abseiling stance.
            m_pNPC->SetStateFlag(kStateAbseiling);
            break;
        case kAbsMsg_LaunchMotion:
        case kAbsMsg_LandMotion: m_pNPC->ApplyRootMotion(); break;
        // The landing animation is given by name, so clearing the flag in the same step does not
        // affect it. The node is released here at touchdown, while the state itself lasts until
        // the animation is done.
        case kAbsMsg_Land:
            PlayAnim("rifle_s_abseil_to_floor_idle", true, true, false, 1.0f);
            m_pKnowledge->SetAbseilNode(nullptr);
            Unhook();
            break;
        default: RemoveFromTree(); break;  // kAbsMsg_Done
    }
    return true;
}

bool AbseilSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                  const TransitionData* pTransData) {
    if (conditionID < kAbsCond_HasNode || conditionID > kAbsCond_LandDone)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    if (m_pNPC == nullptr) return conditionID == kAbsCond_NoNode;
    switch (conditionID) {
        case kAbsCond_HasNode: return m_pKnowledge->GetAbseilNode() != nullptr;
        case kAbsCond_NoNode: return m_pKnowledge->GetAbseilNode() == nullptr;
        // Each of these states runs one child that takes itself out of the tree when finished, so
        // having no child left is the sign to move on.
        case kAbsCond_PathEnd:
        case kAbsCond_TrackEnd:
        case kAbsCond_LandPainEnd:
        case kAbsCond_RopePainEnd: return !HasChild();
        // The test also clears the interrupt, so one hit starts one pain state. If the bit stayed
        // set, the return from pain would lead straight back into it.
        case kAbsCond_PathPain:
        case kAbsCond_RopePain: return TestAndClearFlags(kInterruptPain);
        case kAbsCond_PathDead:
        case kAbsCond_RopeDead: return m_pNPC->IsDead();
        case kAbsCond_PathError: return TestAndClearFlags(kInterruptPathError);
        case kAbsCond_Supported: return m_pNPC->GetCharacterProxy()->IsSupported();
        default: return IsAnimDone();  // kAbsCond_LaunchDone, kAbsCond_LandDone
    }
}

bool AbseilSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pGoto = b.AddState("gotoAbseilNode");
    StateBuilder* pTrack = b.AddState("trackToNode");
    StateBuilder* pLaunch = b.AddState("launch");
    StateBuilder* pCombat = b.AddState("abseilCombat");
    StateBuilder* pLand = b.AddState("abseilLand");
    StateBuilder* pLandDeath = b.AddState("landDeath");
    StateBuilder* pLandPain = b.AddState("landPain");
    StateBuilder* pRopeDeath = b.AddState("abseilDeath");
    StateBuilder* pRopePain = b.AddState("abseilPain");
    StateBuilder* pDone = b.AddState("done");
    // A state that could not be added ends the build before anything is registered, because the
    // calls below use the pointers untested. Transitions name their target state by string, so a
    // renamed state must be renamed in each AddTransition that leads to it.
    for (StateBuilder* p : {pInit, pGoto, pTrack, pLaunch, pCombat, pLand, pLandDeath, pLandPain, pRopeDeath, pRopePain,
                            pDone})
        if (p == nullptr) return false;

    pInit->AddEnterMessage(kAbsMsg_Take);
    pInit->AddTransition("gotoAbseilNode", kAbsCond_HasNode);
    pInit->AddTransition("done", kAbsCond_NoNode);

    pGoto->AddEnterMessage(kAbsMsg_AcceptPathError);
    pGoto->AddExitMessage(kAbsMsg_DropPathError);
    pGoto->AddChildStateMachine(FollowPathStateMachine::kTableName, true);
    // The ways out of the walk differ: a path error gives up the whole descent, pain comes back to
    // the walk once "ShotPainST" is over, and death goes to landDeath, which has no transition
    // out.
    pGoto->AddTransition("trackToNode", kAbsCond_PathEnd);
    pGoto->AddTransition("done", kAbsCond_PathError);
    pGoto->AddTransition("landPain", kAbsCond_PathPain);
    pGoto->AddTransition("landDeath", kAbsCond_PathDead);

    pTrack->AddEnterMessage(kAbsMsg_Idle);
    pTrack->AddChildStateMachine(TrackToPositionAndDirectionSM::kTableName, false);
    // Neither this state nor launch tests for pain or death; each runs to its own end. An NPC that
    // dies meanwhile is picked up by kAbsCond_RopeDead once abseilCombat runs.
    pTrack->AddTransition("launch", kAbsCond_TrackEnd);

    pLaunch->AddEnterMessage(kAbsMsg_Launch);
    pLaunch->AddUpdateMessage(kAbsMsg_LaunchMotion);
    pLaunch->AddTransition("abseilCombat", kAbsCond_LaunchDone);

    pCombat->AddChildStateMachine(AbseilCombatSM::kTableName, true);
    // The combat table has no final state, so these three conditions are what ends it. For an
    // abseiler in unlimited mode, reaching the ground is also what ends the slide.
    pCombat->AddTransition("abseilLand", kAbsCond_Supported);
    pCombat->AddTransition("abseilPain", kAbsCond_RopePain);
    pCombat->AddTransition("abseilDeath", kAbsCond_RopeDead);

    pLand->AddEnterMessage(kAbsMsg_Land);
    pLand->AddUpdateMessage(kAbsMsg_LandMotion);
    pLand->AddTransition("done", kAbsCond_LandDone);

    pLandDeath->AddChildStateMachine("DeathST", false);
    pLandPain->AddChildStateMachine("ShotPainST", false);
    pLandPain->AddTransition("gotoAbseilNode", kAbsCond_LandPainEnd);
    pRopeDeath->AddChildStateMachine(AbseilFallingDeathSM::kTableName, false);
    pRopePain->AddChildStateMachine(AbseilPainSM::kTableName, false);
    pRopePain->AddTransition("abseilCombat", kAbsCond_RopePainEnd);
    pDone->AddEnterMessage(kAbsMsg_Done);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// On the rope.

AbseilCombatSM::AbseilCombatSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    NPCAbseil* pAbseil = m_pNPC != nullptr ? Base::QueryInterface<NPCAbseil>(m_pNPC, NPCAbseil::s_classId) : nullptr;
    ZU_ASSERT_MSG(pAbseil, "bValid && pVoid");
    m_pNPCAbseil = pAbseil;
    if (m_pNPC == nullptr) return;
    // Bone aiming lasts as long as this machine, through slides and reloads as well as shots, and
    // the destructor stops it. The three limits of 2 pi radians allow a full turn.
    if (BoneAiming* pAim = m_pNPC->GetBoneAim()) pAim->Start(m_pNPC, kBoneAimMode, kFullTurn, kFullTurn, kFullTurn);
    // Taking the jitter off a draw of up to twice the jitter centres the result on zero: a jitter
    // of 0.5 draws from 0 to 1 and gives an offset from -0.5 to 0.5. It is drawn once per machine,
    // so the start and stop heights do not waver from tick to tick.
    if (pAbseil != nullptr)
        m_heightOffset = RandomFloatUpTo(2.0f * pAbseil->m_heightJitter) - pAbseil->m_heightJitter;
}

AbseilCombatSM::~AbseilCombatSM() {
    if (m_pNPC == nullptr) return;
    if (BoneAiming* pAim = m_pNPC->GetBoneAim()) pAim->Stop();
}

// Asked from idle. A missing abseiler, target or node answers false, which leaves the NPC hanging
// where it is, free to fire and reload.
bool AbseilCombatSM::CanStartDescent() const {
    const NPCAbseil* pAbseil = m_pNPCAbseil.GetPtr();
    if (pAbseil == nullptr) return false;
    const float y = m_pNPC->GetPosition().y;
    Entity* pTarget = m_pKnowledge->GetTargetEntity();
    const AbseilHintNode* pNode = m_pKnowledge->GetAbseilNode();
    switch (pAbseil->m_abseilMode) {
        case NPCAbseil::MODE_UNLIMITED: return true;
        case NPCAbseil::MODE_ABOVE_TARGET:
            return pTarget != nullptr && y - pTarget->GetPosition().y > pAbseil->m_minHeightAboveTarget;
        case NPCAbseil::MODE_BELOW_NODE:
            // Example: with the node at height 20, a drop of 6 and an offset of 0.3, the slide may
            // start while 20 - y is below 6.3, so above height 13.7. ShouldStopDescent uses the
            // same sum the other way round, so once stopped below 13.7 the NPC does not start
            // again.
            return pNode != nullptr && pNode->GetPosition().y - y < pAbseil->m_dropBelowNode + m_heightOffset;
        default: return false;
    }
}

bool AbseilCombatSM::ShouldStopDescent() const {
    const NPCAbseil* pAbseil = m_pNPCAbseil.GetPtr();
    if (pAbseil == nullptr) return false;
    const float y = m_pNPC->GetPosition().y;
    Entity* pTarget = m_pKnowledge->GetTargetEntity();
    const AbseilHintNode* pNode = m_pKnowledge->GetAbseilNode();
    switch (pAbseil->m_abseilMode) {
        case NPCAbseil::MODE_ABOVE_TARGET:
            // The random offset shifts this stop height but not the start height in
            // CanStartDescent. When the target is lost in mid slide the answer is false, so the
            // NPC slides on until the parent finds it supported.
            return pTarget != nullptr &&
                   y - pTarget->GetPosition().y < pAbseil->m_stopHeightAboveTarget + m_heightOffset;
        case NPCAbseil::MODE_BELOW_NODE:
            return pNode != nullptr && pNode->GetPosition().y - y > pAbseil->m_dropBelowNode + m_heightOffset;
        default: return false;  // unlimited slides until it lands
    }
}

void AbseilCombatSM::OnChildCreated(StateMachine* pChild) {
    if (m_pNPC != nullptr && pChild != nullptr && pChild->GetClassID() == ShootSM::kClassID)
        static_cast<ShootSM*>(pChild)->Setup(GetAimShootAnim(), false);
}

bool AbseilCombatSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                   const MessageData* pMsgData) {
    if (messageID < kRopeMsg_Idle || messageID > kRopeMsg_DownStopMotion)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kRopeMsg_Idle:
            if (const char* pIdle = GetIdleAnim()) PlayAnim(pIdle, true, true, false, 1.0f);
            break;
        case kRopeMsg_FireDone:
            // Set on leaving the fire state, so the pause runs from the end of the shot: a shot
            // over at 10000 ms allows the next one after a moment between 10800 and 11800 ms. The
            // time starts at 0, so the first shot waits only for a sensed target.
            m_nextFireTime = gameTimeMs + kFireSpacingMs + static_cast<uint32_t>(RandomFloatUpTo(kFireJitterMs));
            break;
        case kRopeMsg_DownStart: PlayAnim("rifle_s_abseil_zip_down_start", true, true, false, 1.0f); break;
        case kRopeMsg_Down: PlayAnim("rifle_s_abseil_zip_down_1", true, true, false, 1.0f); break;
        case kRopeMsg_DownStop: PlayAnim("rifle_s_abseil_zip_down_stop", true, true, false, 1.0f); break;
        default:  // the hang and the three slide stages
            // The slide animations carry the movement as root motion; without this call the NPC
            // would play them in place and not come down.
            m_pNPC->ApplyRootMotion();
            TurnTowardsTarget(delta);
            break;
    }
    return true;
}

bool AbseilCombatSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                        const TransitionData* pTransData) {
    if (conditionID < kRopeCond_FireEnd || conditionID > kRopeCond_StopDone)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    // These two need no NPC, so they come before the null test. The other conditions answer false
    // without one, and the table then rests in idle.
    if (conditionID == kRopeCond_FireEnd || conditionID == kRopeCond_ReloadEnd) return !HasChild();
    if (m_pNPC == nullptr) return false;
    switch (conditionID) {
        case kRopeCond_Reload: {
            const Gun* pGun = GetActiveGun();
            return pGun != nullptr && !pGun->HasAmmoInClip() && pGun->CanReload();
        }
        case kRopeCond_Descend: return CanStartDescent();
        case kRopeCond_Fire:
            return gameTimeMs > m_nextFireTime && m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_SENSED);
        case kRopeCond_Stop: return ShouldStopDescent();
        default: return IsAnimDone();  // kRopeCond_StartDone, kRopeCond_StopDone
    }
}

bool AbseilCombatSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pIdle = b.AddState("idle");
    StateBuilder* pFire = b.AddState("fire");
    StateBuilder* pReload = b.AddState("reload");
    StateBuilder* pStart = b.AddState("moveDownStart");
    StateBuilder* pDown = b.AddState("moveDown");
    StateBuilder* pStop = b.AddState("moveDownStop");
    for (StateBuilder* p : {pIdle, pFire, pReload, pStart, pDown, pStop})
        if (p == nullptr) return false;
    pIdle->AddEnterMessage(kRopeMsg_Idle);
    pIdle->AddUpdateMessage(kRopeMsg_Hang);
    // Idle is the hub of this table: slide, reload and shot each lead back to it, so the three
    // choices are weighed afresh after each of them.
    pIdle->AddTransition("moveDownStart", kRopeCond_Descend);
    pIdle->AddTransition("reload", kRopeCond_Reload);
    pIdle->AddTransition("fire", kRopeCond_Fire);
    pFire->AddExitMessage(kRopeMsg_FireDone);
    pFire->AddChildStateMachine(ShootSM::kTableName, false);
    pFire->AddTransition("idle", kRopeCond_FireEnd);
    pReload->AddChildStateMachine(ReloadGunSM::kTableName, false);
    pReload->AddTransition("idle", kRopeCond_ReloadEnd);
    pStart->AddEnterMessage(kRopeMsg_DownStart);
    pStart->AddUpdateMessage(kRopeMsg_DownStartMotion);
    pStart->AddTransition("moveDown", kRopeCond_StartDone);
    pDown->AddEnterMessage(kRopeMsg_Down);
    pDown->AddUpdateMessage(kRopeMsg_DownMotion);
    // The end of the animation is no way out of moveDown, so the slide lasts until the stop height
    // however short the animation is.
    pDown->AddTransition("moveDownStop", kRopeCond_Stop);
    pStop->AddEnterMessage(kRopeMsg_DownStop);
    pStop->AddUpdateMessage(kRopeMsg_DownStopMotion);
    pStop->AddTransition("idle", kRopeCond_StopDone);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// Pain on the rope.

bool AbseilPainSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                 const MessageData* pMsgData) {
    if (messageID < kPainMsg_Pain || messageID > kPainMsg_Done)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    // Handled before the null test so that the machine can leave the tree even without an NPC.
    if (messageID == kPainMsg_Done) {
        RemoveFromTree();
        return true;
    }
    if (m_pNPC == nullptr) return true;
    if (messageID == kPainMsg_Pain) {
        AddInterruptMask(kInterruptPain);
        PlayAnim("rifle_s_abseil_pain_aim_up_r_leg", true, true, false, 1.0f);
    } else {
        m_pNPC->ApplyRootMotion();
    }
    return true;
}

bool AbseilPainSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                      const TransitionData* pTransData) {
    // The interrupt is cleared even when the time test then fails. A hit seen 0.1 s into the state
    // is used up without effect, while one seen at 0.3 s restarts the pain animation. This keeps
    // rapid hits from holding the animation on its first frames.
    if (conditionID == kPainCond_Again) return TestAndClearFlags(kInterruptPain) && GetTimeInState() > kRestartAfter;
    if (conditionID == kPainCond_Done) return IsAnimDone();
    return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
}

bool AbseilPainSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pPain = b.AddState("pain");
    StateBuilder* pDone = b.AddState("done");
    if (pPain == nullptr || pDone == nullptr) return false;
    pPain->AddEnterMessage(kPainMsg_Pain);
    pPain->AddUpdateMessage(kPainMsg_Motion);
    pPain->AddTransition("pain", kPainCond_Again);
    pPain->AddTransition("done", kPainCond_Done);
    pDone->AddEnterMessage(kPainMsg_Done);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// Killed on the rope.

const char* const AbseilFallingDeathSM::s_launchAnims[kNumLaunchAnims] = {
    "rifle_s_abseil_death_1_launch", "rifle_s_abseil_death_4_launch", "rifle_s_abseil_death_5_launch"};

uint32_t AbseilFallingDeathSM::LaunchAnimIndex(float draw) {
    // The test for a positive draw comes before the cast because converting a negative float to an
    // unsigned integer is undefined in C++. The cast cuts off the fraction: 1.4 gives 1, the
    // second animation.
    const uint32_t index = draw > 0.0f ? static_cast<uint32_t>(draw) : 0u;
    return index < kNumLaunchAnims ? index : kNumLaunchAnims - 1;
}

bool AbseilFallingDeathSM::IsGroundClose(uint32_t gameTimeMs) {
    // Limits the probe to about four a second. After a probe at 1000 ms the calls up to and
    // including 1250 ms answer false without looking, and the one at 1251 ms probes again. False
    // therefore means "not known to be close", not "far from the ground".
    if (gameTimeMs <= m_nextGroundProbe) return false;
    m_nextGroundProbe = gameTimeMs + kGroundProbeMs;
    if (!m_pNPC->HasCharacterProxy()) return false;
    const QvV3d from = m_pNPC->GetPosition();
    const QvV3d below{from.x, from.y - kGroundProbeDepth, from.z};
    // A blocked move to the point 1 m straight below is taken as ground being close.
    return !m_pNPC->GetCharacterProxy()->CanMoveBetween(from, below);
}

bool AbseilFallingDeathSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                         const MessageData* pMsgData) {
    if (messageID != kFallMsg_Launch && messageID != kFallMsg_Motion)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    if (messageID == kFallMsg_Launch) {
        PlayAnim(s_launchAnims[LaunchAnimIndex(RandomFloatUpTo(static_cast<float>(kNumLaunchAnims)))], true, true,
                 false, 1.0f);
        m_pNPC->GetCharacterProxy()->SetNoGravity(true);
    } else {
        m_pNPC->ApplyRootMotion();
    }
    return true;
}

bool AbseilFallingDeathSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                              const TransitionData* pTransData) {
    if (conditionID != kFallCond_Fall)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    // Without an NPC the launch is skipped and the fall state is entered at once.
    if (m_pNPC == nullptr) return true;
    // Ground nearby cuts the launch animation short, so the body does not go on playing it into
    // the floor. The probe is not run once the animation is done.
    return IsAnimDone() || IsGroundClose(gameTimeMs);
}

bool AbseilFallingDeathSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pStart = b.AddState("startFall");
    StateBuilder* pFall = b.AddState("fall");
    if (pStart == nullptr || pFall == nullptr) return false;
    pStart->AddEnterMessage(kFallMsg_Launch);
    pStart->AddUpdateMessage(kFallMsg_Motion);
    pStart->AddTransition("fall", kFallCond_Fall);
    // The fall state has no transition out; from here "FallingDeathST" carries the rest of the
    // death.
    pFall->AddChildStateMachine("FallingDeathST", false);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
