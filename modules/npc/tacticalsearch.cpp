// The combat knowledge's tactical node searches over the navigation graph:
// a better place to fight from, a side-step while shooting, a step away
// from a point, and whether the followed path runs into the target; with
// the node score and the tests they share.
#include <cfloat>

#include "common/assert.h"
#include "common/rand.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "graph/graphvisitors.h"
#include "graph/pathsearcher.h"
#include "modules/gun/gun.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/knowledgehelpers.h"
#include "modules/sentient/followpathstatemachine.h"

using npcknowledge::AsSentient;
using npcknowledge::DistanceSq;
using npcknowledge::Normalised;
using TOVU::StateMachineSys::FollowPathStateMachine;

namespace {

// Stands in for zero where a computed float is used as a divisor: the squared segment length, the
// member count and the enemy-member pair count.
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kAttackRadius = 16.0f;
// The longest path, in graph length, that an attack position may cost. It exceeds kAttackRadius
// because a walked route may bend around obstacles.
constexpr float kMaxDetour = 23.0f;
constexpr float kTakenRadiusSq = 5.29f;  // 2.3 m
constexpr float kBlockerRadiusSq = 1.0f;
constexpr float kNearTargetSq = 6.25f;  // 2.5 m
constexpr float kOnNodeSq = 0.37161216f;  // 0.6096 m (two feet), squared
// Mean squared sideways distance at which the spread score saturates: 256 is 16 squared, so an
// average offset of 16 or more already earns the full 1.
constexpr float kSpreadScale = 256.0f;
// Mean squared distance at which the proximity score reaches 0: 81 is 9 squared.
constexpr float kProximityScale = 81.0f;
// The band is compared with squared distances, so 36 and 144 mean from 6 to 12 units from an
// enemy, both ends included.
constexpr float kBandNearSq = 36.0f;
constexpr float kBandFarSq = 144.0f;
// Cosine of about 30 degrees: two unit directions whose dot product reaches this count as the same
// angle of attack.
constexpr float kFlankCos = 0.866f;

// The five rewards add up to at most 0.8 + 1 + 3 + 3 + 2 = 9.8, just under kPenalty. With each
// partial score kept in 0 to 1, a node with fewer penalties therefore beats a node with more, and
// the rewards only rank nodes that have equally many. Raising a weight without raising kPenalty
// breaks that.
constexpr float kWeightSpread = 0.8f;
constexpr float kWeightProximity = 1.0f;
constexpr float kWeightBand = 3.0f;
constexpr float kWeightFlank = 3.0f;
constexpr float kWeightVisibility = 2.0f;
constexpr float kPenalty = 10.0f;

// Nothing in the searches changes a group, so team lists are walked in
// place; without groups the team is empty.
const GroupMemberList& TeamOf(const CombatNPC* pOwner) {
    // Static because the function returns a reference and TeamView keeps it; a local list would be
    // gone by the time it is walked.
    static const GroupMemberList s_none;
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    return pOwner != nullptr && pGroups != nullptr ? pGroups->GetGroupMembers(pOwner->GetTeam()) : s_none;
}

// Null for a member that does not offer CombatKnowledge, so callers test the result before reading
// a target or a reserved node.
CombatKnowledge* KnowledgeOf(Entity* pMember) {
    return Base::QueryInterface<CombatKnowledge>(pMember, CombatKnowledge::s_classId);
}

// The origin stands in when the position cannot be read, so callers always get defined numbers.
QvV3d NodePosition(const GraphNodeHandle& node) {
    QvV3d p{0.0f, 0.0f, 0.0f};
    node.GetPosition(&p);
    return p;
}

// The node sees `other` when both lie in one loaded graph.
bool SeesNode(const GraphNodeHandle& node, const GraphNodeHandle& other) {
    NavGraph* g = node.GetGraph();
    return g != nullptr && other.IsValid() && other.GetGraph() == g && g->IsNodeVisible(node.GetNode(), other.GetNode());
}

// The NPC's current node and its graph; null without one.
NavGraph* CurrentNode(CombatNPC* pOwner, GraphNodeHandle& current) {
    // The handle is filled through the reference, while the returned graph tells the caller
    // whether it may be used at all. Both strafing and stepping away stop on null.
    if (pOwner == nullptr) return nullptr;
    pOwner->GetCurrentNavNode(current);
    return current.IsValid() ? current.GetGraph() : nullptr;
}

}  // namespace

