// The combat knowledge's situation pass: the evaluations that set the
// situation bits once per knowledge update, and the probes that each try
// one candidate per update.
#include <cfloat>

#include "common/assert.h"
#include "common/report.h"
#include "framework/modules/waypoint/waypoint.h"
#include "modules/gun/gun.h"
#include "modules/gun/weaponfire.h"
#include "modules/npc/abseilhintnode.h"
#include "modules/npc/abseilhintnodemanager.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/knowledgehelpers.h"
#include "modules/utils/utils.h"

using npcknowledge::AsSentient;
using npcknowledge::DistanceSq;
using npcknowledge::Normalised;
using npcknowledge::Now;

namespace {

// Limits of the target evaluation; the odd ones are the floats just above
// 7.5 and 3.6, so that 7.5 itself counts as within reach and 3.6 as level.
constexpr float kMaxReach = 7.5000005f;
constexpr float kEngagedRadius = 7.5000005f;
constexpr uint32_t kEngagedCount = 2;
// Squared distances, which spare a square root: 20 units for far and 6 for close. Between the two
// neither bit is set.
constexpr float kFarSq = 400.0f;
constexpr float kCloseSq = 36.0f;
constexpr float kLevelDy = 3.6000001f;
constexpr float kSteepY = 0.5f;

constexpr float kAbseilRangeSq = 1600.0f;

constexpr float kSideProbeLift = 0.3f;
constexpr float kSideProbeOffset = 1.2f;
constexpr float kFireRadius = 0.2f;
// Fractions of the target's height, from the first corner CopyPosition gives to the second: with y
// from 0 to 2 they aim at 0.3, 1.5 and 1.8.
constexpr float kAimHeights[3] = {0.15f, 0.75f, 0.9f};
constexpr float kFallbackAimHeight = 0.75f;
constexpr uint32_t kMaxProbeWaypoints = 8;
constexpr float kWaypointEyeLift = 0.8f;
constexpr float kSideStep = 2.0f;

const CombatKnowledge::CoverHooks* g_pCoverHooks = nullptr;

}  // namespace

// The pointer is kept, not the table's contents, and it serves every CombatKnowledge, so the table
// must stay alive while it is set. Null turns the cover evaluation off.
void CombatKnowledge::SetCoverHooks(const CoverHooks* pHooks) { g_pCoverHooks = pHooks; }

AbseilHintNode* CombatKnowledge::GetCandidateAbseilNode() const { return m_pCandidateAbseilNode.GetPtr(); }
WayPoint* CombatKnowledge::GetProbeWaypoint() const { return m_pProbeWaypoint.GetPtr(); }

// Each step runs only when its flag is in m_evalFlags. A point or node found by an earlier run can
// outlast its situation bit, so readers must test the bit first.
void CombatKnowledge::UpdateSituations() {
    ResetSituations();
    if ((m_evalFlags & EVALUATE_ENEMIES) != 0) EvaluateEnemies();
    if ((m_evalFlags & EVALUATE_TARGET) != 0) EvaluateTarget();
    if ((m_evalFlags & EVALUATE_COVER) != 0) EvaluateCover();
    if ((m_evalFlags & EVALUATE_ABSEIL) != 0) ReserveAbseilNode();
    if ((m_evalFlags & EVALUATE_SIDE_PROBE) != 0) EvaluateSideProbe();
    if ((m_evalFlags & EVALUATE_AIM_POINT) != 0) EvaluateAimPoint();
    if ((m_evalFlags & EVALUATE_WAYPOINT_PROBE) != 0) EvaluateWaypointProbe();
    if ((m_evalFlags & EVALUATE_SIDE_STEP) != 0) EvaluateSideStep();
}

