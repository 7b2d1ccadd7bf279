// The abseil hint node manager: the node list over its pool, the nearest
// free node search with its blockage test, the box reservations and the
// debug drawing.
#include "modules/npc/abseilhintnodemanager.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/memory/fastpool.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "modules/npc/abseilhintnode.h"
#include "modules/npc/npcpool.h"
#include "modules/sentient/sentient.h"
#include "physics/entityblockcollector.h"
#include "platform/physics/kitshape.h"

namespace {

// Keeps the nodes in a list whose cells come from one preallocated region, and answers searches
// and reservations by walking it. The list exists only when both the region and its allocator
// could be made, so an engaged list implies a valid allocator, and the methods test the list
// alone. A search ranks nodes by squared distance and asks the physics query only about a node
// that would win. The in-use marks live in the nodes themselves, shared by the searches, the box
// calls and the debug drawing.
constexpr uint16_t kTickPriority = 0x8000;

using NodeCell = NPCListCell<AbseilHintNode>;

float DistSq(const QvV3d& a, const QvV3d& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Two boxes overlap only if their ranges meet on all three axes. Touching counts: x ranges 0 to 2
// and 2 to 4 meet.
bool BoxesOverlap(const QvV3d& aMin, const QvV3d& aMax, const QvV3d& bMin, const QvV3d& bMax) {
    return aMin.x <= bMax.x && aMax.x >= bMin.x && aMin.y <= bMax.y && aMax.y >= bMin.y && aMin.z <= bMax.z &&
           aMax.z >= bMin.z;
}

}  // namespace

AbseilHintNodeManager::AbseilHintNodeManager(uint32_t capacity) : m_capacity(capacity) {
    constexpr uint32_t align = std::max<uint32_t>(4, alignof(NodeCell));
    const uint64_t size = FastPool::GetRegionSize(sizeof(NodeCell), align, capacity);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up to
    // 16: 100 becomes 112. The pool is still told the unrounded size.
    const uint64_t rounded = (size + 15) & ~uint64_t{15};
    // The upper bound protects the cast to 32 bits below; a size of 0 or one too large takes the
    // same path as a failed allocation.
    m_pPoolRegion = size > 0 && size <= UINT32_MAX ? std::aligned_alloc(16, rounded) : nullptr;
    ZU_ASSERT_MSG(m_pPoolRegion, "pPoolRegion");
    if (m_pPoolRegion != nullptr) {
        m_pAllocator = new (std::nothrow)
            FastPoolIAllocator(m_pPoolRegion, static_cast<uint32_t>(size), sizeof(NodeCell), align);
        ZU_ASSERT_MSG(m_pAllocator, "m_pAllocator");
    }
    if (m_pAllocator != nullptr) m_nodes.emplace(StlIAllocatorAdapter<AbseilHintNode*>(m_pAllocator));
    LinkMsg(iMsgRunningTick, "QvUInt32", kTickPriority);
}

AbseilHintNodeManager::~AbseilHintNodeManager() {
    // The order matters: the list hands its cells back to the allocator, and the allocator works
    // inside the region, so the list goes first and the region last.
    m_nodes.reset();
    if (m_pAllocator != nullptr) m_pAllocator->Release();
    std::free(m_pPoolRegion);
    UnLinkMsg(iMsgRunningTick);
}

void AbseilHintNodeManager::AddNode(AbseilHintNode* pNode) {
    ZU_CHECK_MSG(pNode, , "pNode");
    if (!m_nodes) return;
    // An exhausted pool would stop the level; the node stays out instead.
    if (m_pAllocator->GetPool().GetNumFree() == 0) {
        ReportPrintf(ReportDefaultCode | REPORT_ERROR,
                     "AbseilHintNodeManager: the pool of %u cells is full; an abseil node was not listed.\n",
                     m_capacity);
        return;
    }
    m_nodes->push_back(pNode);
}

void AbseilHintNodeManager::RemoveNode(AbseilHintNode* pNode) {
    ZU_CHECK_MSG(pNode, , "pNode");
    if (m_nodes) m_nodes->remove(pNode);
}

AbseilHintNode* AbseilHintNodeManager::FindNearestNode(Sentient* pNpc, float maxDistSq) {
    if (pNpc == nullptr || !m_nodes) return nullptr;
    Entity* ignore[kMaxIgnored];
    uint32_t count = 0;
    // The NPC and its gun may stand in the node's box themselves and must not count as blocking
    // it. The array has room for just these two, so a further entry needs a larger kMaxIgnored.
    ignore[count++] = pNpc;
    if (Item* pGun = pNpc->GetActiveGun()) ignore[count++] = pGun;
    const QvV3d from = pNpc->GetPosition();
    float best = FLT_MAX;
    AbseilHintNode* pBest = nullptr;
    for (AbseilHintNode* pNode : *m_nodes) {
        if (pNode->InUse()) continue;
        const float d = DistSq(pNode->GetPosition(), from);
        // Both limits are squared metres, so a reach of 40 m is passed as 1600. Written as a
        // negated test, it also skips a node whose distance is not a number.
        if (!(d < best && d < maxDistSq)) continue;
        // The physics query runs only for a node that would win.
        if (d < kUnblockedRangeSq || !IsNodeBlocked(pNode, ignore, count)) {
            // Only an accepted node lowers the limit, so a blocked one does not hide those behind
            // it. With a blocked node at 16 and a free one at 25, the one at 25 wins.
            best = d;
            pBest = pNode;
        }
    }
    return pBest;
}

bool AbseilHintNodeManager::IsNodeBlocked(const AbseilHintNode* pNode, Entity* const* pIgnore, uint32_t count) {
    if (pNode == nullptr) return false;
    const QvV3d& lo = pNode->GetBoxMin();
    const QvV3d& hi = pNode->GetBoxMax();
    const QvV3d half{(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    // Every placed node has the same box, so the shape is made once.
    if (m_blockQuery.GetCollidable().GetShape() == nullptr || half.x != m_blockHalfExtents.x ||
        half.y != m_blockHalfExtents.y || half.z != m_blockHalfExtents.z) {
        auto* box = new PhysicsKit::BoxShape({half.x, half.y, half.z});
        m_blockQuery.SetShape(box);
        box->RemoveReference();  // the query holds the box
        m_blockHalfExtents = half;
    }
    const QvV3d& p = pNode->GetPosition();
    // The shape is centred on its own origin while the node is at the bottom of its box, so the
    // query is raised by half the height: a node at y 10 is tested at 10.6096.
    m_blockQuery.SetPosition({p.x, p.y + half.y, p.z});
    EntityBlockCollector collector(&m_blockQuery.GetCollidable(), pIgnore, count);
    m_blockQuery.Execute(PhysicsKit::CollisionInput{}, collector);
    return collector.blocked;
}

void AbseilHintNodeManager::ReserveNodesInBox(const QvV3d& boxMin, const QvV3d& boxMax) {
    ForEachNode([&](AbseilHintNode* pNode) {
        if (!pNode->InUse() && BoxesOverlap(pNode->GetBoxMin(), pNode->GetBoxMax(), boxMin, boxMax))
            pNode->SetInUse(true);
    });
}

// Nodes do not record who marked them, so this frees every used node the box touches, including
// one marked by something other than ReserveNodesInBox.
void AbseilHintNodeManager::ReleaseNodesInBox(const QvV3d& boxMin, const QvV3d& boxMax) {
    ForEachNode([&](AbseilHintNode* pNode) {
        if (pNode->InUse() && BoxesOverlap(pNode->GetBoxMin(), pNode->GetBoxMax(), boxMin, boxMax))
            pNode->SetInUse(false);
    });
}

void AbseilHintNodeManager::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(iMsgRunningTick) || !m_debugDraw) return;
    CameraManager* pCameras = CameraManager::GetSingletonPtr();
    // The position comes as a pointer that can be null; nothing is drawn on such a tick.
    const QvV3d* pViewer = pCameras != nullptr ? pCameras->GetCameraPosition(0) : nullptr;
    if (pViewer != nullptr) DrawDebug(*pViewer);
}

void AbseilHintNodeManager::DrawDebug(const QvV3d& viewer) const {
    ForEachNode([&](AbseilHintNode* pNode) {
        if (!(DistSq(viewer, pNode->GetPosition()) < kDebugRangeSq)) return;
        const bool inUse = pNode->InUse();
        DebugDrawBoxSphere(pNode->GetBoxMin(), pNode->GetBoxMax(), inUse ? 0xFF : 0, 0, inUse ? 0 : 0xFF);
        DebugDrawMatrixAxes(&pNode->GetMatrix(), 1.0f);
    });
}
