// What the NPC does at its cover node: fire from it, idle and peek.
#include "common/assert.h"
#include "common/rand.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/cover/coverhintnode.h"
#include "modules/gun/gun.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/combatperception.h"
#include "modules/npc/knowledgerecord.h"
#include "modules/npc/statemachines/npccoversm.h"
#include "modules/npc/statemachines/npcgunhandlingsm.h"
#include "modules/npc/statemachines/npcshootsm.h"
#include "modules/sentient/machinebuild.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

constexpr uint32_t kStateFiring = 1;
constexpr float kRecentSeconds = 4.0f;
constexpr float kHeardRadius = 160.0f;
constexpr float kNearRecordedRadius = 3.0f;
constexpr float kRecentUseSeconds = 30.0f;
// Low walls, and the node kinds acted over like one.
constexpr uint32_t kOverCoverTypes = 0x11;
constexpr uint32_t kTrackMoveFlags = 4;
constexpr float kTrackSeconds = 0.16f;

float Seconds(uint32_t gameTimeMs) { return static_cast<float>(gameTimeMs) * 0.001f; }

// The NPC's gun type for a shot set-up at its cover node; none (asserting)
// without a node or a gun.
uint32_t ShotGunType(const CoverHintNode* pNode, CombatNPC* pNPC) {
    ZU_CHECK_MSG(pNode, Gun::NPCANIMTYPE_NONE, "pNode");
    const uint32_t gt = pNPC->GetGunAnimType();
    ZU_ASSERT_MSG(gt != Gun::NPCANIMTYPE_NONE, "gt != Gun::NPCANIMTYPE_NONE");
    return gt;
}

// A standing blind shot's animations: into the shot, the shot, back to idle.
struct BlindShotAnims {
    const char* toFire;
    const char* fire;
    const char* fromFire;
};

// By gun (pistol, rifle), then by side (left, right).
constexpr BlindShotAnims kStandingBlindShots[2][2] = {
    {{"pistol_s_ready_blind_shoot_left", "pistol_s_ready_blind_shoot_left_shoot",
      "pistol_s_ready_blind_shoot_left_shoot_to_idle"},
     {"pistol_s_ready_blind_shoot_right", "pistol_s_ready_blind_shoot_right_shoot",
      "pistol_s_ready_blind_shoot_right_shoot_to_idle"}},
    {{"rifle_s_ready_blind_shoot_left", "rifle_s_ready_blind_shoot_left_shoot",
      "rifle_s_ready_blind_shoot_left_shoot_to_idle"},
     {"rifle_s_ready_blind_shoot_right", "rifle_s_ready_blind_shoot_right_shoot",
      "rifle_s_ready_blind_shoot_right_shoot_to_idle"}},
};

// CoverShotSM::HandleMessage claims the range from kShotMsg_Stance to kShotMsg_PeekExit as a
// whole. A number added inside it without a case would be treated as the end of a peek by the
// default branch.
enum : uint32_t {
    kShotMsg_Stance = 11,
    kShotMsg_ErrorDone = 12,
    kShotMsg_Done = 13,
    kShotMsg_ToFire = 14,
    kShotMsg_SetupBlind = 15,
    kShotMsg_SetupPeek = 16,
    kShotMsg_ToFireMotion = 17,
    kShotMsg_FromFire = 18,
    kShotMsg_FromFireMotion = 19,
    kShotMsg_FromFireExit = 20,
    kShotMsg_Fire = 21,
    kShotMsg_FireMotion = 22,
    kShotMsg_FireExit = 23,
    kShotMsg_PeekExit = 24,
};
// These start at 11, so conditions 9 and 10 are not claimed here and go on to the base.
enum : uint32_t {
    kShotCond_Stop = 11,
    kShotCond_Leave = 12,
    kShotCond_Blind = 13,
    kShotCond_Peek = 14,
    kShotCond_Always = 15,
    kShotCond_HasToFire = 16,
    kShotCond_NoToFire = 17,
    kShotCond_NoTarget = 18,
    kShotCond_ToFireDone = 19,
    kShotCond_BurstDoneFrom = 20,
    kShotCond_BurstDone = 21,
    kShotCond_FromFireDone = 22,
    kShotCond_Idle = 23,
    kShotCond_HidePeek = 24,
    kShotCond_NoChild = 25,
};