void CombatKnowledge::EvaluateTarget() {
    KnowledgeRecord* t = m_pTargetEnemy;
    if (t == nullptr || m_pOwner == nullptr) return;
    const float now = Now();
    bool hasStore = false;
    float reach = -1.0f;
    if (Gun* pGun = ActiveGun()) {
        hasStore = pGun->HasReserveAmmo();
        reach = pGun->GetRange() * 0.5f;
        if (reach > kMaxReach) reach = kMaxReach;
    }
    SetSituation(SIT_HAS_TARGET);
    if (t->IsNodeUsable()) SetSituation(SIT_TARGET_NODE_KNOWN);
    if (m_pOwner->CountSentientsInRadius(kEngagedRadius, &t->m_lastKnownPosition, 0) > kEngagedCount &&
        t->CountTeamSensing(m_pOwner) > kEngagedCount)
        SetSituation(SIT_TARGET_ENGAGED);
    // Sensing the target also raises the alert state, which this method does not lower again when
    // the target is lost.
    if (t->SensedAt(GetLastUpdateTime())) {
        SetSituation(SIT_TARGET_SENSED);
        SetAlertState(ALERT_COMBAT);
    }
    if (t->IsHidingCrouched(m_pOwner, now)) SetSituation(SIT_TARGET_HIDING);
    else if (t->IsCoveredThreat(m_pOwner)) SetSituation(SIT_TARGET_COVERED);
    const QvV3d o = m_pOwner->GetPosition();
    // The distance goes to where the target was last known to be, while the height test below uses
    // where it really is.
    const float d2 = DistanceSq(o, t->m_lastKnownPosition);
    if (d2 > kFarSq) SetSituation(SIT_TARGET_FAR);
    else if (d2 < kCloseSq) SetSituation(SIT_TARGET_CLOSE);
    // Half the gun's range counts as reach, up to about 7.5: a range of 10 gives 5, so the target
    // must be nearer than 5 units. Without a gun hasStore is false, which keeps the -1 from being
    // squared into a reach of 1.
    if (hasStore && reach * reach > d2) SetSituation(SIT_TARGET_IN_REACH);
    Sentient* c = AsSentient(t->GetEnemy());
    if (c == nullptr) return;
    const QvV3d v = QvV3dDifference(c->GetPosition(), o);
    const float ny = Normalised(v).y;
    // Either a height difference or a steep line is enough. At 4 across and 3 up, the 3 is under
    // 3.6, but 3 / 5 = 0.6 passes the slope test, so the target counts as above.
    if (v.y > kLevelDy || ny > kSteepY) SetSituation(SIT_TARGET_ABOVE);
    else if (v.y < -kLevelDy || ny < -kSteepY) SetSituation(SIT_TARGET_BELOW);
    if (!c->IsStateFlagSet(Sentient::STATE_FLAG_ACTIVE_ITEM)) SetSituation(SIT_TARGET_UNARMED);
}

// A held flag whose pointer has lost its target marks a node that went away while in use.
// Refreshing both flags from the pointers limits the warning to one per loss.
void CombatKnowledge::ReportLostCoverNode() {
    // The pointers' targets alone: the node type is the cover module's.
    if (m_coverNodeHeld && m_pCoverNode.GetTarget() == nullptr) m_coverNodeLost = true;
    if (m_nextCoverNodeHeld && m_pNextCoverNode.GetTarget() == nullptr) m_coverNodeLost = true;
    if (!m_coverNodeLost) return;
    m_coverNodeLost = false;
    m_coverNodeHeld = m_pCoverNode.GetTarget() != nullptr;
    m_nextCoverNodeHeld = m_pNextCoverNode.GetTarget() != nullptr;
    guidstr_t name;
    ReportPrintf(ReportDefaultCode | REPORT_WARNING, "CombatNPC \"%s\": its cover node is gone; it fights without it\n",
                 m_pOwner != nullptr ? m_pOwner->GetReportName(name) : "");
}

void CombatKnowledge::EvaluateCover() {
    if (g_pCoverHooks != nullptr && g_pCoverHooks->evaluate != nullptr) g_pCoverHooks->evaluate(*this);
}

bool CombatKnowledge::CanUseCandidateCoverNode(const Entity* pCharacter) const {
    return g_pCoverHooks != nullptr && g_pCoverHooks->canUseCandidate != nullptr &&
           g_pCoverHooks->canUseCandidate(*this, pCharacter);
}

// The candidate is overwritten on every run, with null when there is no manager or owner, so a
// node from an earlier search does not linger.
void CombatKnowledge::ReserveAbseilNode() {
    AbseilHintNodeManager* pManager = AbseilHintNodeManager::GetSingletonPtr();
    m_pCandidateAbseilNode =
        pManager != nullptr && m_pOwner != nullptr ? pManager->FindNearestNode(m_pOwner, kAbseilRangeSq) : nullptr;
    if (m_pCandidateAbseilNode.GetPtr() != nullptr) SetSituation(SIT_ABSEIL_AVAILABLE);
}

