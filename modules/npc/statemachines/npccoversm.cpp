// The cover machine, the dash to a cover node and the vault over it.
#include "modules/npc/statemachines/npccoversm.h"

#include "common/assert.h"
#include "common/rand.h"
#include "modules/cover/coverhintnode.h"
#include "modules/gun/gun.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/combatperception.h"
#include "modules/npc/knowledgehelpers.h"
#include "modules/npc/knowledgerecord.h"
#include "modules/npc/statemachines/npcgroundmovementsm.h"
#include "modules/npc/statemachines/npcshootsm.h"
#include "modules/sentient/boneaiming.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/followpathstatemachine.h"
#include "modules/sentient/machinebuild.h"
#include "physics/collisionfilter.h"
#include "physics/shapequery.h"
#include "platform/physics/kitquery.h"
#include "platform/physics/kitshape.h"
#include "statemachine/interruptablesm.h"
#include "statemachine/statemachinebuilder.h"
#include "vandre/plugin/random/qprandom.h"

namespace TOVU::StateMachineSys {

namespace {

using npcknowledge::DistanceSq;

// Read by UpdateFireOnTheMove to tell an NPC that is already firing from one that may start a
// burst.
constexpr uint32_t kStateFiring = 1;
constexpr uint32_t kBoneAimMode = 10;
// Two pi, a full turn in radians. CoverSM passes it for all three angles when it starts the bone
// aim.
constexpr float kFullTurn = 6.2831855f;
constexpr uint32_t kInterruptPain = CombatNPC::INTERRUPT_PAIN;
constexpr uint32_t kInterruptPathError = 0x8;

// The rush a vault answers.
constexpr float kRushFacingCos = -0.866f;
// This and the next two limits are squares, so IsTargetRushingNode can compare squared lengths
// without taking a root.
constexpr float kRushMinDistSq = 113.80623f;  // 10.668 m
constexpr float kRushMaxDistSq = 929.0304f;   // 30.48 m
// A speed of 3, squared.
constexpr float kRushMinSpeedSq = 9.0f;
constexpr float kHurdleHoldSeconds = 0.5f;
// The vault lands one and a half node widths plus a box beyond the node.
constexpr float kLandingHalfExtent = 0.9144f;
// Three half extents: for a facing along an axis, the box reaches from 1.8288 to 3.6576 beyond the
// node.
constexpr float kLandingAhead = 2.7432f;
constexpr uint32_t kLandingLayerMask = 52;
constexpr uint32_t kLandingMaterialMask = 0x20000;

constexpr float kPeekDelay = 6.0f;
constexpr float kPeekDelayJitter = 6.0f;

// The dive roll's bands: almost straight at the node, or at a wider angle
// short of it with the node facing away.
constexpr float kRollStraightCos = 0.766f;
constexpr float kRollStraightDist = 4.0f;
constexpr float kRollWideDist = 4.4099994f;
// Each band is 0.1 deep and open at both ends: 3.9 to 4.0 for the straight roll and about 4.31 to
// 4.41 for the wide one. The roll moves by root motion alone, so the distance at which it starts
// decides where it ends.
constexpr float kRollBand = 0.1f;
// The sine of 40 degrees, as kRollStraightCos is its cosine. CanRollIntoCover and PlayDiveRoll
// therefore split straight from sideways at the same angle, and the two values have to change
// together.
constexpr float kRollSideSin = 0.6428f;
// Half a unit, squared.
constexpr float kAtNodeDistSq = 0.25f;

// Game time arrives in milliseconds, while the peek, hold and shot timers are kept in seconds.
// They all take their time from here, so they can be compared with each other.
float Seconds(uint32_t gameTimeMs) { return static_cast<float>(gameTimeMs) * 0.001f; }

// A vector of no length gives the zero vector instead of a division by zero. Its dot products are
// then 0, which ChoosePeekSide reads as SIDE_TWO and CanRollIntoCover turns down.
QvV3d Normalised(const QvV3d& v) {
    const float len = QvV3dLengthOf(v);
    return len > 0.0f ? QvV3d{v.x / len, v.y / len, v.z / len} : QvV3d{0.0f, 0.0f, 0.0f};
}

float Dot(const QvV3d& a, const QvV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The order of the operands matters: swapping them reverses the result, and PlayDiveRoll uses both
// orders to turn the body one way or the other.
QvV3d Cross(const QvV3d& a, const QvV3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool IsAt(const CoverHintNode* pNode, CombatNPC* pNPC) { return pNode->IsAtNode(pNPC->GetPosition()); }

// Stops at the first body of any kind, level geometry included.
class AnyHitCollector : public PhysicsKit::CdBodyPairCollector {
public:
    // The two bodies are not looked at, since the query's filter has already decided what counts.
    // One pair is enough of an answer, so the early out is requested at once.
    void AddCdBodyPair(const PhysicsKit::CdBody&, const PhysicsKit::CdBody&) override {
        hit = true;
        m_earlyOut = true;
    }
    // The base class knows nothing of hit, so it is cleared here; otherwise a collector used again
    // would still report the earlier hit.
    void Reset() override {
        PhysicsKit::CdBodyPairCollector::Reset();
        hit = false;
    }
    bool hit = false;
};

// Message and condition numbers are private to one machine: 11 is AcceptPain here and LeaveNode in
// the dash.
enum : uint32_t { kCoverMsg_AcceptPain = 11, kCoverMsg_PeekDone = 12 };
// EvaluateTransition claims the range from the first to the last of these and hands the rest to
// the base class. A new condition must lie inside that range and have its own case, or it falls to
// the default and is answered as pain.
enum : uint32_t {
    kCoverCond_NoChild = 10,
    kCoverCond_Peek = 11,
    kCoverCond_Hurdle = 12,
    kCoverCond_NoNodes = 13,
    kCoverCond_NodeLost = 14,
    kCoverCond_AwayFromNode = 15,
    kCoverCond_Pain = 16,
};

// HandleMessage tests the range from LeaveNode to BackupDone, so those two must stay the lowest
// and the highest.
enum : uint32_t {
    kDashMsg_LeaveNode = 11,
    kDashMsg_AcceptPathError = 12,
    kDashMsg_DashUpdate = 13,
    kDashMsg_SnapShot = 14,
    kDashMsg_Roll = 15,
    kDashMsg_RollMotion = 16,
    kDashMsg_TakeCover = 17,
    kDashMsg_Error = 18,
    kDashMsg_SnapShotDone = 19,
    kDashMsg_BackupDone = 20,
};
// Backup and ShotDone bound the range that EvaluateTransition accepts. AtNode is answered by the
// default case there.
enum : uint32_t {
    kDashCond_Backup = 9,
    kDashCond_Always = 10,
    kDashCond_SnapShot = 11,
    kDashCond_PathError = 12,
    kDashCond_NodeTaken = 13,
    kDashCond_Roll = 14,
    kDashCond_PathEnd = 15,
    kDashCond_RollDone = 16,
    kDashCond_RollShort = 17,
    kDashCond_AtNode = 18,
    kDashCond_ErrorAlways = 19,
    kDashCond_BackupDone = 20,
    kDashCond_ShotDone = 21,
};

enum : uint32_t {
    kHurdleMsg_Start = 11,
    kHurdleMsg_Vault = 12,
    kHurdleMsg_Done = 13,
    kHurdleMsg_VaultMotion = 14,
    kHurdleMsg_Death = 15,
    kHurdleMsg_DeathMotion = 16,
    kHurdleMsg_Delete = 17,
};
// DeathDone, VaultDone and ShootDone share the default case, which asks whether the animation is
// done.
enum : uint32_t {
    kHurdleCond_NotAtNode = 9,
    kHurdleCond_DeathDone = 10,
    kHurdleCond_Shot = 11,
    kHurdleCond_VaultDone = 12,
    kHurdleCond_ShootDone = 13,
    kHurdleCond_Always = 14,
};

}  // namespace

// The cover machine.

CoverSM::CoverSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    // Across these machines m_pKnowledge is used after testing only m_pNPC, so a machine with an
    // NPC must have its knowledge too.
    if (m_pNPC == nullptr) return;
    if (BoneAiming* pAim = m_pNPC->GetBoneAim()) pAim->Start(m_pNPC, kBoneAimMode, kFullTurn, kFullTurn, kFullTurn);
}

// Runs however the machine ends, so neither node nor the two cover situations outlast it, and the
// bone aim started by the constructor is stopped.
CoverSM::~CoverSM() {
    if (m_pNPC == nullptr) return;
    m_pKnowledge->SetCoverNode(nullptr);
    m_pKnowledge->SetNextCoverNode(nullptr);
    m_pKnowledge->ResetSituation(CombatKnowledge::SIT_COVER_AVAILABLE);
    m_pKnowledge->ResetSituation(CombatKnowledge::SIT_COVER_NEAR);
    if (BoneAiming* pAim = m_pNPC->GetBoneAim()) pAim->Stop();
}

// Picks the side of a two-sided node from the sign of a dot product between the direction to the
// target and the node's side direction. With a side direction of (1, 0, 0) and the target 3 units
// along +x from the node, the dot is 1 and the answer is SIDE_ONE. A target straight ahead gives 0
// and SIDE_TWO.
int32_t CoverSM::ChoosePeekSide(const CoverHintNode* pNode, CombatNPC* pNPC) {
    ZU_ASSERT_MSG(pNode && pNPC, "pNode && pNPC");
    if (pNode == nullptr || pNPC == nullptr) return SIDE_ONE;
    ZU_ASSERT_MSG(pNode->GetCoverType() == CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING,
                  "pNode->GetCoverType () == CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING");
    // The target's place comes from the knowledge record, that is, where the NPC believes it to
    // be, not from the entity itself.
    const CombatKnowledge* pKnowledge = pNPC->GetCombatKnowledge();
    const KnowledgeRecord* pRecord = pKnowledge != nullptr ? pKnowledge->GetTargetRecord() : nullptr;
    if (pRecord != nullptr) {
        const QvV3d d = Normalised(QvV3dDifference(pRecord->m_position, pNode->GetPosition()));
        return Dot(d, pNode->GetSideDirection()) <= 0.0f ? SIDE_TWO : SIDE_ONE;
    }
    // With no record the side is a coin toss, so two calls for the same node can differ. A caller
    // that needs one steady side must keep the first answer.
    return (QpRandom() & 1u) == 0 ? SIDE_TWO : SIDE_ONE;
}

// With a null node or NPC, out is left as it was, so the caller should give it a usable value
// first.
void CoverSM::GetExposedPosition(const CoverHintNode* pNode, CombatNPC* pNPC, QvV3d& out) {
    ZU_ASSERT_MSG(pNode && pNPC, "pNode && pNPC");
    if (pNode == nullptr || pNPC == nullptr) return;
    // Only the left-and-right standing type needs a side; the other types have a single peek
    // position.
    if (pNode->GetCoverType() != CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING) {
        out = pNode->GetPeekPos();
        return;
    }
    out = pNode->GetPeekPos(ChoosePeekSide(pNode, pNPC));
}

// True when the target looks back at the node, stands at middle range and moves fast enough. A dot
// below -0.866 means its view lies within about 30 degrees of straight against the node's facing.
// A target looking head-on (-1) from 20 units away (400) at speed 4 (16) passes all the limits.
// pNode must not be null; ShouldHurdle tests it first.
bool CoverSM::IsTargetRushingNode(CombatNPC* pNPC, const CoverHintNode* pNode) {
    const CombatKnowledge* pKnowledge = pNPC->GetCombatKnowledge();
    Entity* pTarget = pKnowledge != nullptr ? pKnowledge->GetTargetEntity() : nullptr;
    if (pTarget == nullptr) return false;
    const float d2 = DistanceSq(pTarget->GetPosition(), pNode->GetPosition());
    const float c = Dot(pNode->GetFacing(), pTarget->GetAt());
    // Starts at zero, so the speed test fails if GetVelocity writes nothing.
    QvV3d v{0.0f, 0.0f, 0.0f};
    pTarget->GetVelocity(v);
    return c < kRushFacingCos && d2 > kRushMinDistSq && d2 < kRushMaxDistSq && Dot(v, v) > kRushMinSpeedSq;
}

// Places a box where the vault would land and reports whether anything there, apart from the NPC
// and its gun, overlaps it.
bool CoverSM::IsHurdleLandingClear(CombatNPC* pNPC, const CoverHintNode* pNode) {
    const QvV3d& p = pNode->GetPosition();
    const QvV3d& f = pNode->GetFacing();
    // The centre is raised by half the box's height so that the box stands on the node's level
    // instead of sinking into the floor. A node at the origin facing (0, 0, 1) gives the centre
    // (0, 0.9144, 2.7432).
    const QvV3d at{p.x + f.x * kLandingAhead, p.y + f.y * kLandingAhead + kLandingHalfExtent,
                   p.z + f.z * kLandingAhead};
    auto* box = new PhysicsKit::BoxShape({kLandingHalfExtent, kLandingHalfExtent, kLandingHalfExtent},
                                         PhysicsKit::BoxShape::kDefaultRadius);
    ShapeQueryBase query;
    query.SetShape(box);
    box->RemoveReference();  // the query holds it
    query.SetPosition(at);
    // Room for two ids, the NPC's and its gun's. The gun goes in at index count, so the used
    // entries stay packed at the front even when the NPC's own id adds nothing to the count.
    uint32_t ignore[2] = {pNPC->GetCollisionId(), kNoCollisionId};
    uint32_t count = IgnoreCountFor(ignore[0]);
    if (const Item* pGun = pNPC->GetActiveGun(); pGun != nullptr) {
        ignore[count] = pGun->GetCollisionId();
        count += IgnoreCountFor(ignore[count]);
    }
    const CollisionQueryFilter filter(kLandingLayerMask, kLandingMaterialMask, ignore, count);
    query.GetCollidable().SetCollisionFilterInfo(CollisionFilter::MakeDetailedFilterInfo(filter));
    AnyHitCollector collector;
    query.Execute(PhysicsKit::CollisionInput{}, collector);
    return !collector.hit;
}

// Asked as a transition condition, yet it keeps state: m_hurdleHoldStart is when the present rush
// began, or negative when there is none. A rush first seen at 10.0 s is still refused at 10.5 s
// and can be answered from just after that. If the rush stops in between, the hold starts again
// from nothing.
bool CoverSM::ShouldHurdle(float now) {
    const CoverHintNode* pNode = m_pKnowledge->GetCoverNode();
    if (pNode == nullptr || !pNode->CanHurdle()) return false;
    if (!IsTargetRushingNode(m_pNPC, pNode)) {
        m_hurdleHoldStart = -1.0f;
        return false;
    }
    if (m_hurdleHoldStart < 0.0f) {
        m_hurdleHoldStart = now;
        return false;
    }
    if (now - m_hurdleHoldStart <= kHurdleHoldSeconds) return false;
    // Half the time the vault is chosen and rests on the landing being clear. If the landing is
    // blocked the hold is kept, so the next check draws again at once. A lost draw resets the
    // hold, and the target must go on rushing for another half second.
    if (RandomFloatUpTo(1.0f) < 0.5f) return IsHurdleLandingClear(m_pNPC, pNode);
    m_hurdleHoldStart = -1.0f;
    return false;
}

bool CoverSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                            const MessageData* pMsgData) {
    if (messageID != kCoverMsg_AcceptPain && messageID != kCoverMsg_PeekDone)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    // After AcceptPain the machine's pain condition has an interrupt to react to. PeekDone is the
    // exit message of CoverPeek, so the delay starts whichever way that state is left: leaving at
    // 20 s puts the next peek between 26 s and 32 s.
    if (messageID == kCoverMsg_AcceptPain)
        AddInterruptMask(kInterruptPain);
    else
        m_nextPeekTime = Seconds(gameTimeMs) + kPeekDelay + RandomFloatUpTo(kPeekDelayJitter);
    return true;
}

bool CoverSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                 const TransitionData* pTransData) {
    if (conditionID < kCoverCond_NoChild || conditionID > kCoverCond_Pain)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    // Without an NPC only the two conditions that lead to Done hold, so the dash, idle, shot, peek
    // and pain states all find a way out.
    if (m_pNPC == nullptr) return conditionID == kCoverCond_NoNodes || conditionID == kCoverCond_NodeLost;
    const CoverHintNode* pNode = m_pKnowledge->GetCoverNode();
    switch (conditionID) {
        case kCoverCond_NoChild: return !HasChild();
        case kCoverCond_Peek: return !HasChild() && Seconds(gameTimeMs) > m_nextPeekTime;
        case kCoverCond_Hurdle: return ShouldHurdle(Seconds(gameTimeMs));
        // During the dash the current node is empty and the next one is set, and on arrival it is
        // the other way round. Only the loss of both, or an unsafe next node, means there is
        // nowhere to go.
        case kCoverCond_NoNodes:
            return (m_pKnowledge->GetNextCoverNode() == nullptr && pNode == nullptr) ||
                   m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_NEXT_COVER_NODE_UNSAFE);
        case kCoverCond_NodeLost:
            return pNode == nullptr || m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_COVER_NODE_UNSAFE);
        case kCoverCond_AwayFromNode:
            ZU_ASSERT_MSG(pNode, "pNode");
            return pNode == nullptr || !IsAt(pNode, m_pNPC);
        // Testing the flag also clears it, so one hit starts one pain reaction and does not fire
        // again in the next state.
        default: return TestAndClearFlags(kInterruptPain);  // kCoverCond_Pain
    }
}