enum : uint32_t { kIdleMsg_Settle = 12, kIdleMsg_Normal = 13, kIdleMsg_Motion = 14, kIdleMsg_Error = 15, kIdleMsg_Done = 16 };
enum : uint32_t {
    kIdleCond_NotAtNode = 9,
    kIdleCond_Reload = 10,
    kIdleCond_IdleDone = 11,
    kIdleCond_NoChild = 12,
    kIdleCond_Always = 13,
};

enum : uint32_t { kPeekMsg_Peek = 11, kPeekMsg_Update = 12, kPeekMsg_Done = 13 };
enum : uint32_t { kPeekCond_AnimDone = 9 };

// The node must not be null; callers test it first.
bool IsAt(const CoverHintNode* pNode, CombatNPC* pNPC) { return pNode->IsAtNode(pNPC->GetPosition()); }

// The node and both cover situations go together, so the knowledge does not go on reporting cover
// after the node has been given up.
void FreeCover(CombatKnowledge* pKnowledge) {
    pKnowledge->SetCoverNode(nullptr);
    pKnowledge->ResetSituation(CombatKnowledge::SIT_COVER_AVAILABLE);
    pKnowledge->ResetSituation(CombatKnowledge::SIT_COVER_NEAR);
}

// Crouched behind a low wall, standing at any other node.
void TakeStance(CombatNPC* pNPC, const CoverHintNode* pNode) { pNPC->SetCrouched(pNode->IsCrouchCover()); }

}  // namespace

// Firing from cover.

CoverShotSM::CoverShotSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams), m_fireWindowStart(Seconds(GetGameTimeMs())) {}

// A blind shot round the right side moves the gun to the left hand. If the machine ends before
// fromFire is left, for example when the target vanishes during toFire, this is what puts the gun
// back in the right hand.
CoverShotSM::~CoverShotSM() {
    if (m_pNPC != nullptr) m_pNPC->SwitchGunHand(true);
}

bool CoverShotSM::ShouldStopFiring(float now) const {
    // The window opens when the machine is built, so time spent hidden, idling or peeking counts
    // against it as well.
    if (now - m_fireWindowStart > m_fireWindow) return true;
    const Gun* pGun = GetActiveGun();
    return pGun == nullptr || !pGun->HasAmmoInClip();
}

// Two reasons to leave: the target itself is firing while the NPC is under threat, or a friend is
// in the way of the position the NPC would step out to. The first needs the target to be a
// Sentient, as the firing flag is read from it.
bool CoverShotSM::MustLeaveCover() {
    const KnowledgeRecord* pRecord = m_pKnowledge->GetTargetRecord();
    Entity* pTarget = pRecord != nullptr ? pRecord->GetEnemy() : nullptr;
    Sentient* pCharacter = pTarget != nullptr ? Base::QueryInterface<Sentient>(pTarget, Sentient::s_classId) : nullptr;
    if (pCharacter != nullptr && m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_UNDER_THREAT) &&
        pCharacter->IsStateFlagSet(kStateFiring))
        return true;
    const CoverHintNode* pNode = m_pKnowledge->GetCoverNode();
    // A missing node is no reason to leave here; kShotCond_Stop deals with it and frees the cover.
    if (pNode == nullptr) return false;
    // m_exposedPosition is filled by this call and read by the next line, so the order matters.
    CoverSM::GetExposedPosition(pNode, m_pNPC, m_exposedPosition);
    return !m_pPerception->IsPositionClearOfFriends(m_exposedPosition);
}

// A sensed target is enough by itself. Otherwise the target must still be near its recorded
// position, and there must be fresh evidence of it: a recent record, a sound or damage.
bool CoverShotSM::IsTargetWorthShooting(float now) const {
    if (m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_SENSED)) return true;
    const KnowledgeRecord* pRecord = m_pKnowledge->GetTargetRecord();
    if (pRecord == nullptr || m_pKnowledge->GetCoverNode() == nullptr) return false;
    if (!pRecord->IsNearRecordedPosition(kNearRecordedRadius, true)) return false;
    // A negative time is treated as no time at all. Example: a record from 10.0 s still counts at
    // 13.5 s, being 3.5 s old, but no longer at 14.0 s. A record that is too old does not end the
    // search; hearing and damage are asked next.
    if (pRecord->m_time >= 0.0f) {
        const float t = now - pRecord->m_time;
        if (t >= 0.0f && t < kRecentSeconds) return true;
    }
    if (m_pKnowledge->HeardTargetRecently(kRecentSeconds, kHeardRadius)) return true;
    return pRecord->m_damageTime >= 0.0f && now - pRecord->m_damageTime < kRecentSeconds;
}