// One team member as the score reads it.
struct CombatKnowledge::TeamMember {
    Entity* entity;
    CombatKnowledge* knowledge;  // null for a member that has none
    QvV3d position;
    // Spread and proximity use this, so that they judge where the team is going to stand; the
    // taken and flank tests use the actual position.
    QvV3d spot;  // its claimed node's position, else its own
};

// The owner's team read once: a score walks it several times. A team too
// large for the view is read member by member on each walk instead.
class CombatKnowledge::TeamView {
public:
    // The view holds a reference to the group's list and a copy of what it read. The list must
    // outlive the view and keep its size meanwhile, since ForEach takes its count from the list
    // and its entries from the copy.
    explicit TeamView(const CombatNPC* pOwner) : m_team(TeamOf(pOwner)) {
        m_buffered = m_team.size() <= kTeamBuffer;
        if (!m_buffered) return;
        uint32_t i = 0;
        for (Entity* pMember : m_team) m_members[i++] = Read(pMember);
    }
    uint32_t Size() const { return m_team.size(); }
    // The callback cannot stop the walk: a return inside it ends the work for one member only. A
    // callback that has its answer must skip the remaining members itself, as IsNodeTaken does.
    template <class F>
    void ForEach(F&& f) const {
        if (m_buffered) {
            for (uint32_t i = 0; i < m_team.size(); ++i) f(m_members[i]);
            return;
        }
        for (Entity* pMember : m_team) f(Read(pMember));
    }

private:
    static TeamMember Read(Entity* pMember) {
        CombatKnowledge* k = KnowledgeOf(pMember);
        TeamMember m{pMember, k, pMember->GetPosition(), {}};
        m.spot = m.position;
        QvV3d p;
        // The scratch vector is used only when GetPosition answers true; otherwise the member's
        // own position stays as its spot.
        if (k != nullptr && k->m_reservedNode.IsValid() && k->m_reservedNode.GetPosition(&p)) m.spot = p;
        return m;
    }
    static constexpr uint32_t kTeamBuffer = 32;
    const GroupMemberList& m_team;
    bool m_buffered = false;
    TeamMember m_members[kTeamBuffer];
};

namespace {

float Ratio(uint32_t k, uint32_t members) {
    const float n = static_cast<float>(members);
    // With no members the division is skipped and k comes back, which is 0 because nobody was
    // there to be counted.
    return n >= kEpsilon ? static_cast<float>(k) / n : static_cast<float>(k);
}

}  // namespace

// Projects p onto the line through a and b and clamps the parameter to 0..1, so the result never
// leaves the segment. For a = (0,0,0), b = (4,0,0) and p = (1,2,0), t is 4 / 16 = 0.25 and the
// point is (1,0,0). A segment of no length yields a.
void ClosestPointOnSegment(QvV3d& out, const QvV3d& p, const QvV3d& a, const QvV3d& b) {
    const QvV3d d = QvV3dDifference(b, a);
    const float dd = QvV3dDot(d, d);
    float t = dd <= kEpsilon ? 0.0f : QvV3dDot(QvV3dDifference(p, a), d) / dd;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    out = QvV3dSum(a, QvV3dScaled(d, t));
}

// Truncates a random float, so a draw equal to the bound would return n itself. A caller that uses
// the result as an index has to check for that, as FindStrafeNode does.
uint32_t RandomIntegerUpTo(uint32_t n) { return static_cast<uint32_t>(RandomFloatUpTo(static_cast<float>(n))); }

// --- Tests shared by the searches ---------------------------------------------

uint32_t CombatKnowledge::CountBlockers(const QvV3d& q) {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pGroups == nullptr || m_pOwner == nullptr) return 0;
    const QvV3d o = m_pOwner->GetPosition();
    uint32_t count = 0;
    for (Entity* pMember : pGroups->GetGroupMembers(Sentient::GROUP_CHARACTERS)) {
        if (pMember == m_pOwner) continue;
        const QvV3d c = pMember->GetPosition();
        QvV3d x;
        ClosestPointOnSegment(x, c, o, q);
        // Being within 1 unit of the segment is not enough: the dot product also demands that the
        // character lies between the two ends. Walking from 0 to 4 along x, a character at x = 2
        // gives 2 * 2 > 0 and blocks, while one at 4.5 gives 4.5 * -0.5 < 0 and does not, although
        // it is only 0.5 from the end.
        if (DistanceSq(x, c) < kBlockerRadiusSq && QvV3dDot(QvV3dDifference(c, o), QvV3dDifference(q, c)) > 0.0f)
            ++count;
    }
    return count;
}