// Builds the table that links the states by name, so each name given to AddTransition must match
// an AddState name exactly. Where two conditions can hold together, the table relies on the
// transition added first being the one taken.
bool CoverSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("CoverInit");
    StateBuilder* pDash = b.AddState("CoverDash");
    StateBuilder* pIdle = b.AddState("CoverIdle");
    StateBuilder* pShot = b.AddState("CoverShot");
    StateBuilder* pPeek = b.AddState("CoverPeek");
    StateBuilder* pHurdle = b.AddState("CoverHurdle");
    StateBuilder* pPain = b.AddState("CoverPain");
    StateBuilder* pDone = b.AddState("Done");
    // A state that could not be added ends the build before registration, so no partial table is
    // registered.
    for (StateBuilder* p : {pInit, pDash, pIdle, pShot, pPeek, pHurdle, pPain, pDone})
        if (p == nullptr) return false;

    pInit->AddEnterMessage(kCoverMsg_AcceptPain);
    pInit->AddTransition("CoverDash", SM_COND_ALWAYS);

    pDash->AddChildStateMachine(CoverDashSM::kTableName, true);
    pDash->AddTransition("CoverPain", kCoverCond_Pain);
    // A failed dash removes itself just as a successful one does, but leaves both nodes empty.
    // This test has to come before the one for no children, or the machine would enter CoverIdle
    // without a node.
    pDash->AddTransition("Done", kCoverCond_NoNodes);
    pDash->AddTransition("CoverIdle", SM_COND_NO_CHILDREN);

    pIdle->AddChildStateMachine(CoverIdleSM::kTableName, true);
    pIdle->AddTransition("Done", kCoverCond_NodeLost);
    pIdle->AddTransition("CoverPain", kCoverCond_Pain);
    // Peek requires that the idle child has ended and that the peek is due, while the next
    // condition requires only the first. In the other order CoverShot would win each time and the
    // peek would never be reached from here.
    pIdle->AddTransition("CoverPeek", kCoverCond_Peek);
    pIdle->AddTransition("CoverShot", kCoverCond_NoChild);
    pIdle->AddTransition("CoverHurdle", kCoverCond_Hurdle);

    pShot->AddChildStateMachine(CoverShotSM::kTableName, true);
    pShot->AddTransition("Done", kCoverCond_NodeLost);
    pShot->AddTransition("CoverPain", kCoverCond_Pain);
    // Placed before the return to CoverIdle for the same reason: both need the shot to be over,
    // and a due peek should win.
    pShot->AddTransition("CoverPeek", kCoverCond_Peek);
    pShot->AddTransition("CoverIdle", SM_COND_NO_CHILDREN);

    pPeek->AddExitMessage(kCoverMsg_PeekDone);
    pPeek->AddChildStateMachine(CoverPeekSM::kTableName, true);
    pPeek->AddTransition("Done", kCoverCond_NodeLost);
    pPeek->AddTransition("CoverPain", kCoverCond_Pain);
    pPeek->AddTransition("CoverHurdle", kCoverCond_Hurdle);
    pPeek->AddTransition("CoverIdle", SM_COND_NO_CHILDREN);

    // Done is the only way out, because CoverHurdleSM clears the cover node as it ends and there
    // is no cover left to idle in. Pain during the vault is handled by that machine itself.
    pHurdle->AddChildStateMachine(CoverHurdleSM::kTableName, false);
    pHurdle->AddTransition("Done", SM_COND_NO_CHILDREN);

    pPain->AddChildStateMachine("ShotPainST", false);
    // The NPC returns to cover only if it still has its node and still stands at it. Pain taken
    // during the dash finds the current node already cleared by CoverDashSM, so it leads to Done.
    pPain->AddTransition("Done", kCoverCond_NodeLost);
    pPain->AddTransition("Done", kCoverCond_AwayFromNode);
    pPain->AddTransition("CoverIdle", SM_COND_NO_CHILDREN);

    pDone->AddEnterMessage(SM_MSG_REMOVE);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// The dash to the destination node.