bool CoverShotSM::ShouldExpose(float now) const {
    const Gun* pGun = GetActiveGun();
    const CoverHintNode* pNode = m_pKnowledge->GetCoverNode();
    if (pGun == nullptr || !pGun->HasAmmoInClip() || pNode == nullptr) return false;
    // A node with a kill in the last 30 s skips the coin toss below, so the NPC keeps using a
    // place that has just worked. The kill count is tested first so that the kill time of a node
    // without kills is not relied on.
    const bool recentlyUsed = pNode->m_numKills != 0 && now - pNode->m_fLastKillTime < kRecentUseSeconds;
    // The toss is drawn anew on each call, so a refusal holds only until checkExpose is next
    // entered.
    if (!recentlyUsed && !(RandomFloatUpTo(1.0f) < 0.5f)) return false;
    // Over low cover the NPC can shoot in any direction, so the side test is left to the other
    // kinds.
    if ((pNode->GetCoverType() & kOverCoverTypes) != 0) return true;
    return IsTargetOnOpenSide();
}

bool CoverShotSM::IsTargetOnOpenSide() const {
    const CoverHintNode* pNode = m_pKnowledge->GetCoverNode();
    // A node open on both sides needs no side test, and not even a target.
    if (pNode != nullptr && pNode->GetCoverType() == CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING) return true;
    Entity* pTarget = m_pKnowledge->GetTargetEntity();
    if (pTarget == nullptr || pNode == nullptr) return false;
    QvV3d v = QvV3dDifference(pTarget->GetPosition(), m_pNPC->GetPosition());
    v.y = 0.0f;
    const QvV3d& f = pNode->GetFacing();
    // The sign tells on which side of the node's facing the target lies, with height left out.
    // Example: facing (0, 0, 1) and a target offset of (-2, 0, 10) give 10 * 0 - (-2) * 1 = 2,
    // which passes for a left node and fails for a right one. A target straight ahead gives 0 and
    // passes for both.
    const float cy = v.z * f.x - v.x * f.z;
    if (pNode->GetCoverType() == CoverHintNode::COVER_TYPE_LEFT_STANDING) return cy >= 0.0f;
    if (pNode->GetCoverType() == CoverHintNode::COVER_TYPE_RIGHT_STANDING) return cy <= 0.0f;
    return false;
}

// The node must not be null. Both set-up methods call this after ShotGunType has answered with a
// gun type, which it does only when there is a node.
int32_t CoverShotSM::GetFireSide() const {
    const CoverHintNode* pNode = m_pKnowledge->GetCoverNode();
    if (pNode->GetCoverType() == CoverHintNode::COVER_TYPE_RIGHT_STANDING) return CoverSM::SIDE_ONE;
    if (pNode->GetCoverType() == CoverHintNode::COVER_TYPE_LEFT_STANDING) return CoverSM::SIDE_TWO;
    return CoverSM::ChoosePeekSide(pNode, m_pNPC);
}

void CoverShotSM::SetupBlindFire() {
    const CoverHintNode* pNode = m_pKnowledge->GetCoverNode();
    const uint32_t gt = ShotGunType(pNode, m_pNPC);
    if (gt == Gun::NPCANIMTYPE_NONE) return;
    const bool pistol = gt == Gun::NPCANIMTYPE_PISTOL;
    const bool rifle = gt == Gun::NPCANIMTYPE_RIFLE;
    m_gunInRightHand = true;
    // The crouched shot fills in only the firing animation. With no toFire animation set the table
    // goes from blindFire straight to fire, and with no fromFire animation from there to done.
    if (pNode->IsCrouchCover()) {
        if (pistol) m_pFireAnim = "pistol_c_ready_cover_blind_shoot_over_shoot";
        if (rifle) m_pFireAnim = "rifle_c_ready_cover_blind_shoot_over_shoot";
        return;
    }
    // Standing, the shot is round the side: the left one keeps the gun in
    // the right hand.
    const bool left = GetFireSide() == CoverSM::SIDE_TWO;
    m_gunInRightHand = left;
    if (!pistol && !rifle) return;
    // Example: a rifle at a right standing node gets SIDE_ONE, so left is false, the gun goes to
    // the left hand and row 1, column 1 gives the three "rifle_s_ready_blind_shoot_right"
    // animations.
    const BlindShotAnims& anims = kStandingBlindShots[rifle ? 1 : 0][left ? 0 : 1];
    m_pToFireAnim = anims.toFire;
    m_pFireAnim = anims.fire;
    m_pFromFireAnim = anims.fromFire;
}

