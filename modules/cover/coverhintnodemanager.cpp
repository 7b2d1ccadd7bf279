// The cover hint node manager: the active list, the cover search and the
// debug drawings.
#include "modules/cover/coverhintnodemanager.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/cover/coverhintnode.h"
#include "modules/sentient/sentient.h"
#include "physics/entityblockcollector.h"
#include "physics/physicsmanager.h"
#include "physics/shapequery.h"
#include "platform/physics/kitshape.h"
#include "vandre/src/qvmatrix.h"

namespace {

// Keeps the active cover nodes in a circular doubly linked list whose entries come from a fixed
// pool, with one entry as a sentinel that carries no node. Add and Remove edit that list, and the
// searches, box reservations and debug drawings walk it in order. FindCoverNode narrows the nodes
// by type, distance, enemies and crowding before IsNodeBlocked places the one shared query box on
// a node. Combat knowledge reaches this code through hooks that the constructor sets and the
// destructor withdraws. The running tick serves the debug drawings.
constexpr int32_t kGroupPlayer = 1;
// Compared with squared distances, so the drawings reach 100 units from the viewer.
constexpr float kDebugRangeSq = 10000.0f;
// A plain distance, squared where it is compared: 1.2192 gives a limit of about 1.486.
constexpr float kStandingOnNode = 1.2192f;
constexpr float kFanLift = 0.2f;
// Half extents: the query box is 1.2192 wide and deep and 1.8288 tall.
constexpr float kBlockHalfWidth = 0.6096f;
constexpr float kBlockHalfHeight = 0.9144f;
constexpr uint32_t kMaxGatheredEnemies = 32;

void EvaluateKnowledgeCover(CombatKnowledge& knowledge) { knowledge.EvaluateCoverNodes(); }

// The candidate dates from the last evaluation, so CanUse is asked afresh here. No candidate
// counts as unusable.
bool CanUseCandidateCover(const CombatKnowledge& knowledge, const Entity* pCharacter) {
    const CoverHintNode* pNode = knowledge.GetCandidateCoverNode();
    return pNode != nullptr && pNode->CanUse(pCharacter);
}

// Static storage matters: the knowledge is given the address of this table, not of something that
// ends with the constructor.
const CombatKnowledge::CoverHooks kCoverHooks = {&EvaluateKnowledgeCover, &CanUseCandidateCover};

// Squared distance, which spares a root per node; limits must be squared too. Offsets of 3, 0 and
// 4 give 25, not 5.
float DistSq(const QvV3d& a, const QvV3d& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The boxes must meet on all three axes. The comparisons include equality, so spans 0 to 1 and 1
// to 2 count as overlapping.
bool BoxesOverlap(const QvV3d& aMin, const QvV3d& aMax, const QvV3d& bMin, const QvV3d& bMax) {
    return aMin.x <= bMax.x && bMin.x <= aMax.x && aMin.y <= bMax.y && bMin.y <= aMax.y && aMin.z <= bMax.z &&
           bMin.z <= aMax.z;
}

}  // namespace

// Region, pool and sentinel are built in that order, each needing the one before. If a step fails
// m_pHead stays null, which Contains, Add, Remove and FindCoverNode test before they touch the
// list.
CoverHintNodeManager::CoverHintNodeManager(uint32_t capacity) : m_capacity(capacity) {
    const uint64_t size = FastPool::GetRegionSize(sizeof(Entry), alignof(Entry), capacity);
    // The size is worked out in 64 bits because the pool takes 32; zero or anything larger gets no
    // region. aligned_alloc wants a multiple of the alignment, so the size is rounded up to 16:
    // 100 becomes 112. The pool is still told the unrounded size.
    m_pRegion = size > 0 && size <= UINT32_MAX ? std::aligned_alloc(alignof(Entry), (size + 15) & ~uint64_t{15}) : nullptr;
    ZU_ASSERT_MSG(m_pRegion, "pPoolRegion");
    if (m_pRegion != nullptr) {
        const bool made = m_pool.Create(m_pRegion, static_cast<uint32_t>(size), sizeof(Entry), alignof(Entry)) != nullptr;
        ZU_ASSERT_MSG(made, "m_pAllocator");
        if (made && m_pool.GetNumFree() > 0) m_pHead = static_cast<Entry*>(m_pool.Allocate());
    }
    if (m_pHead != nullptr) {
        // A sentinel linked to itself is the empty list. Every entry then has two real neighbours,
        // so linking and unlinking need no case for the first or last.
        m_pHead->prev = m_pHead->next = m_pHead;
        m_pHead->node = nullptr;
    }
    LinkMsg(iMsgRunningTick, "QvUInt32", EVENT_PRIORITY_DEFAULT);
    CombatKnowledge::SetCoverHooks(&kCoverHooks);
    // With physics already running (as in a level) the query is made now,
    // at load, so that the first cover search of a running frame does not
    // build the box and its faces.
    const PhysicsManager* pPhysics = PhysicsManager::GetSingletonPtr();
    if (pPhysics != nullptr && pPhysics->GetWorld() != nullptr) BlockQuery();
}

// The hooks go first so that no knowledge calls in during teardown. The pool is destroyed before
// the region it lives in is freed, and the list entries go with it.
CoverHintNodeManager::~CoverHintNodeManager() {
    CombatKnowledge::SetCoverHooks(nullptr);
    UnLinkMsg(iMsgRunningTick);
    m_pool.Destroy();
    std::free(m_pRegion);
}

// The walk starts after the sentinel, whose null node therefore never matches.
bool CoverHintNodeManager::Contains(const CoverHintNode* pNode) const {
    if (m_pHead == nullptr) return false;
    for (const Entry* e = m_pHead->next; e != m_pHead; e = e->next)
        if (e->node == pNode) return true;
    return false;
}

// Appends at the tail, just before the sentinel. List order matters, since the searches settle
// equal distances by it. Duplicates are not looked for, and each one uses up a pool entry.
void CoverHintNodeManager::Add(CoverHintNode* pNode) {
    ZU_ASSERT_MSG(pNode, "pNode");
    if (pNode == nullptr || m_pHead == nullptr) return;
    // An exhausted pool would be fatal; the level simply keeps too many
    // nodes active, so the node stays out and the level goes on.
    if (m_pool.GetNumFree() == 0) {
        ReportPrintf(ReportDefaultCode | REPORT_ERROR,
                     "CoverHintNodeManager: the pool of %u entries is full; a cover node was not activated.\n",
                     m_capacity);
        return;
    }
    auto* e = static_cast<Entry*>(m_pool.Allocate());
    e->node = pNode;
    // The new entry takes its links while m_pHead->prev still names the old tail. That field is
    // overwritten last; changing it sooner would lose the tail that must point to the new entry.
    e->next = m_pHead;
    e->prev = m_pHead->prev;
    m_pHead->prev->next = e;
    m_pHead->prev = e;
    ++m_numActive;
}

// Walks the whole list rather than stopping at the first match, because Add allows duplicates. A
// node that is not listed changes nothing.
void CoverHintNodeManager::Remove(const CoverHintNode* pNode) {
    ZU_ASSERT_MSG(pNode, "pNode");
    if (m_pHead == nullptr) return;
    for (Entry* e = m_pHead->next; e != m_pHead;) {
        // Read before the entry may go back to the pool, after which its links must not be used.
        Entry* next = e->next;
        if (e->node == pNode) {
            e->prev->next = next;
            next->prev = e->prev;
            m_pool.Free(e);
            --m_numActive;
        }
        e = next;
    }
}

// The query box is made on first use when the manager came before physics.
ShapeQueryBase* CoverHintNodeManager::BlockQuery() const {
    // The shape doubles as the "already built" mark, so the box is made once and reused by later
    // tests.
    if (m_blockQuery.GetCollidable().GetShape() == nullptr) {
        // The box only asks whether a character stands in it: it goes
        // without the faces a body's box meets mesh triangles with, whose
        // clipping against a character's box took blocks in every search.
        auto* box = new PhysicsKit::BoxShape({kBlockHalfWidth, kBlockHalfHeight, kBlockHalfWidth},
                                             PhysicsKit::BoxShape::kDefaultRadius,
                                             PhysicsKit::BoxShape::Faces::kWithout);
        if (box == nullptr) return nullptr;
        m_blockQuery.SetShape(box);
        box->RemoveReference();  // the query holds the box
        // Placing it builds the physics object; the origin keeps the query's
        // identity placement, and every test moves it to its node first.
        m_blockQuery.SetPosition({0.0f, 0.0f, 0.0f});
    }
    return &m_blockQuery;
}

// Moves the shared box, so each call overwrites the last placement and calls must not overlap.
// Without a node or a query the answer is "not blocked".
bool CoverHintNodeManager::IsNodeBlocked(const CoverHintNode* pNode, Entity* const* pExcluded,
                                         uint32_t numExcluded) const {
    ShapeQueryBase* query = BlockQuery();
    if (pNode == nullptr || query == nullptr) return false;
    const QvV3d& p = pNode->GetPosition();
    // The box is placed by its centre, so it is raised by half its height to stand on the node: at
    // y = 10 the centre is 10.9144 and the box spans 10 to 11.8288.
    query->SetPosition({p.x, p.y + kBlockHalfHeight, p.z});
    EntityBlockCollector collector(&query->GetCollidable(), pExcluded, numExcluded);
    query->Execute(PhysicsKit::CollisionInput{}, collector);
    return collector.blocked;
}

// Each accepted node lowers bestDist, so later nodes must be strictly nearer to reach the costlier
// tests. The physics query comes last and runs just for nodes that passed everything else.
CoverHintNode* CoverHintNodeManager::FindCoverNode(Sentient* pUser, const CombatKnowledge* pKnowledge, float maxDistSq,
                                                   float minDistSq, float /*unused*/, uint32_t typeMask) {
    ZU_ASSERT_MSG(pKnowledge && pUser, "pKnowledge && pUser");
    if (pKnowledge == nullptr || pUser == nullptr || m_pHead == nullptr) return nullptr;
    Entity* excluded[c_maxExclude];
    uint32_t numExcluded = 0;
    excluded[numExcluded++] = pUser;
    if (Item* pGun = pUser->GetActiveGun()) excluded[numExcluded++] = pGun;
    const QvV3d from = pUser->GetPosition();
    // Nothing moves during the search, so the enemies' positions are read
    // once rather than for every candidate; a knowledge holding more than
    // the buffer is asked node by node.
    QvV3d enemies[kMaxGatheredEnemies];
    bool allowFar[kMaxGatheredEnemies];
    uint32_t numEnemies = 0;
    // Decides once for the whole search which enemy test is used, as the two arrays cannot hold
    // more than kMaxGatheredEnemies.
    const bool gathered = pKnowledge->GetEnemies().size() <= kMaxGatheredEnemies;
    if (gathered) {
        const Entity* pTarget = pKnowledge->GetTargetEntity();
        for (const KnowledgeRecord* pRecord : pKnowledge->GetEnemies()) {
            Entity* pEnemy = pRecord->GetEnemy();
            // Enemies that are not live are left out, so they do not rule out a node in the
            // gathered test.
            if (!CoverHintNode::IsLiveEnemy(pEnemy)) continue;
            enemies[numEnemies] = pEnemy->GetPosition();
            // False just for the current target when its record's node is usable. The index moves
            // on here, after both arrays were written, which keeps each flag beside its position.
            allowFar[numEnemies++] = !(pRecord->IsNodeUsable() && pEnemy == pTarget);
        }
    }
    CoverHintNode* pBest = nullptr;
    float bestDist = std::numeric_limits<float>::max();
    for (const Entry* e = m_pHead->next; e != m_pHead; e = e->next) {
        CoverHintNode* pNode = e->node;
        // Types are bits: type 4 passes mask 31 but not mask 3, where the AND is zero.
        if ((pNode->GetCoverType() & typeMask) == 0 || !pNode->CanUse(pUser)) continue;
        const QvV3d& at = pNode->GetPosition();
        const float s = DistSq(from, at);
        // The lower bound is included and the upper one is not. With a band of 0 to 3600 and nodes
        // at 400, 400 and 225 that pass the other tests, the first is taken, the second skipped as
        // a tie and the third replaces the first.
        if (!(minDistSq <= s && s < bestDist && s < maxDistSq)) continue;
        // Both tests only read, so their order leaves the answer as it is;
        // the enemy test reads a few positions, the count every character's.
        if (gathered ? !pNode->ProvidesCoverFromAll(enemies, allowFar, numEnemies)
                     : !pNode->ProvidesCoverFromKnownEnemies(pKnowledge, pUser))
            continue;
        if (pUser->CountSentientsInRadius(kCrowdRadius, &at, -1) != 0) continue;
        Entity* pAssociated = pNode->GetAssociatedEntity();
        // The node's own entity borrows a slot for this one test. With user and gun listed the
        // count goes from 2 to 3, and the decrement below returns it to 2 so the next node's
        // entity reuses the slot.
        const bool pushed = pAssociated != nullptr && numExcluded < c_maxExclude;
        ZU_ASSERT_MSG(pAssociated == nullptr || pushed, "numExcluded < c_maxExclude");
        if (pushed) excluded[numExcluded++] = pAssociated;
        // bestDist shrinks just for an unblocked node; a blocked one must not shut out a free node
        // farther away.
        if (!IsNodeBlocked(pNode, excluded, numExcluded)) {
            pBest = pNode;
            bestDist = s;
        }
        if (pushed) --numExcluded;
    }
    return pBest;
}

// Looks at distance alone, not at type, use or range. The null test lets the first node in
// whatever its distance, so the initial 0 in best is never compared. An empty list gives null.
CoverHintNode* CoverHintNodeManager::FindNearestNode(const QvV3d& point) const {
    CoverHintNode* pBest = nullptr;
    float best = 0.0f;
    ForEachActive([&](CoverHintNode* pNode) {
        const float s = DistSq(point, pNode->GetPosition());
        if (pBest == nullptr || s < best) {
            pBest = pNode;
            best = s;
        }
    });
    return pBest;
}

// Marks free nodes as in use with no user. Nodes already in use are passed over, so a character
// keeps its reservation.
void CoverHintNodeManager::ReserveNodesInBox(const QvV3d& boxMin, const QvV3d& boxMax) {
    ForEachActive([&](CoverHintNode* pNode) {
        if (!pNode->InUse() && BoxesOverlap(pNode->GetBoundsMin(), pNode->GetBoundsMax(), boxMin, boxMax))
            pNode->SetInUse(true, nullptr);
    });
}

// Does not ask who holds a node: any node in use that touches the box is released.
void CoverHintNodeManager::FreeNodesInBox(const QvV3d& boxMin, const QvV3d& boxMax) {
    ForEachActive([&](CoverHintNode* pNode) {
        if (pNode->InUse() && BoxesOverlap(pNode->GetBoundsMin(), pNode->GetBoundsMax(), boxMin, boxMax))
            pNode->SetInUse(false, nullptr);
    });
}

void CoverHintNodeManager::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(iMsgRunningTick) || !m_bDebug || CameraManager::GetSingletonPtr() == nullptr) return;
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pGroups == nullptr) return;
    for (Entity* pMember : pGroups->GetGroupMembers(kGroupPlayer)) {
        auto* pViewer = Base::QueryInterface<Sentient>(pMember, Sentient::s_classId);
        if (pViewer != nullptr) DrawDebug(pViewer->GetPosition());
        break;  // the first member is the viewer
    }
}