CoverDashSM::CoverDashSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams), m_extraShotDelay(RandomFloatUpTo(2.0f)) {}

// Decides whether to break off the dash for a single shot: the NPC needs a gun, a target it can
// see and enough way left to the node.
bool CoverDashSM::CanSnapShot(float now) const {
    const CoverHintNode* pNode = m_pKnowledge->GetNextCoverNode();
    Entity* pTarget = m_pKnowledge->GetTargetEntity();
    if (GetActiveGun() == nullptr || pNode == nullptr || pTarget == nullptr) return false;
    if (!m_pPerception->CanSeeEntity(pTarget, false, nullptr)) return false;
    if (DistanceSq(m_pNPC->GetPosition(), pNode->GetPosition()) < kSnapShotMinDistSq) return false;
    // A negative m_lastShotTime means no shot yet, so the first need not wait. Later ones wait for
    // the fixed spacing plus 0 to 2 seconds, drawn once in the constructor and so the same for the
    // whole dash. Firing on the move also updates m_lastShotTime and puts the snap shot off.
    return !(m_lastShotTime >= 0.0f && now - m_lastShotTime <= m_extraShotDelay + kSnapShotSpacing);
}

// Accepts a roll only at a crouch node that allows it, while the path child is running, and only
// inside one of the two distance bands.
bool CoverDashSM::CanRollIntoCover() const {
    const CoverHintNode* pNode = m_pKnowledge->GetNextCoverNode();
    if (pNode == nullptr || pNode->GetCoverType() != CoverHintNode::COVER_TYPE_CROUCH || !pNode->CanRollInto() ||
        FindChildByClassID(FollowPathStateMachine::kClassID) == nullptr)
        return false;
    const QvV3d diff = QvV3dDifference(pNode->GetPosition(), m_pNPC->GetPosition());
    const float dist = QvV3dLengthOf(diff);
    const QvV3d d = Normalised(diff);
    const QvV3d a = m_pNPC->GetAt();
    const float c1 = Dot(d, a);
    const float c2 = Dot(a, pNode->GetFacing());
    // Turns down a node beside or behind the NPC, and also the zero direction that results from
    // standing exactly on it.
    if (!(c1 > 0.0f)) return false;
    const bool straight = c1 >= kRollStraightCos && kRollStraightDist - kRollBand < dist && dist < kRollStraightDist;
    // At distance 4.35 with c1 at 0.5 and c2 at 0.2 the wide roll is accepted. With the same
    // angles at 3.95 neither band fits, since the straight one needs c1 of at least 0.766.
    const bool wide = c1 < kRollStraightCos && kRollWideDist - kRollBand < dist && dist < kRollWideDist && c2 > 0.0f;
    if (!straight && !wide) return false;
    QvV3d centre{0.0f, 0.0f, 0.0f};
    m_pNPC->GetCentre(centre);
    return m_pPerception->IsLineClearOfFriends(centre, pNode->GetPosition(), 0.0f);
}