void CoverShotSM::SetupPeekFire() {
    const CoverHintNode* pNode = m_pKnowledge->GetCoverNode();
    const uint32_t gt = ShotGunType(pNode, m_pNPC);
    if (gt == Gun::NPCANIMTYPE_NONE) return;
    m_gunInRightHand = true;
    const bool pistol = gt == Gun::NPCANIMTYPE_PISTOL;
    const bool rifle = gt == Gun::NPCANIMTYPE_RIFLE;
    // Any other gun type leaves the animations as they are. The toFire state copes with a null
    // animation, because kShotCond_ToFireDone counts it as finished.
    if (!pistol && !rifle) return;
    static const char* const kAnims[2][2][3] = {
        {{"pistol_s_aim_peekshoot_peek_left", "pistol_s_aim_peekshoot_shoot_left",
          "pistol_s_aim_peekshoot_duckback_left"},
         {"pistol_s_aim_peekshoot_peek_right", "pistol_s_aim_peekshoot_shoot_right",
          "pistol_s_aim_peekshoot_duckback_right"}},
        {{"rifle_s_aim_peekshoot_peek_left", "rifle_s_aim_peekshoot_shoot_left", "rifle_s_aim_peekshoot_duckback_left"},
         {"rifle_s_aim_peekshoot_peek_right", "rifle_s_aim_peekshoot_shoot_right",
          "rifle_s_aim_peekshoot_duckback_right"}},
    };
    // The set holds the three stages in the order they are played: out of cover, the shot, back
    // into cover.
    const char* const* pSet = kAnims[rifle ? 1 : 0][GetFireSide() == CoverSM::SIDE_ONE ? 0 : 1];
    m_pToFireAnim = pSet[0];
    m_pFireAnim = pSet[1];
    m_pFromFireAnim = pSet[2];
}

void CoverShotSM::OnChildCreated(StateMachine* pChild) {
    if (m_pNPC == nullptr || pChild == nullptr || pChild->GetClassID() != BurstFireSM::kClassID) return;
    auto* pBurst = static_cast<BurstFireSM*>(pChild);
    // The set-up state has run before fire is entered, so m_pFireAnim already holds the animation
    // chosen for this shot when the burst child is created.
    pBurst->SetAnim(m_pFireAnim);
    // The cast cuts off the fraction, so a draw of 0.7 gives 2 bursts and one of 1.6 gives 3. Only
    // a draw of exactly 2.0 would give 4.
    pBurst->SetBurstCount(2 + static_cast<int32_t>(RandomFloatUpTo(2.0f)));
}