// True when the straight way to q comes within 2.5 m of the target and does not lead away from it.
// Without a target it answers true, as IsAcrossTarget does, which makes FindStrafeNode refuse the
// node.
bool CombatKnowledge::PassesNearTarget(const QvV3d& q) {
    Entity* pTarget = GetTargetEntity();
    if (pTarget == nullptr) return true;
    const QvV3d o = OwnerPosition();
    const QvV3d t = pTarget->GetPosition();
    QvV3d x;
    ClosestPointOnSegment(x, t, o, q);
    return DistanceSq(x, t) <= kNearTargetSq && QvV3dDot(QvV3dDifference(t, o), QvV3dDifference(q, o)) >= 0.0f;
}

// Compares the sides on which the owner and q lie along the target's right vector. Differing signs
// mean the move would cross the line the target faces along; a point exactly on that line counts
// with the left side.
bool CombatKnowledge::IsAcrossTarget(const QvV3d& q) {
    Entity* pTarget = GetTargetEntity();
    if (pTarget == nullptr) return true;
    const QvV3d t = pTarget->GetPosition();
    const QvV3d r = pTarget->GetRight();
    const float a = QvV3dDot(QvV3dDifference(OwnerPosition(), t), r);
    const float b = QvV3dDot(QvV3dDifference(q, t), r);
    return (a > 0.0f) != (b > 0.0f);
}

// Visibility is looked up between graph nodes, not traced from the target's eyes. A target that
// has no node, or whose node belongs to another graph, therefore sees nothing.
bool CombatKnowledge::CanTargetSeeNode(NavGraph* pGraph, const GraphNode* pNode) {
    Sentient* pTarget = AsSentient(GetTargetEntity());
    if (pTarget == nullptr || pGraph == nullptr || pNode == nullptr) return false;
    GraphNodeHandle targetNode;
    pTarget->GetCurrentNavNode(targetNode);
    return targetNode.IsValid() && targetNode.GetGraph() == pGraph && pGraph->IsNodeVisible(pNode, targetNode.GetNode());
}

bool CombatKnowledge::IsNodeTaken(const GraphNodeHandle& node) { return IsNodeTaken(node, TeamView(m_pOwner)); }

bool CombatKnowledge::IsNodeTaken(const GraphNodeHandle& node, const TeamView& team) {
    ZU_CHECK_MSG(node.IsValid(), true, "nodeHandle");
    const QvV3d p = NodePosition(node);
    bool taken = false;
    team.ForEach([&](const TeamMember& m) {
        // Once one member holds the node, the rest of the walk must not overwrite the answer.
        if (taken) return;
        taken = (m.knowledge != nullptr && m.knowledge->m_reservedNode == node) ||
                DistanceSq(m.position, p) < kTakenRadiusSq;
    });
    return taken;
}

// --- The node score -----------------------------------------------------------

float CombatKnowledge::ScoreEnemyBand(const GraphNodeHandle& node) {
    ZU_CHECK_MSG(node.IsValid(), 0.0f, "nodeHandle");
    const QvV3d p = NodePosition(node);
    for (const KnowledgeRecord* r : m_enemies) {
        const float d2 = DistanceSq(r->m_lastKnownPosition, p);
        if (d2 > kBandFarSq || d2 < kBandNearSq) return 0.0f;
    }
    return 1.0f;
}

float CombatKnowledge::ScoreSpread(const GraphNodeHandle& node) { return ScoreSpread(node, TeamView(m_pOwner)); }
float CombatKnowledge::ScoreTeamProximity(const GraphNodeHandle& node) {
    return ScoreTeamProximity(node, TeamView(m_pOwner));
}
float CombatKnowledge::ScoreFlankAngle(const GraphNodeHandle& node) { return ScoreFlankAngle(node, TeamView(m_pOwner)); }
float CombatKnowledge::ScoreTeamVisibility(const GraphNodeHandle& node) {
    return ScoreTeamVisibility(node, TeamView(m_pOwner));
}