// Turns the NPC, starts the matching roll and returns the animation's name, or null when there is
// no next node.
const char* CoverDashSM::PlayDiveRoll() {
    const CoverHintNode* pNode = m_pKnowledge->GetNextCoverNode();
    ZU_ASSERT_MSG(pNode, "pNode");
    if (pNode == nullptr) return nullptr;
    const QvV3d d = Normalised(QvV3dDifference(pNode->GetPosition(), m_pNPC->GetPosition()));
    const QvV3d up{0.0f, 1.0f, 0.0f};
    // Close to the sine of the angle to the node, negative when the node is on the left. Beyond 40
    // degrees the body is turned square to the direction of travel, so that a sideways roll
    // carries it to the node. With d at (0, 0, 1), a node on the left gives the facing (1, 0, 0)
    // and one on the right gives (-1, 0, 0).
    const float s = Dot(d, m_pNPC->GetRight());
    const char* pAnim = "rifle_s_ready_diveroll_forward_to_cover";
    QvV3d facing = d;
    if (s < -kRollSideSin) {
        facing = Cross(up, d);
        pAnim = "rifle_s_aim_diveroll_right";
    } else if (s > kRollSideSin) {
        facing = Cross(d, up);
        pAnim = "rifle_s_aim_diveroll_left";
    }
    m_pNPC->AlignToVector(facing);
    PlayAnim(pAnim, true, true, false, 1.0f);
    return pAnim;
}