bool CoverShotSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                const MessageData* pMsgData) {
    if (messageID < kShotMsg_Stance || messageID > kShotMsg_PeekExit)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    // Without an NPC either final message still takes the machine out of the tree, but no cover is
    // freed, as there is no knowledge to clear.
    if (m_pNPC == nullptr) {
        if (messageID == kShotMsg_ErrorDone || messageID == kShotMsg_Done) RemoveFromTree();
        return true;
    }
    switch (messageID) {
        case kShotMsg_Stance: {
            const CoverHintNode* pNode = m_pKnowledge->GetCoverNode();
            ZU_ASSERT_MSG(pNode, "pNode");
            if (pNode != nullptr) TakeStance(m_pNPC, pNode);
            break;
        }
        // Differs from kShotMsg_Done in giving up the cover node before the machine goes; a plain
        // done leaves the node in the knowledge.
        case kShotMsg_ErrorDone:
            FreeCover(m_pKnowledge);
            RemoveFromTree();
            break;
        case kShotMsg_Done: RemoveFromTree(); break;
        case kShotMsg_ToFire:
            // The hand is changed before the animation starts, so the whole move into the shot is
            // played with the gun in the right place.
            m_pNPC->SwitchGunHand(m_gunInRightHand);
            if (m_pToFireAnim != nullptr) PlayAnim(m_pToFireAnim, true, true, false, 1.0f);
            break;
        case kShotMsg_SetupBlind: SetupBlindFire(); break;
        case kShotMsg_SetupPeek: SetupPeekFire(); break;
        case kShotMsg_ToFireMotion:
        case kShotMsg_FromFireMotion:
        case kShotMsg_FireMotion: m_pNPC->ApplyRootMotion(); break;
        case kShotMsg_FromFire:
            if (m_pFromFireAnim != nullptr) PlayAnim(m_pFromFireAnim, true, true, false, 1.0f);
            break;
        case kShotMsg_FromFireExit: m_pNPC->SwitchGunHand(true); break;
        // Set again here because a crouched blind shot reaches fire without passing through
        // toFire.
        case kShotMsg_Fire: m_pNPC->SwitchGunHand(m_gunInRightHand); break;
        case kShotMsg_FireExit: m_fireWindowStart = Seconds(gameTimeMs); break;
        default: m_lastPeekEnd = Seconds(gameTimeMs); break;  // kShotMsg_PeekExit
    }
    return true;
}

bool CoverShotSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                     const TransitionData* pTransData) {
    if (conditionID < kShotCond_Stop || conditionID > kShotCond_NoChild)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    // These answers need neither the NPC nor the clock, so they are given before the null test.
    switch (conditionID) {
        case kShotCond_Always:
        case kShotCond_Idle: return true;
        case kShotCond_HasToFire: return m_pToFireAnim != nullptr;
        case kShotCond_NoToFire: return m_pToFireAnim == nullptr;
        case kShotCond_BurstDoneFrom: return !HasChild() && m_pFromFireAnim != nullptr;
        case kShotCond_BurstDone: return !HasChild() && m_pFromFireAnim == nullptr;
        case kShotCond_NoChild: return !HasChild();
        default: break;
    }
    // Without an NPC only kShotCond_Stop holds, which sends checkExpose to doneError and so ends
    // the machine.
    if (m_pNPC == nullptr) return conditionID == kShotCond_Stop;
    const float now = Seconds(gameTimeMs);
    const CoverHintNode* pNode = m_pKnowledge->GetCoverNode();
    switch (conditionID) {
        // The null test must stay first, as IsAt reads the node.
        case kShotCond_Stop: return pNode == nullptr || !IsAt(pNode, m_pNPC) || ShouldStopFiring(now);
        case kShotCond_Leave: return MustLeaveCover();
        case kShotCond_Blind: return IsTargetWorthShooting(now) && ShouldExpose(now);
        case kShotCond_Peek:
            // Unlike the blind shot this has no coin toss. At a standing node a blind shot refused
            // by the toss can therefore still become a peek shot, while behind low cover the NPC
            // hides instead.
            return IsTargetWorthShooting(now) && pNode != nullptr && !pNode->IsCrouchCover() && IsTargetOnOpenSide();
        case kShotCond_NoTarget: return m_pKnowledge->GetTargetEntity() == nullptr;
        // A missing animation counts as finished; otherwise a gun without one could hold the table
        // in toFire.
        case kShotCond_ToFireDone: return IsAnimDone() || m_pToFireAnim == nullptr;
        case kShotCond_FromFireDone: return IsAnimDone() || m_pFromFireAnim == nullptr;
        default:  // kShotCond_HidePeek
            // A negative time means no peek has ended yet, so the first one needs no spacing. The
            // chance is drawn only once the spacing has passed.
            return (m_lastPeekEnd < 0.0f || now - m_lastPeekEnd > kPeekSpacing) && RandomFloatUpTo(1.0f) < kPeekChance;
    }
}