// Rewards nodes that are spread out sideways as the enemies see it. For each enemy and member the
// offset between spot and node loses its part along the enemy's direction, and the squared
// remainder is averaged. With an enemy direction of (1,0,0) and an offset of (5,8,0), 8 * 8 = 64
// remains, which scores 64 / 256 = 0.25. The direction must have unit length for the subtraction
// to be right.
float CombatKnowledge::ScoreSpread(const GraphNodeHandle& node, const TeamView& team) {
    ZU_CHECK_MSG(node.IsValid(), 0.0f, "nodeHandle");
    const QvV3d p = NodePosition(node);
    float s = 0.0f;
    for (const KnowledgeRecord* r : m_enemies) {
        team.ForEach([&](const TeamMember& m) {
            const QvV3d v = QvV3dDifference(m.spot, p);
            const QvV3d across = QvV3dDifference(v, QvV3dScaled(r->m_direction, QvV3dDot(v, r->m_direction)));
            s += QvV3dDot(across, across);
        });
    }
    const float k = static_cast<float>(m_enemies.size() * team.Size());
    // No enemies or no team means nothing was summed, so skipping the division leaves 0.
    if (k > kEpsilon) s /= k;
    s /= kSpreadScale;
    return s > 1.0f ? 1.0f : s;
}

// Falls from 1 for a node right at the team's spots to 0 at a mean squared distance of 81 or more.
// Members at 3 and 6 units give (9 + 36) / 2 = 22.5 and a score of about 0.72. An empty team gives
// 1.
float CombatKnowledge::ScoreTeamProximity(const GraphNodeHandle& node, const TeamView& team) {
    ZU_CHECK_MSG(node.IsValid(), 0.0f, "nodeHandle");
    const QvV3d p = NodePosition(node);
    float s = 0.0f;
    team.ForEach([&](const TeamMember& m) { s += DistanceSq(p, m.spot); });
    const float n = static_cast<float>(team.Size());
    if (n >= kEpsilon) s /= n;
    s /= kProximityScale;
    if (s > 1.0f) s = 1.0f;
    return 1.0f - s;
}

// Lowers the score for each member that already attacks its own target from nearly the direction
// this node would give. The enemy's place comes from the owner's record, so a member whose target
// the owner has no record of adds nothing to k but still counts in the team size. One match in a
// team of four scores 0.75.
float CombatKnowledge::ScoreFlankAngle(const GraphNodeHandle& node, const TeamView& team) {
    ZU_CHECK_MSG(node.IsValid(), 0.0f, "nodeHandle");
    const QvV3d p = NodePosition(node);
    uint32_t k = 0;
    team.ForEach([&](const TeamMember& m) {
        Entity* e = m.knowledge != nullptr ? m.knowledge->GetTargetEntity() : nullptr;
        const KnowledgeRecord* r = e != nullptr ? FindRecord(e) : nullptr;
        if (r == nullptr) return;
        const QvV3d theirs = Normalised(QvV3dDifference(r->m_lastKnownPosition, m.position));
        const QvV3d ours = Normalised(QvV3dDifference(r->m_lastKnownPosition, p));
        if (QvV3dDot(theirs, ours) >= kFlankCos) ++k;
    });
    return 1.0f - Ratio(k, team.Size());
}

// The share of the team whose reserved nodes are visible from this one. Members without a
// reservation cannot be seen but still enlarge the divisor.
float CombatKnowledge::ScoreTeamVisibility(const GraphNodeHandle& node, const TeamView& team) {
    ZU_CHECK_MSG(node.IsValid(), 0.0f, "nodeHandle");
    uint32_t k = 0;
    team.ForEach([&](const TeamMember& m) {
        if (m.knowledge != nullptr && SeesNode(node, m.knowledge->m_reservedNode)) ++k;
    });
    return Ratio(k, team.Size());
}

// One enemy is enough: a node nearer to the last known position of any recorded enemy than the
// owner is now draws the full penalty, however small the gain.
float CombatKnowledge::ScoreEnemyCloser(const GraphNodeHandle& node) {
    ZU_CHECK_MSG(node.IsValid(), 0.0f, "nodeHandle");
    const QvV3d p = NodePosition(node);
    const QvV3d o = OwnerPosition();
    for (const KnowledgeRecord* r : m_enemies)
        if (DistanceSq(r->m_lastKnownPosition, p) < DistanceSq(r->m_lastKnownPosition, o)) return 1.0f;
    return 0.0f;
}