// Runs on each update of the dash and starts or stops a burst fired while moving. A target must
// stay shootable for longer than kFireHoldSeconds before the first burst. That hold is not
// restarted by firing, so when a burst ends with the target still shootable, the next update can
// start another.
void CoverDashSM::UpdateFireOnTheMove(uint32_t gameTimeMs, float delta) {
    const float now = Seconds(gameTimeMs);
    const bool firing = m_pNPC->IsStateFlagSet(kStateFiring);
    const bool able = FindChildByClassID(FollowPathStateMachine::kClassID) != nullptr && m_pKnowledge->CanShootTarget();
    if (!firing && able) {
        if (m_fireHoldStart < 0.0f) {
            m_fireHoldStart = now;
        } else if (now - m_fireHoldStart > kFireHoldSeconds) {
            m_lastShotTime = now;
            SetCheckTransitions(true);
            CreateChild(gameTimeMs, delta, StateMachineManager::GetStateTableIDFromName(BurstFireSM::kNoAnimTableName));
        }
    } else if (firing && able) {
        m_lastShotTime = now;
    } else if (firing) {
        // The target can no longer be shot or the path has ended. Removing the burst matters in
        // the second case too: PathEnd waits until there are no children at all, and a burst still
        // running would hold the NPC in the dash state.
        m_fireHoldStart = -1.0f;
        StateMachine* pSM = FindChildByClassID(BurstFireSM::kClassID);
        ZU_ASSERT_MSG(pSM, "pSM");
        if (pSM != nullptr) pSM->RemoveFromTree();
    }
}