bool CoverShotSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pCheck = b.AddState("checkExpose");
    StateBuilder* pPeekFire = b.AddState("peekFire");
    StateBuilder* pBlind = b.AddState("blindFire");
    StateBuilder* pToFire = b.AddState("toFire");
    StateBuilder* pFire = b.AddState("fire");
    StateBuilder* pFromFire = b.AddState("fromFire");
    StateBuilder* pHide = b.AddState("hide");
    StateBuilder* pIdle = b.AddState("idle");
    StateBuilder* pPeek = b.AddState("peek");
    StateBuilder* pDone = b.AddState("done");
    StateBuilder* pError = b.AddState("doneError");
    for (StateBuilder* p : {pCheck, pPeekFire, pBlind, pToFire, pFire, pFromFire, pHide, pIdle, pPeek, pDone, pError})
        if (p == nullptr) return false;

    pCheck->AddEnterMessage(kShotMsg_Stance);
    pCheck->AddTransition("done", kShotCond_Leave);
    pCheck->AddTransition("doneError", kShotCond_Stop);
    pCheck->AddTransition("blindFire", kShotCond_Blind);
    pCheck->AddTransition("peekFire", kShotCond_Peek);
    // The fallback for when there is neither a reason to end nor a shot to take. It is true at any
    // time, so it is listed after the others.
    pCheck->AddTransition("hide", SM_COND_ALWAYS);

    pPeekFire->AddEnterMessage(kShotMsg_SetupPeek);
    // A peek shot goes through toFire whether or not it has an animation, unlike the blind shot
    // below, which picks its way by that.
    pPeekFire->AddTransition("toFire", kShotCond_Always);

    pBlind->AddEnterMessage(kShotMsg_SetupBlind);
    pBlind->AddTransition("toFire", kShotCond_HasToFire);
    pBlind->AddTransition("fire", kShotCond_NoToFire);

    pToFire->AddEnterMessage(kShotMsg_ToFire);
    pToFire->AddUpdateMessage(kShotMsg_ToFireMotion);
    // Losing the target on the way into the shot ends the machine before a burst starts.
    pToFire->AddTransition("done", kShotCond_NoTarget);
    pToFire->AddTransition("fire", kShotCond_ToFireDone);

    pFire->AddEnterMessage(kShotMsg_Fire);
    pFire->AddUpdateMessage(kShotMsg_FireMotion);
    pFire->AddExitMessage(kShotMsg_FireExit);
    pFire->AddChildStateMachine(BurstFireSM::kTableName, true);
    // The two conditions differ only in whether a fromFire animation was set up, so exactly one of
    // them holds once the burst child is gone. Both ways lead to done, which means one machine
    // fires at most one shot sequence.
    pFire->AddTransition("fromFire", kShotCond_BurstDoneFrom);
    pFire->AddTransition("done", kShotCond_BurstDone);

    pFromFire->AddEnterMessage(kShotMsg_FromFire);
    pFromFire->AddUpdateMessage(kShotMsg_FromFireMotion);
    pFromFire->AddExitMessage(kShotMsg_FromFireExit);
    pFromFire->AddTransition("done", kShotCond_FromFireDone);

    pHide->AddTransition("peek", kShotCond_HidePeek);
    // kShotCond_Idle is true at any time, so hide passes straight on: to a peek when one is due,
    // to the idle otherwise.
    pHide->AddTransition("idle", kShotCond_Idle);

    pIdle->AddChildStateMachine(CoverIdleSM::kTableName, false);
    // Idle and peek both return to checkExpose, so node, ammunition, friends and target are tested
    // again after each of them.
    pIdle->AddTransition("checkExpose", kShotCond_NoChild);

    pPeek->AddExitMessage(kShotMsg_PeekExit);
    pPeek->AddChildStateMachine(CoverPeekSM::kTableName, false);
    pPeek->AddTransition("checkExpose", kShotCond_NoChild);

    pDone->AddEnterMessage(kShotMsg_Done);
    pError->AddEnterMessage(kShotMsg_ErrorDone);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// Settling on the node.

const char* CoverIdleSM::GetIdleAnim(CombatNPC* pNPC, const CoverHintNode* pNode) {
    ZU_ASSERT_MSG(pNode, "pNode");
    // A null node is reported and then treated as standing cover, so the caller still gets an
    // animation.
    const bool low = pNode != nullptr && pNode->IsCrouchCover();
    switch (pNPC->GetGunAnimType()) {
        case Gun::NPCANIMTYPE_PISTOL: return low ? "pistol_c_ready_cover_idle_2" : "pistol_s_waiting";
        case Gun::NPCANIMTYPE_RIFLE: return low ? "rifle_c_ready_idle" : "rifle_s_waiting";
        // This also serves any gun type other than pistol and rifle.
        default: return low ? "idle_crouch" : "unarmed_s_waiting";
    }
}