float CombatKnowledge::ScoreOutOfRange(const GraphNodeHandle& node) {
    ZU_CHECK_MSG(node.IsValid(), 0.0f, "nodeHandle");
    Gun* pGun = ActiveGun();
    ZU_CHECK_MSG(pGun, 0.0f, "pGun");
    Entity* pTarget = GetTargetEntity();
    const float range = pGun->GetRange();
    return pTarget != nullptr && DistanceSq(pTarget->GetPosition(), NodePosition(node)) > range * range ? 1.0f : 0.0f;
}

// Without a target this is 1 for every node, which shifts all scores alike and leaves their order
// unchanged.
float CombatKnowledge::ScoreTargetHidden(const GraphNodeHandle& node) {
    ZU_CHECK_MSG(node.IsValid(), 0.0f, "nodeHandle");
    return CanTargetSeeNode(node.GetGraph(), node.GetNode()) ? 0.0f : 1.0f;
}

float CombatKnowledge::ScoreNode(const GraphNodeHandle& node) { return ScoreNode(node, TeamView(m_pOwner)); }

// An invalid node gets -FLT_MAX, below any score that the weights and penalties can produce. The
// owner needs an active gun here, because ScoreOutOfRange asserts one.
float CombatKnowledge::ScoreNode(const GraphNodeHandle& node, const TeamView& team) {
    ZU_CHECK_MSG(node.IsValid(), -FLT_MAX, "nodeHandle");
    float s = kWeightSpread * ScoreSpread(node, team);
    s += kWeightProximity * ScoreTeamProximity(node, team);
    s += kWeightBand * ScoreEnemyBand(node);
    s += kWeightFlank * ScoreFlankAngle(node, team);
    s += kWeightVisibility * ScoreTeamVisibility(node, team);
    s -= kPenalty * ScoreEnemyCloser(node);
    s -= kPenalty * ScoreOutOfRange(node);
    s -= kPenalty * ScoreTargetHidden(node);
    return s;
}

// --- The searches -------------------------------------------------------------

void CombatKnowledge::FindAttackPositionNode(GraphNodeHandle& out) {
    out.Reset();
    if (m_pOwner == nullptr || ActiveGun() == nullptr) return;
    RadiusNodeVisitor candidates(kAttackRadius);
    const QvV3d o = m_pOwner->GetPosition();
    NavGraph::FindNearestNode(o, candidates);
    GraphNodeHandle current;
    m_pOwner->GetCurrentNavNode(current);
    if (!current.IsValid()) return;
    PathSearcher* pSearcher = PathSearcher::GetSingletonPtr();
    // Nothing a search does moves the team: it is read once per decision.
    const TeamView team(m_pOwner);
    float bestScore = ScoreNode(current, team);
    for (uint32_t i = 0; i < candidates.m_count; ++i) {
        const GraphNodeHandle& n = candidates.m_nodes[i];
        ZU_CHECK_MSG(n.IsValid(), , "nodeHandle");
        if (n == current || IsNodeTaken(n, team)) continue;
        const float s = ScoreNode(n, team);
        // Written as a negated comparison so that a score that is not a number is refused too; an
        // equal score keeps the earlier choice.
        if (!(s > bestScore) || pSearcher == nullptr) continue;
        PathSearch* pSearch = pSearcher->FindPath(current, n, PATHSEARCH_UNLIMITED);
        if (pSearch == nullptr) continue;
        // Only a route that reaches the candidate counts: a failed search
        // still builds the part of the way it found.
        const bool found = (pSearch->GetStatus() & PATHSTATUS_FOUND) != 0;
        NavPath* pPath = found ? pSearcher->CreatePath(pSearch) : nullptr;
        // The path is built from the search, so the search is released only after CreatePath, and
        // on the failed route as well.
        pSearcher->ReleaseSearch(pSearch);
        if (pPath == nullptr) continue;
        const float length = pPath->GetLength();
        pSearcher->ReleasePath(pPath);
        // The detour is the way the path takes; a candidate is worth it only
        // when the path is short and not much longer than the straight line.
        if (!(length > 0.0f) || !(length < kMaxDetour) || !(2.0f * QvV3dLengthOf(QvV3dDifference(NodePosition(n), o)) > length))
            continue;
        // Raised only after the route has passed, so a high-scoring node that cannot be reached
        // does not shut out a lower one that can.
        bestScore = s;
        out = n;
    }
}