// Sets up a child as it is created, since the state table can only name the machine to start. A
// burst child matches neither class and is left as it is.
void CoverDashSM::OnChildCreated(StateMachine* pChild) {
    if (m_pNPC == nullptr || pChild == nullptr) return;
    if (pChild->GetClassID() == ShootSM::kClassID) {
        static_cast<ShootSM*>(pChild)->Setup(GetAimShootAnim(), false);
        return;
    }
    if (pChild->GetClassID() != FollowPathStateMachine::kClassID) return;
    auto* pPath = static_cast<FollowPathStateMachine*>(pChild);
    const CoverHintNode* pNode = m_pKnowledge->GetNextCoverNode();
    // Without a next node the path leads to where the NPC already stands.
    pPath->SetTargetPosition(pNode != nullptr ? pNode->GetPosition() : m_pNPC->GetPosition());
    pPath->SetIdleAnim(GetIdleAnim());
    pPath->SetMoveAnim(GetMoveAnim());
    pPath->SetTarget(m_pKnowledge->GetTargetEntity());
    pPath->SetStrafeAnimSet(StrafeAnimSetFor(m_pNPC->GetGunAnimType()));
    pPath->SetFaceTarget(true);
}

bool CoverDashSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                const MessageData* pMsgData) {
    if (messageID < kDashMsg_LeaveNode || messageID > kDashMsg_BackupDone)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        // From here until TakeCover the NPC has no current node, which is why CoverSM looks at
        // both nodes during the dash.
        case kDashMsg_LeaveNode: m_pKnowledge->SetCoverNode(nullptr); break;
        case kDashMsg_AcceptPathError: AddInterruptMask(kInterruptPathError); break;
        case kDashMsg_DashUpdate:
            // The target can change or be lost during the run, so the path is given the present
            // one on each update.
            if (StateMachine* pPath = FindChildByClassID(FollowPathStateMachine::kClassID))
                static_cast<FollowPathStateMachine*>(pPath)->SetTarget(m_pKnowledge->GetTargetEntity());
            UpdateFireOnTheMove(gameTimeMs, delta);
            break;
        case kDashMsg_Roll: PlayDiveRoll(); break;
        case kDashMsg_RollMotion: m_pNPC->ApplyRootMotion(); break;
        // Makes the next node the current one. It has to be read before it is cleared, and it must
        // be set as current before CoverSM checks its conditions again, or NoNodes would end the
        // cover.
        case kDashMsg_TakeCover: {
            CoverHintNode* pNode = m_pKnowledge->GetNextCoverNode();
            m_pKnowledge->SetNextCoverNode(nullptr);
            if (pNode != nullptr && pNode->IsCrouchCover()) m_pNPC->SetCrouched(true);
            m_pKnowledge->SetCoverNode(pNode);
            RemoveFromTree();
            break;
        }
        // Leaves both nodes empty, which CoverSM reads as NoNodes and answers with Done.
        case kDashMsg_Error:
            m_pKnowledge->SetNextCoverNode(nullptr);
            m_pKnowledge->SetCoverNode(nullptr);
            m_pKnowledge->ResetSituation(CombatKnowledge::SIT_COVER_AVAILABLE);
            m_pKnowledge->ResetSituation(CombatKnowledge::SIT_COVER_NEAR);
            RemoveFromTree();
            break;
        case kDashMsg_SnapShotDone:
        case kDashMsg_BackupDone: m_lastShotTime = Seconds(gameTimeMs); break;
        // The snap shot needs nothing on entry, because OnChildCreated prepares its ShootSM.
        default: break;  // kDashMsg_SnapShot
    }
    return true;
}