void CoverIdleSM::OnChildCreated(StateMachine* pChild) {
    if (m_pNPC == nullptr || pChild == nullptr || pChild->GetClassID() != TrackToPositionAndDirectionSM::kClassID)
        return;
    const CoverHintNode* pNode = m_pKnowledge->GetCoverNode();
    // Without a node the child is left without a target from here; kIdleCond_NotAtNode covers that
    // case and sends init to errorDone.
    if (pNode == nullptr) return;
    static_cast<TrackToPositionAndDirectionSM*>(pChild)->TrackToPositionAndDirection(
        pNode->GetPosition(), pNode->GetFacing(), kTrackMoveFlags, kTrackSeconds);
}

bool CoverIdleSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                const MessageData* pMsgData) {
    if (messageID < kIdleMsg_Settle || messageID > kIdleMsg_Done)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) {
        if (messageID == kIdleMsg_Done) RemoveFromTree();
        return true;
    }
    switch (messageID) {
        case kIdleMsg_Settle:
            if (const CoverHintNode* pNode = m_pKnowledge->GetCoverNode()) {
                // The stance is set before the animation is played, and both follow the same
                // IsCrouchCover answer, so they agree.
                TakeStance(m_pNPC, pNode);
                PlayAnim(GetIdleAnim(m_pNPC, pNode), true, true, false, 1.0f);
            }
            break;
        case kIdleMsg_Motion: m_pNPC->ApplyRootMotion(); break;
        // The machine stays: the cover machine sees the node gone and ends.
        case kIdleMsg_Error: FreeCover(m_pKnowledge); break;
        case kIdleMsg_Done: RemoveFromTree(); break;
        // Entering normal changes nothing: the idle started by kIdleMsg_Settle plays on.
        default: break;  // kIdleMsg_Normal
    }
    return true;
}

bool CoverIdleSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                     const TransitionData* pTransData) {
    if (conditionID < kIdleCond_NotAtNode || conditionID > kIdleCond_Always)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    if (conditionID == kIdleCond_Always) return true;
    if (conditionID == kIdleCond_NoChild) return !HasChild();
    // Without an NPC the machine counts as not being at its node, which keeps it out of the reload
    // and normal states.
    if (m_pNPC == nullptr) return conditionID == kIdleCond_NotAtNode;
    switch (conditionID) {
        case kIdleCond_NotAtNode: {
            const CoverHintNode* pNode = m_pKnowledge->GetCoverNode();
            ZU_ASSERT_MSG(pNode, "pNode");
            return pNode == nullptr || !IsAt(pNode, m_pNPC);
        }
        case kIdleCond_Reload: {
            const Gun* pGun = GetActiveGun();
            // Both tests are needed: an empty clip with nothing to reload from would otherwise
            // start a reload that cannot be done.
            return pGun != nullptr && !pGun->HasAmmoInClip() && pGun->CanReload();
        }
        // The time limit ends the idle even if its animation is long or does not finish, so the
        // parent gets back to checkExpose.
        default: return IsAnimDone() || GetTimeInState() > kIdleSeconds;  // kIdleCond_IdleDone
    }
}

bool CoverIdleSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pNormal = b.AddState("normal");
    StateBuilder* pReload = b.AddState("reload");
    StateBuilder* pDone = b.AddState("done");
    StateBuilder* pError = b.AddState("errorDone");
    for (StateBuilder* p : {pInit, pNormal, pReload, pDone, pError})
        if (p == nullptr) return false;

    pInit->AddEnterMessage(kIdleMsg_Settle);
    pInit->AddChildStateMachine(TrackToPositionAndDirectionSM::kTableName, false);
    pInit->AddTransition("errorDone", kIdleCond_NotAtNode);
    pInit->AddTransition("reload", kIdleCond_Reload);
    // Comes after the position and reload tests, as it is true at any time.
    pInit->AddTransition("normal", kIdleCond_Always);

    pNormal->AddEnterMessage(kIdleMsg_Normal);
    pNormal->AddUpdateMessage(kIdleMsg_Motion);
    pNormal->AddTransition("done", kIdleCond_IdleDone);

    pReload->AddChildStateMachine(ReloadGunSM::kTableName, false);
    // A finished reload ends the idle too, without passing through normal, so the parent can
    // decide on a shot with a full clip sooner.
    pReload->AddTransition("done", kIdleCond_NoChild);

    pDone->AddEnterMessage(kIdleMsg_Done);
    pError->AddEnterMessage(kIdleMsg_Error);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// A look out from the node.

