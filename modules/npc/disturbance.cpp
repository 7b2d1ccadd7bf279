// Disturbances: the shared pools, sharing by event, reference counts and
// the search pattern around the nearest graph node.
#include "modules/npc/disturbance.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/assert.h"
#include "common/bitflags.h"
#include "common/rand.h"
#include "framework/core/memory/fastpool.h"
#include "graph/graphmanager.h"
#include "graph/graphvisitors.h"
#include "modules/npc/npc.h"
#include "modules/npc/npcpool.h"

namespace {

// Each type T gets its own fixed pool of kPoolSize slots, so the records and the list cells that
// point to them never compete for the same memory.
template <class T>
FastPoolIAllocator* SharedPool() {
    return NPCSharedPool<T, DisturbanceManager::kPoolSize>();
}

using ListCell = NPCListCell<Disturbance>;

// A zero-length vector comes back as zero instead of being divided by 0. A far node at the same
// place as the nearest one therefore scores 0 against the facing, as if it lay to the side.
QvV3d Normalised(const QvV3d& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length <= 0.0f) return QvV3d{0.0f, 0.0f, 0.0f};
    return QvV3d{v.x / length, v.y / length, v.z / length};
}

}  // namespace

// --- Disturbance ------------------------------------------------------------

const GraphNodeHandle& Disturbance::GetNearestNode(NPC* pNPC) {
    // Without the level's graphs there is nothing to search.
    if (m_nearestNode.IsValid() || GraphManager::GetSingletonPtr() == nullptr) return m_nearestNode;
    // A character not yet placed has no proxy to test reach with.
    if (pNPC != nullptr && pNPC->HasCharacterProxy()) {
        // The node is stored in the shared record, so the proxy of the first NPC to find one
        // decides it for all the NPCs that hold this disturbance.
        ProxyNodeVisitor proxyVisitor(pNPC->GetCharacterProxy());
        NavGraph::FindNearestNode(m_position, proxyVisitor);
        m_nearestNode = proxyVisitor.GetNode();
    }
    // Reached with no NPC or no proxy too, not just when the proxy's search found nothing.
    if (!m_nearestNode.IsValid()) {
        NearestNodeVisitor nearest;
        NavGraph::FindNearestNode(m_position, nearest);
        m_nearestNode = nearest.GetNode();
    }
    return m_nearestNode;
}

GraphNodeHandle& Disturbance::GetNextSearchNode(GraphNodeHandle& out, NPC* pNPC) {
    // Cleared before the checks, so that each early return hands back an empty handle and not the
    // caller's old one.
    out.Reset();
    ZU_CHECK_MSG(pNPC != nullptr, out, "pNPC");
    const QvV3d facing = pNPC->GetAt();
    const GraphNodeHandle& node = GetNearestNode(pNPC);
    NavGraph* pGraph = nullptr;
    const GraphNode* pNode = nullptr;
    if (!node.Dereference(&pGraph, &pNode)) return out;
    const uint32_t n = pGraph->GetNodeConnectionCount(pNode);
    if (n == 0) return out;
    const QvV3d from = pGraph->GetNodePosition(pNode);
    auto farNode = [&](uint32_t i) { return pGraph->GetConnectionNode(pGraph->GetNodeConnection(pNode, i)); };

    // The smallest dot product with the facing wins: of ways at 1 (ahead), 0 (side) and -1 (back),
    // the one at -1 is marked.
    float mostBehind = 1.0f;
    uint32_t behind = n;
    for (uint32_t i = 0; i < n; ++i) {
        const QvV3d to = pGraph->GetNodePosition(farNode(i));
        const QvV3d dir = Normalised(QvV3d{to.x - from.x, to.y - from.y, to.z - from.z});
        const float dot = dir.x * facing.x + dir.y * facing.y + dir.z * facing.z;
        if (dot < mostBehind) {
            mostBehind = dot;
            behind = i;
        }
    }
    if (behind < kSearchBits) m_searchedConnections |= 1u << behind;

    // The clamp matters should the random value reach n itself: with n = 4, a draw of 4.0 becomes
    // index 3.
    const uint32_t start = std::min(static_cast<uint32_t>(RandomFloatUpTo(static_cast<float>(n))), n - 1);
    uint32_t k = start;
    // Walks the connections in a ring from the start. With n = 3, start 2 and mask binary 101, it
    // finds 2 taken, wraps to 0, also taken, then claims 1 and leaves the mask at 111.
    for (uint32_t tries = 0; tries < n; ++tries) {
        // A connection past the mask's width cannot be remembered: it is
        // free every time.
        if (k >= kSearchBits) break;
        if ((m_searchedConnections & (1u << k)) == 0) {
            m_searchedConnections |= 1u << k;
            break;
        }
        k = k + 1 == n ? 0 : k + 1;
    }
    // After n steps without a free one, k is back at the start.
    out.Set(pGraph, farNode(k));
    return out;
}