// Two passes: the first draws all nodes in range and counts those giving cover, the second adds a
// fan of lines for nodes the viewer stands on.
void CoverHintNodeManager::DrawDebug(const QvV3d& viewer) const {
    int32_t valid = 0;
    ForEachActive([&](CoverHintNode* pNode) {
        const QvV3d& p = pNode->GetPosition();
        if (!(DistSq(viewer, p) < kDebugRangeSq)) return;
        const bool covers = pNode->ProvidesCoverFrom(viewer, false);
        const bool inUse = pNode->InUse();
        // The three conditions exclude one another, so exactly one colour value is 0x80: in use,
        // free with cover, or free without cover.
        DebugDrawBoxSphere(pNode->GetBoundsMin(), pNode->GetBoundsMax(), inUse ? 0x80 : 0, !inUse && covers ? 0x80 : 0,
                           !inUse && !covers ? 0x80 : 0);
        if (covers) {
            // Nodes in use are counted as well, as long as they cover the viewer's position.
            ++valid;
            DebugDrawLine(&p, &viewer, 0x40, 0x40, 0);
        }
        DebugDrawMatrixAxes(&pNode->GetMatrix(), 1.0f);
    });
    DebugScreenPrintf("Number of Valid Cover Nodes: %d", valid);

    ForEachActive([&](CoverHintNode* pNode) {
        const QvV3d& p = pNode->GetPosition();
        if (!(DistSq(viewer, p) < kStandingOnNode * kStandingOnNode)) return;
        const float c = pNode->GetCoverYawAngleCos();
        ZU_ASSERT_MSG(c >= -1.0f && c <= 1.0f,
                      "(pNode->m_fCoverYawAngleCos >= -1.0f) && (pNode->m_fCoverYawAngleCos <= 1.0f)");
        // acos has no result outside -1 to 1, and a NaN fails this test too.
        if (!(c >= -1.0f && c <= 1.0f)) return;
        const float angle = std::acos(c) * 57.29578f;
        // About one line per degree across the full arc. A half angle of 45.3 gives 90.6, cut to n
        // = 90, so the step is 90.6 / 90, about 1.007 degrees, and 91 lines are drawn.
        const int32_t n = static_cast<int32_t>(2.0f * angle);
        // A half angle under 0.5 degrees gives n = 0, which would divide by zero in the step.
        if (n <= 0) return;
        const float minD = std::sqrt(pNode->GetMinCoverDistanceSq());
        const float maxD = std::sqrt(pNode->GetMaxCoverDistanceSq());
        const float step = 2.0f * angle / static_cast<float>(n) * 0.017453292f;
        float turn = -angle * 0.017453292f;
        const QvV3d& at = pNode->GetMatrix().at;
        // Runs to n inclusive, so the lines go from -angle to +angle with both edges drawn.
        for (int32_t i = 0; i <= n; ++i, turn += step) {
            // A turn about world y, positive from at towards the world x axis.
            const float cs = std::cos(turn), sn = std::sin(turn);
            // Height is kept while x and z turn: at (0, 0, 1) turned by 90 degrees becomes (1, 0,
            // 0).
            const QvV3d dir{at.x * cs + at.z * sn, at.y, -at.x * sn + at.z * cs};
            const QvV3d a{p.x + dir.x * minD, p.y + dir.y * minD + kFanLift, p.z + dir.z * minD};
            const QvV3d b{p.x + dir.x * maxD, p.y + dir.y * maxD + kFanLift, p.z + dir.z * maxD};
            DebugDrawLine(&a, &b, 0, 0, 0);
        }
    });
}