// Returns a neighbour to step to, the current node when none fits or the NPC must first return to
// it, or nothing when the current node itself is unsuitable. Without a target no node is suitable,
// so the result is empty.
void CombatKnowledge::FindStrafeNode(GraphNodeHandle& out) {
    out.Reset();
    GraphNodeHandle current;
    NavGraph* g = CurrentNode(m_pOwner, current);
    if (g == nullptr) return;
    auto suitable = [&](const GraphNode* pNode) {
        const QvV3d q = g->GetNodePosition(pNode);
        return !PassesNearTarget(q) && CountBlockers(q) == 0 && !IsAcrossTarget(q) && CanTargetSeeNode(g, pNode);
    };
    if (!suitable(current.GetNode())) return;
    out = current;
    const uint32_t k = g->GetNodeConnectionCount(current.GetNode());
    const QvV3d up = m_pOwner->GetUp();
    QvV3d off = QvV3dDifference(g->GetNodePosition(current.GetNode()), m_pOwner->GetPosition());
    // Removes the part along the owner's up vector, so only the sideways offset is measured and
    // the height of the owner's origin above the node does not matter.
    off = QvV3dDifference(off, QvV3dScaled(up, QvV3dDot(off, up)));
    // Off its node, the NPC first walks back onto it.
    if (k == 0 || QvV3dDot(off, off) > kOnNodeSq) return;
    // Starting at a random connection varies the side taken, and the modulo still visits each
    // connection once: with k = 3 and start = 2 the order is 2, 0, 1.
    uint32_t start = RandomIntegerUpTo(k);
    if (start >= k) start = 0;
    for (uint32_t i = 0; i < k; ++i) {
        const GraphConnection* pConnection = g->GetNodeConnection(current.GetNode(), (start + i) % k);
        const GraphNode* m = pConnection != nullptr ? g->GetConnectionNode(pConnection) : nullptr;
        if (m != nullptr && suitable(m)) {
            out.Set(g, m);
            return;
        }
    }
}

// Chooses by direction alone, among the current node and its direct neighbours. The vector called
// away runs from the owner towards the point, so the smallest dot product wins: a node straight
// opposite gives -1 and beats one to the side at 0. The handle stays empty if every such node is
// blocked or lies straight towards the point.
void CombatKnowledge::FindNodeAwayFrom(GraphNodeHandle& out, const QvV3d& point) {
    out.Reset();
    GraphNodeHandle current;
    NavGraph* g = CurrentNode(m_pOwner, current);
    if (g == nullptr) return;
    const QvV3d o = m_pOwner->GetPosition();
    const QvV3d away = Normalised(QvV3dDifference(point, o));
    float bestDot = 1.0f;
    auto consider = [&](const GraphNode* m) {
        const QvV3d q = g->GetNodePosition(m);
        const float dot = QvV3dDot(Normalised(QvV3dDifference(q, o)), away);
        if (dot < bestDot && CountBlockers(q) == 0) {
            bestDot = dot;
            out.Set(g, m);
        }
    };
    consider(current.GetNode());
    const uint32_t k = g->GetNodeConnectionCount(current.GetNode());
    for (uint32_t i = 0; i < k; ++i) {
        const GraphConnection* pConnection = g->GetNodeConnection(current.GetNode(), i);
        if (const GraphNode* m = pConnection != nullptr ? g->GetConnectionNode(pConnection) : nullptr) consider(m);
    }
}

// Tests the route actually being followed, so it is false when no path machine is running or it
// has no point to offer. The dot product discards a route point that lies on the other side of the
// owner from the target.
bool CombatKnowledge::IsPathNearTarget(float ahead, float radius) {
    Entity* pTarget = GetTargetEntity();
    if (pTarget == nullptr || m_pOwner == nullptr) return false;
    StateMachine* pMachine = m_pOwner->GetStateMachineTree().FindByClassID(FollowPathStateMachine::kClassID);
    if (pMachine == nullptr) return false;
    const QvV3d t = pTarget->GetPosition();
    QvV3d x;
    // The cast relies on the lookup by FollowPathStateMachine's class ID just above.
    if (!static_cast<FollowPathStateMachine*>(pMachine)->GetClosestPointOnRoute(x, ahead, t)) return false;
    const QvV3d o = m_pOwner->GetPosition();
    return DistanceSq(x, t) < radius * radius && QvV3dDot(QvV3dDifference(x, o), QvV3dDifference(t, o)) > 0.0f;
}