// Tries one point per run: 1.2 units to one side of the target, then to the other, then straight
// behind it on the line from the owner. SIT_SIDE_PROBE_CLEAR speaks for this run's point alone,
// and the index moves on whether the point was clear or not.
void CombatKnowledge::EvaluateSideProbe() {
    Entity* pTarget = GetTargetEntity();
    if (pTarget == nullptr || m_pOwner == nullptr) return;
    QvV3d p = pTarget->GetPosition();
    p.y += kSideProbeLift;
    const QvV3d dir = Normalised(QvV3dDifference(p, m_pOwner->GetPosition()));
    const QvV3d up = m_pOwner->GetUp();
    QvV3d side = dir;
    // The cross product shrinks as dir nears up: at a slope of 60 degrees its length is 0.5 and
    // the offset would be 0.6 instead of 1.2, hence the normalising.
    if (m_sideProbeIndex == 0) side = Normalised(QvV3dCross(dir, up));
    else if (m_sideProbeIndex == 1) side = Normalised(QvV3dCross(up, dir));
    p = QvV3dSum(p, QvV3dScaled(side, kSideProbeOffset));
    if (m_pPerception != nullptr && m_pPerception->IsLineOfFireClear(p, kFireRadius)) {
        SetSituation(SIT_SIDE_PROBE_CLEAR);
        m_sideProbePoint = p;
    }
    m_sideProbeIndex = (m_sideProbeIndex + 1) % 3;
}

// Goes through the heights until one is clear, then starts again from the lowest. If just the
// middle height is clear, the runs go 0 blocked, 1 clear, 0 blocked, so the bit comes and goes
// while m_aimPoint keeps the last clear point.
void CombatKnowledge::EvaluateAimPoint() {
    Entity* pTarget = GetTargetEntity();
    Gun* pGun = ActiveGun();
    if (pTarget == nullptr || pGun == nullptr) return;
    QvV3d muzzle;
    pGun->GetMuzzleFrame(&muzzle, nullptr, nullptr, nullptr);
    float h = kFallbackAimHeight;
    ZU_ASSERT_MSG(m_aimPointIndex < 3, "0");
    if (m_aimPointIndex < 3) h = kAimHeights[m_aimPointIndex];
    QvV3d a, b;
    pTarget->CopyPosition(a, b);
    const QvV3d q{a.x + (b.x - a.x) * 0.5f, a.y + (b.y - a.y) * h, a.z + (b.z - a.z) * 0.5f};
    QvV3d v;
    pTarget->GetVelocity(v);
    // A target too fast to lead is aimed at where it stands.
    QvV3d aim = q;
    ComputeLeadAimPoint(aim, v, q, muzzle, pGun->GetProjectileSpeed(), pGun->GetGravityScale() * kWeaponGravity);
    if (m_pPerception != nullptr && m_pPerception->IsLineOfFireClear(aim, kFireRadius)) {
        SetSituation(SIT_AIM_POINT_CLEAR);
        m_aimPoint = aim;
        m_aimPointIndex = 0;
    } else {
        m_aimPointIndex = (m_aimPointIndex + 1) % 3;
    }
}

void CombatKnowledge::EvaluateWaypointProbe() {
    // Cleared before the early returns, so that a missing target or set leaves no waypoint from an
    // earlier run.
    m_pProbeWaypoint = nullptr;
    Entity* pTarget = GetTargetEntity();
    WaypointSystem* pWaypoints = WaypointSystem::GetSingletonPtr();
    if (m_waypointSet == 0 || pTarget == nullptr || pWaypoints == nullptr) return;
    WayPoint* list[kMaxProbeWaypoints];
    const uint32_t count = pWaypoints->FindAllByID(m_waypointSet, list, kMaxProbeWaypoints);
    if (count == 0) return;
    // The set may have been changed to a smaller one.
    if (m_waypointIndex >= count) m_waypointIndex = 0;
    WayPoint* w = list[m_waypointIndex];
    QvV3d p = w->position;
    p.y += kWaypointEyeLift;
    if (m_pPerception != nullptr && m_pPerception->CanSeeEntity(pTarget, false, &p)) {
        SetSituation(SIT_WAYPOINT_VIEW);
        m_pProbeWaypoint = w;
    }
    if (++m_waypointIndex >= count) m_waypointIndex = 0;
}

void CombatKnowledge::EvaluateSideStep() {
    if (m_pOwner == nullptr) return;
    const QvV3d o = m_pOwner->GetPosition();
    const QvV3d r = m_pOwner->GetRight();
    // The index moves before the test, not after it, so that once the run is over it still names
    // the side the bit speaks for.
    if (++m_sideStepIndex >= 2) m_sideStepIndex = 0;
    const QvV3d step = QvV3dScaled(r, kSideStep);
    const QvV3d p = m_sideStepIndex == 0 ? QvV3dSum(o, step) : QvV3dDifference(o, step);
    if (m_pPerception == nullptr || !m_pPerception->CanMoveToPosition(p)) return;
    // With no target a free step is enough; with one, the NPC must also see it from the new
    // position.
    Entity* pTarget = GetTargetEntity();
    if (pTarget == nullptr || m_pPerception->CanSeeEntity(pTarget, false, &p)) SetSituation(SIT_SIDE_STEP_CLEAR);
}