bool CoverDashSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                     const TransitionData* pTransData) {
    if (conditionID < kDashCond_Backup || conditionID > kDashCond_ShotDone)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    // These answers are fixed and need no NPC, so they are given before the null test.
    switch (conditionID) {
        case kDashCond_Backup: return false;
        case kDashCond_Always:
        case kDashCond_ErrorAlways:
        case kDashCond_BackupDone: return true;
        default: break;
    }
    if (m_pNPC == nullptr) return false;
    const CoverHintNode* pNode = m_pKnowledge->GetNextCoverNode();
    switch (conditionID) {
        case kDashCond_SnapShot: return CanSnapShot(Seconds(gameTimeMs));
        case kDashCond_PathError:
            // Being stuck counts only after a second in the state. The interrupt flag is tested
            // last, so it is cleared only when neither of the other two reasons applies.
            return (GetTimeInState() > 1.0f && m_pNPC->GetCharacterProxy()->IsStuckFor(250)) ||
                   m_pKnowledge->IsPathNearTarget(30.0f, 5.0f) || TestAndClearFlags(kInterruptPathError);
        // A node in use by this same NPC is not a conflict.
        case kDashCond_NodeTaken: return pNode != nullptr && pNode->InUse() && !pNode->InUseBy(m_pNPC);
        case kDashCond_Roll: return CanRollIntoCover();
        case kDashCond_PathEnd:
        case kDashCond_ShotDone: return !HasChild();
        case kDashCond_RollDone: return IsAnimDone();
        case kDashCond_RollShort:
            // A roll that ends 0.6 from the node (0.36 squared) counts as short, while one that
            // ends 0.4 away (0.16) is good enough to take cover.
            return IsAnimDone() && pNode != nullptr &&
                   DistanceSq(m_pNPC->GetPosition(), pNode->GetPosition()) > kAtNodeDistSq;
        default: return pNode != nullptr && IsAt(pNode, m_pNPC);  // kDashCond_AtNode
    }
}

bool CoverDashSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pDash = b.AddState("dash");
    StateBuilder* pRoll = b.AddState("rollIntoCover");
    StateBuilder* pCoverIdle = b.AddState("coverIdle");
    StateBuilder* pPathError = b.AddState("pathError");
    StateBuilder* pBackup = b.AddState("backup");
    StateBuilder* pSnap = b.AddState("snapShot");
    StateBuilder* pError = b.AddState("errorDone");
    for (StateBuilder* p : {pInit, pDash, pRoll, pCoverIdle, pPathError, pBackup, pSnap, pError})
        if (p == nullptr) return false;

    pInit->AddEnterMessage(kDashMsg_LeaveNode);
    pInit->AddTransition("backup", kDashCond_Backup);
    pInit->AddTransition("dash", kDashCond_Always);

    pDash->AddEnterMessage(kDashMsg_AcceptPathError);
    pDash->AddUpdateMessage(kDashMsg_DashUpdate);
    pDash->AddChildStateMachine(FollowPathStateMachine::kTableName, true);
    pDash->AddTransition("rollIntoCover", kDashCond_Roll);
    pDash->AddTransition("snapShot", kDashCond_SnapShot);
    pDash->AddTransition("pathError", kDashCond_PathError);
    pDash->AddTransition("errorDone", kDashCond_NodeTaken);
    pDash->AddTransition("coverIdle", kDashCond_PathEnd);

    pRoll->AddEnterMessage(kDashMsg_Roll);
    pRoll->AddUpdateMessage(kDashMsg_RollMotion);
    // Must stay ahead of RollDone, which also holds once the animation is done and would accept a
    // roll that ended short.
    pRoll->AddTransition("errorDone", kDashCond_RollShort);
    pRoll->AddTransition("coverIdle", kDashCond_RollDone);

    pCoverIdle->AddEnterMessage(kDashMsg_TakeCover);

    // A path error at the node itself still counts as arrival. Any other falls through to the
    // unconditional transition to errorDone.
    pPathError->AddTransition("coverIdle", kDashCond_AtNode);
    pPathError->AddTransition("errorDone", kDashCond_ErrorAlways);

    pBackup->AddExitMessage(kDashMsg_BackupDone);
    pBackup->AddChildStateMachine("BackupST", true);
    pBackup->AddTransition("dash", kDashCond_BackupDone);

    pSnap->AddEnterMessage(kDashMsg_SnapShot);
    pSnap->AddExitMessage(kDashMsg_SnapShotDone);
    pSnap->AddChildStateMachine(ShootSM::kTableName, false);
    pSnap->AddTransition("dash", kDashCond_ShotDone);

    pError->AddEnterMessage(kDashMsg_Error);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// The vault over the node.

CoverHurdleSM::~CoverHurdleSM() {
    if (m_pNPC == nullptr) return;
    // Fetched before SetCoverNode clears it below. If the NPC died in the vault, the node is
    // closed to further vaults and given free.
    CoverHintNode* pNode = m_pKnowledge->GetCoverNode();
    if (m_pNPC->IsDead() && pNode != nullptr) {
        pNode->SetHurdleEnabled(false);
        pNode->SetInUse(false, nullptr);
    }
    // Undoes the SetKinematic(false) made on Start, also when the machine is removed halfway
    // through the vault.
    m_pNPC->GetCharacterProxy()->SetKinematic(true);
    m_pKnowledge->SetCoverNode(nullptr);
    m_pKnowledge->ResetSituation(CombatKnowledge::SIT_COVER_AVAILABLE);
    m_pKnowledge->ResetSituation(CombatKnowledge::SIT_COVER_NEAR);
}

// True only at nodes marked for it and strictly between the two times. The time is that of the
// hurdle state, the only one with a transition that asks.
bool CoverHurdleSM::IsInHurdleDeathWindow() const {
    const CoverHintNode* pNode = m_pKnowledge->GetCoverNode();
    return pNode != nullptr && pNode->IsHurdleDeath() && GetTimeInState() > kDeathWindowStart &&
           GetTimeInState() < kDeathWindowEnd;
}

void CoverHurdleSM::OnChildCreated(StateMachine* pChild) {
    if (m_pNPC != nullptr && pChild != nullptr && pChild->GetClassID() == ShootSM::kClassID)
        static_cast<ShootSM*>(pChild)->Setup(GetAimShootAnim(), false);
}