const char* const CoverPeekSM::s_peekAnims[kNumPeekAnims] = {
    "peeking_over_wall_crouch_cover_pistol", "rifle_c_ready_cover_peeking_over", "pistol_s_aim_peeking_right",
    "rifle_s_aim_peeking_right",             "pistol_s_aim_peeking_left",        "rifle_s_aim_peeking_left",
};

uint32_t CoverPeekSM::GetPeekAnimIndex(CombatNPC* pNPC, const CoverHintNode* pNode, int32_t side) {
    // A missing NPC, node or gun answers 0 rather than an error value. As the other answers lie
    // between 0 and 5, the caller can index s_peekAnims without a check.
    if (pNPC == nullptr || pNode == nullptr || pNPC->GetGun() == nullptr) return 0;
    // The animations come in pairs, pistol first. Anything that is not a pistol takes the rifle
    // one, so a rifle at a crouch node gives 1, "rifle_c_ready_cover_peeking_over".
    const bool pistol = pNPC->GetGunAnimType() == Gun::NPCANIMTYPE_PISTOL;
    switch (pNode->GetCoverType()) {
        case CoverHintNode::COVER_TYPE_CROUCH: return pistol ? 0 : 1;
        case CoverHintNode::COVER_TYPE_RIGHT_STANDING: return pistol ? 4 : 5;
        case CoverHintNode::COVER_TYPE_LEFT_STANDING: return pistol ? 2 : 3;
        case CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING:
            // The side matters only for a node open both ways; a node with one open side has its
            // animation fixed by its type.
            if (side == CoverSM::SIDE_ONE) return pistol ? 4 : 5;
            return pistol ? 2 : 3;
        default: return 0;
    }
}

bool CoverPeekSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                const MessageData* pMsgData) {
    if (messageID < kPeekMsg_Peek || messageID > kPeekMsg_Done)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    // Answered before the null test, so the machine can end without an NPC.
    if (messageID == kPeekMsg_Done) {
        RemoveFromTree();
        return true;
    }
    if (m_pNPC == nullptr) return true;
    if (messageID == kPeekMsg_Update) {
        // The NPC keeps turning toward its target while it looks out, by no more than its turn
        // rate allows in this tick.
        TurnTowardsTarget(delta);
        m_pNPC->ApplyRootMotion();
        return true;
    }
    const CoverHintNode* pNode = m_pKnowledge->GetCoverNode();
    ZU_ASSERT_MSG(pNode, "pNode");
    if (pNode == nullptr) return true;
    TakeStance(m_pNPC, pNode);
    // The side is chosen once, as the peek starts, so the NPC does not change sides in the middle
    // of the look.
    const int32_t side = pNode->GetCoverType() == CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING
                             ? CoverSM::ChoosePeekSide(pNode, m_pNPC)
                             : 0;
    PlayAnim(s_peekAnims[GetPeekAnimIndex(m_pNPC, pNode, side)], true, true, false, 1.0f);
    return true;
}

bool CoverPeekSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                     const TransitionData* pTransData) {
    if (conditionID != kPeekCond_AnimDone)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    return IsAnimDone();
}

bool CoverPeekSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pPeek = b.AddState("peek");
    StateBuilder* pDone = b.AddState("peekDone");
    if (pPeek == nullptr || pDone == nullptr) return false;
    pPeek->AddEnterMessage(kPeekMsg_Peek);
    pPeek->AddUpdateMessage(kPeekMsg_Update);
    // The animation alone decides how long a peek lasts; there is no time limit as in CoverIdleSM.
    pPeek->AddTransition("peekDone", kPeekCond_AnimDone);
    pDone->AddEnterMessage(kPeekMsg_Done);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