// --- DisturbanceManager -----------------------------------------------------

DisturbanceManager::DisturbanceManager() : m_disturbances(StlIAllocatorAdapter<Disturbance*>(SharedPool<ListCell>())) {}

// Free leaves the list alone, so the pointers stay in place for the walk and the cells go in the
// clear afterwards.
DisturbanceManager::~DisturbanceManager() {
    for (Disturbance* pDisturbance : m_disturbances) Free(pDisturbance);
    m_disturbances.clear();
}

Disturbance* DisturbanceManager::AddDisturbance(uint32_t kind, const QvV3d& position, float time) {
    // Times are compared exactly, so only reports carrying the very same time value can share a
    // record; one frame later the same noise makes a new one.
    for (Disturbance* pDisturbance : m_disturbances)
        if (pDisturbance->m_kind == kind && pDisturbance->m_time == time &&
            Vec3EqualWithin(pDisturbance->m_position, position, kSamePlace))
            return pDisturbance;
    FastPoolIAllocator* pRecords = SharedPool<Disturbance>();
    if (pRecords == nullptr) return nullptr;
    void* pMemory = pRecords->Alloc(sizeof(Disturbance), nullptr);
    if (pMemory == nullptr) return nullptr;
    // The count starts at 0 and is not raised here: whoever keeps the pointer must call AddRef.
    auto* pDisturbance = new (pMemory) Disturbance(kind, position, time);
    m_disturbances.push_back(pDisturbance);
    return pDisturbance;
}

Disturbance* DisturbanceManager::FindDisturbance(const Disturbance* pDisturbance) const {
    for (Disturbance* pListed : m_disturbances)
        if (pListed == pDisturbance) return pListed;
    return nullptr;
}

void DisturbanceManager::AddRef(Disturbance* pDisturbance) {
    // The lookup compares addresses only, so the record is not read before it is known to be
    // listed.
    ZU_CHECK_MSG(FindDisturbance(pDisturbance), , "FindDisturbance(pDisturbance)");
    ++pDisturbance->m_refCount;
}

void DisturbanceManager::Release(Disturbance* pDisturbance) {
    ZU_CHECK_MSG(FindDisturbance(pDisturbance), , "FindDisturbance(pDisturbance)");
    // A record that was added but never referenced stays at 0 here and is freed by its first
    // Release, just as one going from 1 to 0 is.
    if (pDisturbance->m_refCount > 0) --pDisturbance->m_refCount;
    if (pDisturbance->m_refCount != 0) return;
    // Unlisted before it is freed, so the list never holds a pointer to a returned slot.
    m_disturbances.remove(pDisturbance);
    Free(pDisturbance);
}

void DisturbanceManager::Free(Disturbance* pDisturbance) {
    // Built with placement new in pool memory, so the destructor is called by hand and the slot
    // goes back to the pool it came from.
    pDisturbance->~Disturbance();
    SharedPool<Disturbance>()->Free(pDisturbance, sizeof(Disturbance));
}