bool CoverHurdleSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                  const MessageData* pMsgData) {
    if (messageID < kHurdleMsg_Start || messageID > kHurdleMsg_Delete)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) {
        // Even without an NPC the two closing messages must remove the machine, or it would stay
        // in its last state.
        if (messageID == kHurdleMsg_Done || messageID == kHurdleMsg_Delete) RemoveFromTree();
        return true;
    }
    switch (messageID) {
        case kHurdleMsg_Start:
            AddInterruptMask(kInterruptPain);
            m_pNPC->SetCrouched(false);
            m_pNPC->GetCharacterProxy()->SetKinematic(false);
            break;
        case kHurdleMsg_Vault:
            PlayAnim(m_pNPC->GetGunAnimType() == Gun::NPCANIMTYPE_RIFLE ? "rifle_s_aim_hurdle" : "pistol_s_aim_hurdle",
                     true, true, false, 1.0f);
            break;
        case kHurdleMsg_Done: RemoveFromTree(); break;
        case kHurdleMsg_VaultMotion:
        case kHurdleMsg_DeathMotion: m_pNPC->ApplyRootMotion(); break;
        case kHurdleMsg_Death: {
            // The damage equals the NPC's present health, so the death goes through the usual
            // OnDamage. The destructor then finds the NPC dead and closes the node.
            const DamageData damage(nullptr, nullptr, m_pNPC->GetHealth(), 0, nullptr, nullptr, nullptr, nullptr, 0);
            m_pNPC->OnDamage(gameTimeMs, damage);
            PlayAnim((QpRandom() & 1u) != 0 ? "unarmed_s_death_hurdle_side" : "unarmed_s_death_hurdle_head", true,
                     true, false, 1.0f);
            break;
        }
        default:  // kHurdleMsg_Delete
            m_pNPC->Delete();
            RemoveFromTree();
            break;
    }
    return true;
}

bool CoverHurdleSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                       const TransitionData* pTransData) {
    if (conditionID < kHurdleCond_NotAtNode || conditionID > kHurdleCond_Always)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    if (conditionID == kHurdleCond_Always) return true;
    // Without an NPC, init goes straight to done, where the machine removes itself.
    if (m_pNPC == nullptr) return conditionID == kHurdleCond_NotAtNode;
    switch (conditionID) {
        case kHurdleCond_NotAtNode: {
            const CoverHintNode* pNode = m_pKnowledge->GetCoverNode();
            return pNode == nullptr || !IsAt(pNode, m_pNPC);
        }
        // The flag is tested first on purpose, so a hit outside the window is used up and
        // forgotten. With the operands swapped, a hit taken too early would stay set and kill the
        // NPC once the window opened.
        case kHurdleCond_Shot: return TestAndClearFlags(kInterruptPain) && IsInHurdleDeathWindow();
        default: return IsAnimDone();  // the death, the vault and the shot are done
    }
}

bool CoverHurdleSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pHurdle = b.AddState("hurdle");
    StateBuilder* pShoot = b.AddState("shoot");
    StateBuilder* pDeath = b.AddState("death");
    StateBuilder* pDelete = b.AddState("delete");
    StateBuilder* pDone = b.AddState("done");
    for (StateBuilder* p : {pInit, pHurdle, pShoot, pDeath, pDelete, pDone})
        if (p == nullptr) return false;

    pInit->AddEnterMessage(kHurdleMsg_Start);
    // An NPC that is no longer at its node ends here without vaulting. The unconditional
    // transition has to come second.
    pInit->AddTransition("done", kHurdleCond_NotAtNode);
    pInit->AddTransition("hurdle", kHurdleCond_Always);

    pHurdle->AddEnterMessage(kHurdleMsg_Vault);
    pHurdle->AddUpdateMessage(kHurdleMsg_VaultMotion);
    pHurdle->AddTransition("shoot", kHurdleCond_VaultDone);
    pHurdle->AddTransition("death", kHurdleCond_Shot);

    pShoot->AddChildStateMachine(ShootSM::kTableName, false);
    // This waits for the NPC's animation to finish, not for the ShootSM child to go away.
    pShoot->AddTransition("done", kHurdleCond_ShootDone);

    pDeath->AddEnterMessage(kHurdleMsg_Death);
    pDeath->AddUpdateMessage(kHurdleMsg_DeathMotion);
    pDeath->AddTransition("delete", kHurdleCond_DeathDone);

    pDelete->AddEnterMessage(kHurdleMsg_Delete);
    pDone->AddEnterMessage(kHurdleMsg_Done);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

bool BuildCoverStateTables(IAllocator* pAllocator) {
    bool ok = true;
    // The call stands to the left of ok so that it runs even after an earlier failure. With ok
    // first, one failed table would keep all the later ones from being built.
    ok = CoverSM::BuildStateTable(pAllocator) && ok;
    ok = CoverDashSM::BuildStateTable(pAllocator) && ok;
    ok = CoverIdleSM::BuildStateTable(pAllocator) && ok;
    ok = CoverShotSM::BuildStateTable(pAllocator) && ok;
    ok = CoverPeekSM::BuildStateTable(pAllocator) && ok;
    ok = CoverHurdleSM::BuildStateTable(pAllocator) && ok;
    return ok;
}

}  // namespace TOVU::StateMachineSys
